#include "platform/webkit_pane.h"

#include "platform/event_guard.h"
#include "platform/js_string.h"
#include "platform/paths.h"
#include "platform/uri.h"

#include <webkit/webkit.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace qrv {

namespace {

// Course panes are offline: nothing may be fetched from or sent to the net.
constexpr const char* kOfflineRules = R"([{"trigger":{"url-filter":"^https?://"},"action":{"type":"block"}},)"
                                      R"({"trigger":{"url-filter":"^wss?://"},"action":{"type":"block"}},)"
                                      R"({"trigger":{"url-filter":"^ftp://"},"action":{"type":"block"}}])";

WebKitUserContentFilter* OfflineFilter() {
    static WebKitUserContentFilter* filter = [] {
        std::string folder = XdgFolder("XDG_CACHE_HOME", ".cache") + "quorvane/content-filters";
        MakeFolders(folder);
        WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(folder.c_str());
        struct Result {
            WebKitUserContentFilter* filter = nullptr;
            bool done = false;
        } result;
        GBytes* rules = g_bytes_new_static(kOfflineRules, strlen(kOfflineRules));
        webkit_user_content_filter_store_save(
            store, "offline", rules, nullptr,
            [](GObject* source, GAsyncResult* async, gpointer data) {
                auto* r = static_cast<Result*>(data);
                r->filter = webkit_user_content_filter_store_save_finish(
                    WEBKIT_USER_CONTENT_FILTER_STORE(source), async, nullptr);
                r->done = true;
            },
            &result);
        auto start = std::chrono::steady_clock::now();
        while (!result.done && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
            g_main_context_iteration(nullptr, TRUE);
        g_bytes_unref(rules);
        g_object_unref(store);
        return result.filter;
    }();
    return filter;
}

gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer self) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    bool ignore = false;
    Guarded("navigation", [&] { ignore = static_cast<WebKitPane*>(self)->DecideNavigation(uri ? uri : ""); });
    if (ignore) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // Pages open no windows of their own; the address loads in the pane.
        static_cast<WebKitPane*>(self)->LoadUri(uri ? uri : "");
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

template <class Done>
void Pump(Done done, int timeoutMs) {
    auto start = std::chrono::steady_clock::now();
    while (!done()) {
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs)) return;
        g_main_context_iteration(nullptr, TRUE);
    }
}

}  // namespace

std::string FileUri(const std::string& path) {
    char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string result = uri ? uri : "file://" + path;
    g_free(uri);
    return result;
}

WebKitPane::WebKitPane(const WebPaneSettings& settings, WebKitPane* related) {
    if (!related) {
        // The sandbox is fixed once the first web process runs.
        static bool sandboxed = false;
        WebKitWebContext* context = webkit_web_context_get_default();
        for (const std::string& folder : settings.readOnlyFolders)
            if (!sandboxed && DirectoryExists(folder))
                webkit_web_context_add_path_to_sandbox(context, folder.c_str(), TRUE);
        sandboxed = true;
    }
    view_ = related
                ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related->view_, nullptr))
                : WEBKIT_WEB_VIEW(webkit_web_view_new());
    g_object_ref_sink(view_);
    WebKitSettings* s = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_javascript(s, TRUE);
    webkit_settings_set_allow_file_access_from_file_urls(s, TRUE);
    webkit_settings_set_allow_universal_access_from_file_urls(s, FALSE);
    webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_auto_load_images(s, settings.loadImages);
    webkit_settings_set_enable_developer_extras(s, FALSE);
    if (WebKitUserContentFilter* filter = OfflineFilter())
        webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(view_), filter);
    if (!settings.userStyleSheet.empty()) {
        WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(
            settings.userStyleSheet.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
            WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
        webkit_user_content_manager_add_style_sheet(webkit_web_view_get_user_content_manager(view_), sheet);
        webkit_user_style_sheet_unref(sheet);
    }
    g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
    gtk_widget_set_hexpand(GTK_WIDGET(view_), TRUE);
    gtk_widget_set_vexpand(GTK_WIDGET(view_), TRUE);
}

WebKitPane::~WebKitPane() {
    if (idle_) g_source_remove(idle_);
    g_signal_handlers_disconnect_by_data(view_, this);
    g_object_unref(view_);
}

GtkWidget* WebKitPane::Widget() const {
    return GTK_WIDGET(view_);
}

bool WebKitPane::DecideNavigation(const std::string& uri) {
    if (!letThrough_.empty() && uri == letThrough_) {
        letThrough_.clear();
        return false;
    }
    const std::string address = DecodeAddress(uri);
    if (!MayCarryCommand(address)) {
        if (onPage_) onPage_(address);
        return false;
    }
    queue_.push_back({uri, address, std::chrono::steady_clock::now()});
    if (!idle_)
        idle_ = g_idle_add(
            [](gpointer self) -> gboolean {
                auto* pane = static_cast<WebKitPane*>(self);
                pane->idle_ = 0;
                pane->RunNextCommand();
                return G_SOURCE_REMOVE;
            },
            this);
    return true;
}

void WebKitPane::RunNextCommand() {
    if (running_) return;
    running_ = true;
    static const bool timing = std::getenv("QUORVANE_COMMAND_TIMING") != nullptr;
    while (!queue_.empty()) {
        Queued next = queue_.front();
        queue_.pop_front();
        const std::string& uri = next.uri;
        const std::string& address = next.address;
        bool handled = false;
        Guarded("page command", [&] { handled = onCommand_ && onCommand_(address); });
        if (timing) {
            // From the navigation to the end of its command, for bench/command-latency.
            double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - next.arrived)
                    .count();
            std::fprintf(
                stderr, "command timing: %.3f ms %s\n", ms,
                address.substr(address.find("#_") == std::string::npos ? 0 : address.find("#_")).c_str());
        }
        if (!handled) {
            letThrough_ = uri;
            webkit_web_view_load_uri(view_, uri.c_str());
        }
    }
    running_ = false;
}

void WebKitPane::RunQueuedCommands() {
    Pump([this] { return queue_.empty() && !running_ && idle_ == 0; }, 5000);
}

bool WebKitPane::IsLoading() const {
    return webkit_web_view_is_loading(view_);
}

void WebKitPane::StopLoading() {
    webkit_web_view_stop_loading(view_);
}

bool WebKitPane::HasDocument() const {
    const char* uri = webkit_web_view_get_uri(view_);
    return uri && *uri && std::string(uri) != "about:blank";
}

void WebKitPane::RunScript(const std::string& code) {
    if (!HasDocument()) return;
    // Fire and forget: the page's own errors are swallowed.
    webkit_web_view_evaluate_javascript(
        view_, code.c_str(), static_cast<gssize>(code.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (value) g_object_unref(value);
            if (error) g_error_free(error);
        },
        nullptr);
}

std::optional<std::string> WebKitPane::Evaluate(const std::string& code) {
    if (!HasDocument()) return std::nullopt;
    struct Result {
        bool done = false;
        std::optional<std::string> text;
        std::string error;
    };
    auto result = std::make_shared<Result>();
    auto* holder = new std::shared_ptr<Result>(result);
    webkit_web_view_evaluate_javascript(
        view_, code.c_str(), static_cast<gssize>(code.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* async, gpointer data) {
            std::unique_ptr<std::shared_ptr<Result>> keep(static_cast<std::shared_ptr<Result>*>(data));
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), async, &error);
            if (value) {
                char* text = jsc_value_to_string(value);
                (*keep)->text = text ? text : "";
                g_free(text);
                g_object_unref(value);
            }
            if (error) {
                (*keep)->error = error->message;
                g_error_free(error);
            }
            (*keep)->done = true;
        },
        holder);
    Pump([&] { return result->done; }, 5000);
    lastError_ = result->done ? result->error : "no answer from the page within 5 s";
    return result->text;
}

void WebKitPane::LoadFile(const std::string& path) {
    webkit_web_view_load_uri(view_, FileUri(path).c_str());
}
void WebKitPane::LoadUri(const std::string& uri) {
    webkit_web_view_load_uri(view_, uri.c_str());
}
void WebKitPane::GoBack() {
    webkit_web_view_go_back(view_);
}
void WebKitPane::GoForward() {
    webkit_web_view_go_forward(view_);
}
bool WebKitPane::CanGoBack() const {
    return webkit_web_view_can_go_back(view_);
}
bool WebKitPane::CanGoForward() const {
    return webkit_web_view_can_go_forward(view_);
}

ElementKind WebKitPane::KindOf(const std::string& id) { return ReadElements({id}, {}).front().kind; }

std::string WebKitPane::Attribute(const std::string& id, const std::string& name) {
    ElementInfo info = ReadElements({id}, {name}).front();
    return info.attributes.empty() ? std::string() : info.attributes.begin()->second;
}

void WebKitPane::SetAttribute(const std::string& id, const std::string& name, const std::string& value) {
    RunScript("(function(){var e=document.getElementById(" + JsStringLiteral(id) + ");if(e)e.setAttribute(" +
              JsStringLiteral(name) + "," + JsStringLiteral(value) + ");})()");
}

// One script reads every element; fields are separated by U+0001 and
// elements by U+0002, which page text does not hold.
std::vector<ElementInfo> WebKitPane::ReadElements(const std::vector<std::string>& ids,
                                                  const std::vector<std::string>& attributes) {
    std::string idList, nameList;
    for (const std::string& id : ids) idList += (idList.empty() ? "" : ",") + JsStringLiteral(id);
    for (const std::string& name : attributes)
        nameList += (nameList.empty() ? "" : ",") + JsStringLiteral(name);
    std::optional<std::string> text =
        Evaluate("(function(){var ids=[" + idList + "],names=[" + nameList +
                 "],out=[];"
                 "function attr(e,n){n=n.toLowerCase();for(var i=0;i<e.attributes.length;i++)"
                 "if(e.attributes[i].name.toLowerCase()===n)return e.attributes[i].value;return '';}"
                 "for(var i=0;i<ids.length;i++){var "
                 "e=document.getElementById(ids[i]);if(!e){out.push('none');continue;}"
                 "var t=e.tagName.toLowerCase(),y=(e.type||'').toLowerCase(),k='other';"
                 "if(t==='input')k=y==='image'?'image-input':(y===''||y==='text'||y==='search'||y==='"
                 "password')?'text':'other';"
                 "else if(t==='textarea')k='textarea';else if(t==='img')k='image';"
                 "var f=[k,(k==='text'||k==='textarea')?e.value:'',e.innerText||'',(e.readOnly?'1':'0')];"
                 "for(var j=0;j<names.length;j++)f.push(attr(e,names[j]));out.push(f.join('\u0001'));}"
                 "return out.join('\u0002');})()");
    std::vector<ElementInfo> result(ids.size());
    if (!text) return result;
    size_t start = 0;
    for (size_t i = 0; i < ids.size(); ++i) {
        size_t end = text->find("\x02", start);
        std::string element = text->substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text->size() : end + 1;
        std::vector<std::string> fields;
        size_t at = 0;
        for (;;) {
            size_t next = element.find('\x01', at);
            fields.push_back(element.substr(at, next == std::string::npos ? std::string::npos : next - at));
            if (next == std::string::npos) break;
            at = next + 1;
        }
        ElementInfo& info = result[i];
        const std::string& kind = fields[0];
        if (kind == "none") continue;
        info.kind = kind == "text"          ? ElementKind::TextInput
                    : kind == "textarea"    ? ElementKind::TextArea
                    : kind == "image-input" ? ElementKind::ImageInput
                    : kind == "image"       ? ElementKind::Image
                                            : ElementKind::Other;
        if (fields.size() > 1) info.value = fields[1];
        if (fields.size() > 2) info.innerText = fields[2];
        info.readOnly = fields.size() > 3 && fields[3] == "1";
        for (size_t j = 0; j < attributes.size(); ++j) {
            std::string name = attributes[j];
            for (char& c : name) c = static_cast<char>(g_ascii_tolower(c));
            info.attributes[name] = fields.size() > 4 + j ? fields[4 + j] : std::string();
        }
    }
    return result;
}

void WebKitPane::SetElementValue(const std::string& id, const std::string& value) {
    RunScript("(function(){var e=document.getElementById(" + JsStringLiteral(id) +
              ");if(!e)return;var t=e.tagName.toLowerCase();if(t==='input'||t==='textarea')e.value=" +
              JsStringLiteral(value) + ";else e.innerText=" + JsStringLiteral(value) + ";})()");
}

bool WebKitPane::Snapshot(const std::string& file, std::string& error) {
    struct Result {
        bool done = false;
        GdkTexture* texture = nullptr;
        std::string error;
    } result;
    webkit_web_view_get_snapshot(
        view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* async, gpointer data) {
            auto* r = static_cast<Result*>(data);
            GError* e = nullptr;
            r->texture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), async, &e);
            if (e) {
                r->error = e->message;
                g_error_free(e);
            }
            r->done = true;
        },
        &result);
    Pump([&] { return result.done; }, 10000);
    if (!result.texture) {
        error = result.error.empty() ? "the pane gave no picture" : result.error;
        return false;
    }
    bool saved = gdk_texture_save_to_png(result.texture, file.c_str());
    g_object_unref(result.texture);
    if (!saved) error = "cannot write " + file;
    return saved;
}

}  // namespace qrv
