/*
 * Connects the course folders to WebKit and builds the parts that keep pages off the network.
 * ServeCourseFolders fills the shared folder lists and registers the scheme once; from then on
 * WebKit calls ServeCourseFile for each page file, which asks the lists for a path, reads it,
 * checks XML for entities and answers or refuses. The offline session and the content filter are
 * each made at first use and kept for the rest of the run. Temporary folders made on the way are
 * noted in one list and removed at exit.
 */
#include "platform/course_scheme.h"

#include "platform/bounded_file.h"
#include "platform/course_folders.h"
#include "platform/paths.h"
#include "platform/xml_entities.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace qrv {

namespace {

// Every network scheme WebKit loads.
constexpr const char* kOfflineRules = R"([{"trigger":{"url-filter":"^https?:"},"action":{"type":"block"}},)"
                                      R"({"trigger":{"url-filter":"^wss?:"},"action":{"type":"block"}},)"
                                      R"({"trigger":{"url-filter":"^ftp:"},"action":{"type":"block"}}])";

// The scheme callback is registered without user data, so this one object is how it sees the lists
// that ServeCourseFolders sets.
CourseFolders& Served() {
    static CourseFolders folders;
    return folders;
}

// Private temporary folders, removed when the program ends.
std::vector<std::string>& Temporaries() {
    static auto* folders = [] {
        // Allocated and never deleted, because the exit handler still needs it: a plain static
        // vector would finish its construction after the handler is registered, and so be
        // destroyed before the handler runs.
        auto* list = new std::vector<std::string>;
        std::atexit([] {
            for (const std::string& folder : Temporaries()) {
                std::error_code ignored;
                std::filesystem::remove_all(folder, ignored);
            }
        });
        return list;
    }();
    return *folders;
}

// The pattern must contain "XXXXXX", which GLib replaces to get an unused name. A folder made here
// is noted for removal at exit; on failure the result is empty and why is set.
std::string MakeTemporary(const char* pattern, std::string& why) {
    GError* error = nullptr;
    char* made = g_dir_make_tmp(pattern, &error);
    if (!made) {
        why = error ? error->message : "no temporary folder";
        if (error) g_error_free(error);
        return {};
    }
    std::string folder = made;
    g_free(made);
    Temporaries().push_back(folder);
    return folder;
}

std::function<void(const std::string&)>& RefusalReporter() {
    static std::function<void(const std::string&)> reporter;
    return reporter;
}

// The types WebKit reads with its XML parser (an unknown extension may be
// sniffed as XML too).
bool ParsedAsXml(const std::string& type) {
    // PageMimeType gives the last of these types to unknown extensions, so such files go through
    // the entity check as well.
    return type == "text/xml" || type == "text/xsl" || type == "image/svg+xml" ||
           type == "application/octet-stream";
}

void Refuse(WebKitURISchemeRequest* request, int code, const std::string& why) {
    // The address and the reason are passed as arguments, not as the format, since an escaped
    // address is full of percent signs ("%20").
    GError* error = g_error_new(G_IO_ERROR, code, "%s: %s", webkit_uri_scheme_request_get_uri(request),
                                why.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// Each path through here must finish the request exactly once, either by Refuse or by the response
// at the end; otherwise the page would wait for an answer that does not come.
void ServeCourseFile(WebKitURISchemeRequest* request, gpointer) {
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    std::string why;
    const std::string path = Served().FileOf(uri, why);
    if (path.empty()) {
        std::fprintf(stderr, "quorvane: a page asked for %s: refused, %s\n", uri.c_str(), why.c_str());
        Refuse(request, G_IO_ERROR_PERMISSION_DENIED, why);
        return;
    }
    std::string bytes;
    std::error_code error;
    if (!ReadBoundedFile(path, FileKind::Page, bytes, error)) {
        Refuse(request, G_IO_ERROR_FAILED, error.message());
        return;
    }
    const gsize length = bytes.size();
    // The stream may be read after this function has returned, so it gets a heap copy of its own.
    // For an empty file the copy is null with length 0, which still makes a valid empty view and
    // stream.
    auto* contents = static_cast<gchar*>(g_memdup2(bytes.data(), length));
    const std::string type = PageMimeType(path);
    if (ParsedAsXml(type)) {
        // Checks the very bytes that are sent, so a change to the file in between makes no
        // difference.
        const std::string why = UnsafeEntities(std::string_view(contents, length));
        if (!why.empty()) {
            // No stream has taken the copy over yet, so it is freed here; further down g_free is
            // handed to the stream, which then owns it.
            g_free(contents);
            const std::string line = path + ": refused, the page declares entities (a DTD internal subset) " +
                                     "that the browser must not expand: " + why;
            std::fprintf(stderr, "quorvane: %s\n", line.c_str());
            if (RefusalReporter()) RefusalReporter()(line);
            Refuse(request, G_IO_ERROR_PERMISSION_DENIED, why);
            return;
        }
    }
    GInputStream* stream = g_memory_input_stream_new_from_data(contents, static_cast<gssize>(length), g_free);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// A loopback port held by this process on which nothing listens: every
// connection to it is refused at once, and no other program can take it.
std::string RefusingAddress() {
    static const std::string address = [] {
        // The descriptor is left open on purpose, as closing it would give the port up to others.
        // Close-on-exec keeps it out of programs started from here.
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof where;
        // The port in the address is 0, so the system picks a free one, and getsockname reads back
        // which. There is no call to listen, which is what makes connections fail.
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &size) != 0) {
            // Port 0 cannot be connected to either.
            if (fd >= 0) ::close(fd);
            return std::string("http://127.0.0.1:0");
        }
        return "http://127.0.0.1:" + std::to_string(ntohs(where.sin_port));
    }();
    return address;
}

// Turns WebKit's asynchronous save into a call that returns the filter, or null with why set. It
// waits by running the default main context, so other handlers of the main loop can run before it
// returns. The caller gets the reference to the filter.
WebKitUserContentFilter* SaveFilter(const std::string& folder, std::string& why) {
    if (std::error_code error = MakeFolders(folder)) {
        why = error.message();
        return nullptr;
    }
    WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(folder.c_str());
    struct Result {
        WebKitUserContentFilter* filter = nullptr;
        std::string error;
        bool done = false;
    } result;
    // The bytes are not copied; the rules are a string literal and outlive any use of them.
    GBytes* rules = g_bytes_new_static(kOfflineRules, std::strlen(kOfflineRules));
    webkit_user_content_filter_store_save(
        store, "offline", rules, nullptr,
        [](GObject* source, GAsyncResult* async, gpointer data) {
            auto* r = static_cast<Result*>(data);
            GError* error = nullptr;
            r->filter = webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source),
                                                                     async, &error);
            if (error) {
                r->error = error->message;
                g_error_free(error);
            }
            r->done = true;
        },
        &result);
    const auto start = std::chrono::steady_clock::now();
    while (!result.done && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
        g_main_context_iteration(nullptr, TRUE);
    g_bytes_unref(rules);
    g_object_unref(store);
    if (!result.done) why = "no answer within 10 s";
    else if (!result.filter) why = result.error.empty() ? "not saved" : result.error;
    return result.filter;
}

}  // namespace

void KeepCacheFolderUsable() {
    const std::string cache = XdgFolder("XDG_CACHE_HOME", ".cache");
    struct stat info {};
    // MakeFolders returns an error code, so "!" means it succeeded. If XDG_CACHE_HOME names a
    // regular file, stat succeeds, the folder test is false and creation is not tried; if nothing
    // is there, the folder is made.
    const bool folder = ::stat(cache.c_str(), &info) == 0 ? S_ISDIR(info.st_mode) : !MakeFolders(cache);
    if (folder) return;
    std::string why;
    const std::string replacement = MakeTemporary("quorvane-cache-XXXXXX", why);
    // Without a replacement the environment is left as it was.
    if (replacement.empty()) return;
    std::fprintf(stderr, "quorvane: the cache folder %s is not a folder; using %s for this run\n", cache.c_str(),
                 replacement.c_str());
    g_setenv("XDG_CACHE_HOME", replacement.c_str(), TRUE);
}

// The lists are set before the scheme is registered, so no request meets them empty. A later call
// changes just the lists, which is enough, since ServeCourseFile consults them for each request;
// registering the scheme again is avoided.
void ServeCourseFolders(const std::vector<std::string>& folders, const std::vector<std::string>& working,
                        const std::vector<std::string>& privateFiles) {
    static bool registered = false;
    Served().SetFolders(folders);
    Served().SetWorkingFolders(working);
    Served().SetPrivateFiles(privateFiles);
    if (registered) return;
    registered = true;
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, kCourseScheme, ServeCourseFile, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Pages fetch their own files (same origin); the scheme is no local one,
    // so its pages cannot load file: addresses.
    webkit_security_manager_register_uri_scheme_as_secure(security, kCourseScheme);
    // Allows the pages' scripts to make cross-origin style requests (XMLHttpRequest, fetch) to
    // this scheme.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kCourseScheme);
    // TRUE makes the folders read-only for the sandboxed web process. WebKit wants these paths
    // before that process starts.
    for (const std::string& folder : Served().Existing())
        webkit_web_context_add_path_to_sandbox(context, folder.c_str(), TRUE);
}

// Replaces the earlier reporter. An empty function turns reporting off, as ServeCourseFile tests
// it before the call; the line on standard error is written either way.
void ReportPageRefusals(std::function<void(const std::string&)> reporter) {
    RefusalReporter() = std::move(reporter);
}

WebKitNetworkSession* OfflineSession() {
    static WebKitNetworkSession* session = [] {
        WebKitNetworkSession* s = webkit_network_session_new_ephemeral();
        // The null second argument is the list of hosts that bypass the proxy: there are none, so
        // even local addresses go to the refusing port.
        WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(RefusingAddress().c_str(), nullptr);
        webkit_network_session_set_proxy_settings(s, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
        webkit_network_proxy_settings_free(proxy);
        return s;
    }();
    return session;
}

// The attempt is made once. Later calls return the same filter, or the same null with the same
// reason, without trying again; on success why comes back empty.
WebKitUserContentFilter* OfflineFilter(std::string& why) {
    static std::string failure;
    static WebKitUserContentFilter* filter = [] {
        // The rest of the name is appended directly, so this relies on XdgFolder ending its result
        // in a slash.
        const std::string cache = XdgFolder("XDG_CACHE_HOME", ".cache") + "quorvane/content-filters";
        std::string cacheWhy, tempWhy;
        if (WebKitUserContentFilter* f = SaveFilter(cache, cacheWhy)) return f;
        // The second place is tried only after the cache folder has failed. Both reasons are kept
        // apart so that the message can give each with its place.
        const std::string temporary = MakeTemporary("quorvane-filters-XXXXXX", tempWhy);
        if (!temporary.empty())
            if (WebKitUserContentFilter* f = SaveFilter(temporary, tempWhy)) return f;
        failure = "the filter that keeps them offline could not be kept in " + cache + " (" + cacheWhy +
                  ") nor in a temporary folder (" + tempWhy + ")";
        return static_cast<WebKitUserContentFilter*>(nullptr);
    }();
    why = failure;
    return filter;
}

}  // namespace qrv
