/*
 * Translates addresses between their file: and course forms, and decides which file on disk a
 * course address may be answered with. FileOf takes an address back to its file: form, unescapes
 * it, resolves the path and then checks it against the served folders, the private files and the
 * working folders, in that order. The checks compare resolved paths, so a link or a ".." step is
 * judged by where it ends. The class stores its lists as they were given and resolves them again
 * for each request; each setter replaces its whole list.
 */
#include "platform/course_folders.h"

#include <glib.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>

namespace qrv {

namespace {

constexpr const char* kFilePrefix = "file://";

// The real path with every link resolved; empty when it does not exist.
std::string RealPath(const std::string& path) {
    // With a null buffer realpath allocates the result with malloc, hence free and not g_free. On
    // failure nothing else is called before the return, so errno still holds the reason when
    // FileOf reads it.
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return {};
    std::string result = real;
    std::free(real);
    return result;
}

}  // namespace

bool IsCourseUri(const std::string& uri) {
    // The scheme of a URI is case-insensitive; WebKit gives it in lower case.
    return g_ascii_strncasecmp(uri.c_str(), kCourseUriPrefix, std::strlen(kCourseUriPrefix)) == 0 &&
           (uri.size() == std::strlen(kCourseUriPrefix) || uri[std::strlen(kCourseUriPrefix)] == '/');
}

std::string CourseUriOfFileUri(const std::string& uri) {
    if (g_ascii_strncasecmp(uri.c_str(), kFilePrefix, std::strlen(kFilePrefix)) != 0) return uri;
    std::string rest = uri.substr(std::strlen(kFilePrefix));
    // "file://localhost/x" is "file:///x".
    if (g_ascii_strncasecmp(rest.c_str(), "localhost/", 10) == 0) rest.erase(0, 9);
    if (rest.empty() || rest[0] != '/') return uri;  // a file on another host: not ours
    return kCourseUriPrefix + rest;
}

std::string FileUriOfCourseUri(const std::string& uri) {
    if (!IsCourseUri(uri)) return uri;
    std::string rest = uri.substr(std::strlen(kCourseUriPrefix));
    return kFilePrefix + (rest.empty() ? std::string("/") : rest);
}

std::string FileUri(const std::string& path) {
    // GLib returns null for a path that is not absolute; the prefix is then put before the path
    // unescaped, so callers always get some address. g_free accepts null.
    char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string result = uri ? uri : kFilePrefix + path;
    g_free(uri);
    return result;
}

std::string CourseUriOfPath(const std::string& path) {
    // A name that is no absolute path names no course file; it still gets
    // a course address, which loads the page that says it is not there.
    return CourseUriOfFileUri(FileUri(path.empty() || path[0] != '/' ? "/" + path : path));
}

// Relative and empty names are dropped here, since realpath would resolve them against whatever
// the current folder is. A folder that does not exist stays in the list.
void CourseFolders::SetFolders(const std::vector<std::string>& folders) {
    folders_.clear();
    for (const std::string& folder : folders)
        if (!folder.empty() && folder[0] == '/') folders_.push_back(folder);
}

void CourseFolders::SetWorkingFolders(const std::vector<std::string>& folders) {
    working_.clear();
    for (const std::string& folder : folders)
        if (!folder.empty() && folder[0] == '/') working_.push_back(folder);
}

void CourseFolders::SetPrivateFiles(const std::vector<std::string>& files) {
    private_.clear();
    for (const std::string& file : files)
        if (!file.empty() && file[0] == '/') private_.push_back(file);
}

bool IsWorkingFileForPages(const std::string& path) {
    static const char* const kShown[] = {"gif", "png", "jpg", "jpeg", "bmp", "wav", "mp3", "ogg"};
    const size_t slash = path.rfind('/'), dot = path.rfind('.');
    // A dot before the last slash belongs to a folder's name: "/state.png/list" has no extension
    // and is refused.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) c = g_ascii_tolower(c);
    for (const char* shown : kShown)
        if (extension == shown) return true;
    return false;
}

std::vector<std::string> CourseFolders::Existing() const {
    std::vector<std::string> out;
    for (const std::string& folder : folders_) {
        std::string real = RealPath(folder);
        struct stat info {};
        if (real.empty() || ::stat(real.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
        // The closing slash makes the prefix comparison in FileOf stop at a folder's border:
        // "/srv/course/" does not match "/srv/course2/a.htm", while "/srv/course" would. The root
        // folder already ends in one.
        if (real.back() != '/') real += '/';
        out.push_back(real);
    }
    return out;
}

std::string CourseFolders::FileOf(const std::string& uri, std::string& why) const {
    if (!IsCourseUri(uri)) {
        why = "not a course address";
        return {};
    }
    // The path without query or fragment, unescaped as a file: URI is.
    std::string file = FileUriOfCourseUri(uri);
    // The cut comes before unescaping, so that an escaped "#" or "?" in a file name survives:
    // "/a%23b.htm#top" is cut to "/a%23b.htm" and then read as "/a#b.htm".
    file = file.substr(0, file.find_first_of("?#"));
    GError* error = nullptr;
    char* name = g_filename_from_uri(file.c_str(), nullptr, &error);
    if (!name) {
        why = error ? error->message : "not a file address";
        if (error) g_error_free(error);
        return {};
    }
    std::string path = name;
    g_free(name);
    std::string real = RealPath(path);
    if (real.empty()) {
        why = std::strerror(errno);
        return {};
    }
    bool inside = false;
    // Resolved at each request: a learner's folder may be made after the start.
    for (const std::string& folder : Existing()) inside = inside || real.compare(0, folder.size(), folder) == 0;
    if (!inside) {
        why = "outside the course's folders";
        return {};
    }
    // The path was resolved above, so this looks at the target itself. Folders, pipes and devices
    // are refused; opening a pipe to read could block the program.
    struct stat info {};
    if (::stat(real.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        why = "not a file";
        return {};
    }
    // The program's own files are the learners': pages see what they show.
    for (const std::string& file : private_)
        if (RealPath(file) == real) {
            // Both sides are resolved, so a link of another name to the file is refused as well. A
            // private file that does not exist resolves to an empty string and matches nothing, as
            // real is not empty here.
            why = "a statistics file";
            return {};
        }
    for (const std::string& folder : working_) {
        std::string resolved = RealPath(folder);
        // A missing folder can hold nothing, and back() below must not be called on an empty
        // string.
        if (resolved.empty()) continue;
        if (resolved.back() != '/') resolved += '/';
        if (real.compare(0, resolved.size(), resolved) == 0 && !IsWorkingFileForPages(real)) {
            // The extension tested is that of the resolved file: a link named "a.png" that leads
            // to "list.ini" in a working folder is refused.
            why = "one of the program's own files, not a picture or a sound";
            return {};
        }
    }
    why.clear();
    return real;
}

std::string PageMimeType(const std::string& path) {
    static const std::map<std::string, std::string> types = {
        {"htm", "text/html"},        {"html", "text/html"},       {"xml", "text/xml"},
        {"xsl", "text/xsl"},         {"xslt", "text/xsl"},        {"js", "text/javascript"},
        {"css", "text/css"},         {"txt", "text/plain"},       {"json", "application/json"},
        {"svg", "image/svg+xml"},    {"gif", "image/gif"},        {"png", "image/png"},
        {"jpg", "image/jpeg"},       {"jpeg", "image/jpeg"},      {"bmp", "image/bmp"},
        {"ico", "image/x-icon"},     {"wav", "audio/wav"},        {"mp3", "audio/mpeg"},
        {"ogg", "audio/ogg"},        {"avi", "video/x-msvideo"},  {"mp4", "video/mp4"},
        {"webm", "video/webm"},      {"ttf", "font/ttf"},         {"otf", "font/otf"},
        {"woff", "font/woff"},       {"woff2", "font/woff2"},     {"ini", "text/plain"},
    };
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // The same rule as in IsWorkingFileForPages: "/c/Page.HTM" gives "htm" and so text/html, while
    // "/c.d/readme" has no extension and falls through to the general type.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        std::string extension = path.substr(dot + 1);
        for (char& c : extension) c = g_ascii_tolower(c);
        auto it = types.find(extension);
        if (it != types.end()) return it->second;
    }
    return "application/octet-stream";
}

// Schemes are compared without regard to case. A file: address is refused here too, so it must be
// put in the course form before a page can navigate to it.
bool PageMayOpen(const std::string& uri) {
    if (IsCourseUri(uri)) return true;
    for (const char* scheme : {"about:", "data:", "blob:"})
        if (g_ascii_strncasecmp(uri.c_str(), scheme, std::strlen(scheme)) == 0) return true;
    return false;
}

std::string PageAddresses(const std::string& text) {
    std::string out;
    size_t at = 0;
    for (size_t found; (found = text.find("\"file://", at)) != std::string::npos; at = found + 8) {
        out += text.substr(at, found - at);
        out += '"';
        out += kCourseUriPrefix;
    }
    return out + text.substr(at);
}

}  // namespace qrv
