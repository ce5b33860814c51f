/*
 * Shows course pages in a WebKit view and turns navigations that carry page commands into calls to
 * a handler. A navigation is first checked against what the pane may open; a command address is
 * then refused to WebKit and queued, and an idle callback passes the queue to the handler one
 * address at a time. Reading from the page runs a script and turns the main loop until the answer
 * comes, so other events, further commands included, can arrive inside such a call. Writing to the
 * page sends a script and waits for nothing.
 */
#include "platform/webkit_pane.h"

#include "platform/code_page.h"
#include "platform/course_folders.h"
#include "platform/course_scheme.h"
#include "platform/event_guard.h"
#include "platform/js_string.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/translation.h"
#include "platform/uri.h"

#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace qrv {

namespace {

// A page command as the stall probe names it: the command, without its
// arguments (they may be long, or the learner's).
std::string CommandLabel(const std::string& address) {
    // "a.htm#_text=Lesson 1" gives "#_text=": the "=" is kept to show that an argument followed,
    // the argument itself is not. A label is at most 40 characters long, counted from the "#".
    const size_t start = address.find("#_");
    if (start == std::string::npos) return "page command";
    size_t end = address.find_first_of("=~&?", start);
    if (end != std::string::npos && address[end] == '=') ++end;
    return address.substr(start, std::min(end, start + 40) - start);
}

// TRUE tells WebKit that the decision was made here, FALSE leaves it to WebKit's default. The
// order of the steps matters: an address the pane may not open never reaches the command queue,
// and a new-window address is sent to the pane only when it was not held back as a command.
gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer self) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!static_cast<WebKitPane*>(self)->MayOpen(uri ? uri : "")) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    bool ignore = false;
    // Back and forward return to pages; they never run a command again.
    const bool history =
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD;
    Guarded("navigation",
            [&] { ignore = static_cast<WebKitPane*>(self)->DecideNavigation(uri ? uri : "", history); });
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

const char* TerminationText(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED: return "the web process crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "the web process ran out of memory";
        default: return "the web process was ended";
    }
}

void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* pane = static_cast<WebKitPane*>(self);
    pane->NoteLoad(event == WEBKIT_LOAD_FINISHED, event == WEBKIT_LOAD_STARTED);
    if (event == WEBKIT_LOAD_COMMITTED) {
        // At the commit the view's address is that of the document now shown; KeepAddressClean
        // later compares against it and restores it.
        const char* uri = webkit_web_view_get_uri(view);
        pane->NoteCommitted(uri ? uri : "");
    }
}

// FALSE lets WebKit go on with its own error page. The reason is kept for Evaluate, which reports
// it when a read gives no result.
gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self) {
    static_cast<WebKitPane*>(self)->NoteFailure(std::string("the page ") + (uri ? uri : "") +
                                                " did not load: " + (error ? error->message : "?"));
    return FALSE;
}

void OnProcessGone(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
    static_cast<WebKitPane*>(self)->NoteFailure(TerminationText(reason));
    std::fprintf(stderr, "quorvane: %s\n", TerminationText(reason));
}

// Turns the default main loop until done() holds or the time is up. Nothing tells the caller which
// of the two it was, so it must look at its own condition afterwards. done() is tested before the
// clock, so an answer that came in the last turn still counts. Signal handlers, idle callbacks and
// page commands all run inside this wait.
template <class Done>
void Pump(Done done, int timeoutMs) {
    auto start = std::chrono::steady_clock::now();
    while (!done()) {
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs)) return;
        g_main_context_iteration(nullptr, TRUE);
    }
}

}  // namespace

// The renderer was chosen before GTK started (UseWorkingRenderers).
WebKitPane::WebKitPane(const WebPaneSettings& settings, WebKitPane* related) {
    // The folders are registered by a pane that stands alone; a related pane joins an existing web
    // process, and the folder lists in its settings are not read.
    if (!related)
        ServeCourseFolders(settings.readOnlyFolders, settings.workingFolders, settings.privateFiles);
    view_ = related
                ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related->view_, nullptr))
                : WEBKIT_WEB_VIEW(
                      g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", OfflineSession(), nullptr));
    // A new widget has a floating reference. Sinking it makes the pane an owner in its own right,
    // so the view stays valid even when a container drops it; the destructor gives this reference
    // back.
    g_object_ref_sink(view_);
    WebKitSettings* s = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_javascript(s, TRUE);
    // Pages come from the course scheme; no page is a file: one.
    webkit_settings_set_allow_file_access_from_file_urls(s, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(s, FALSE);
    webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_auto_load_images(s, settings.loadImages);
    // Course pages without a charset were written in the course code page.
    webkit_settings_set_default_charset(s, SystemCodePage().Name().c_str());
    webkit_settings_set_enable_developer_extras(s, FALSE);
    std::string why;
    if (WebKitUserContentFilter* filter = OfflineFilter(why)) {
        webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(view_), filter);
    } else {
        // Offline fails closed: without the filter no course page loads.
        offline_ = false;
        // Shared by all panes, so the message is shown once in a program run however many panes
        // are made without the filter.
        static bool told = false;
        if (!told) ShowMessage(_("Course pages are not shown: ") + why + ".");
        told = true;
    }
    // The sheet goes into framed pages too. At user level the page's own normal rules win over it
    // where both set the same property. The content manager holds its own reference, so ours is
    // released at once.
    if (!settings.userStyleSheet.empty()) {
        WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(
            PageAddresses(settings.userStyleSheet).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
            WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
        webkit_user_content_manager_add_style_sheet(webkit_web_view_get_user_content_manager(view_), sheet);
        webkit_user_style_sheet_unref(sheet);
    }
    // Each handler gets this pane as its data pointer, and the destructor finds them by that same
    // pointer; a handler connected with other data would stay behind.
    g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
    g_signal_connect(view_, "notify::uri", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
                         static_cast<WebKitPane*>(self)->KeepAddressClean();
                     }),
                     this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(OnLoadFailed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(OnProcessGone), this);
    gtk_widget_set_hexpand(GTK_WIDGET(view_), TRUE);
    gtk_widget_set_vexpand(GTK_WIDGET(view_), TRUE);
}

// The idle callback and the signal handlers hold a bare pointer to this pane, so both go first.
// The view may live on after the unref while a container still holds it, and its signals must not
// reach a destroyed pane.
WebKitPane::~WebKitPane() {
    if (idle_) g_source_remove(idle_);
    g_signal_handlers_disconnect_by_data(view_, this);
    g_object_unref(view_);
}

GtkWidget* WebKitPane::Widget() const {
    return GTK_WIDGET(view_);
}

// True means that WebKit must drop the navigation because the address was queued as a command. The
// comparison with letThrough_ uses the address as WebKit gave it, undecoded, since RunNextCommand
// stores it in that form. The pass is good for one navigation; without it an address nobody
// handles would be queued, refused and loaded again without end.
bool WebKitPane::DecideNavigation(const std::string& uri, bool history) {
    if (!letThrough_.empty() && uri == letThrough_) {
        letThrough_.clear();
        return false;
    }
    // The program reads page addresses in their file: form.
    const std::string address = DecodeAddress(FileUriOfCourseUri(uri));
    if (history || !MayCarryCommand(address)) {
        if (onPage_) onPage_(address);
        return false;
    }
    // Both forms are kept: the handler reads the decoded address, while a load needs the original
    // one. The handler is not called from here, because WebKit is still waiting for the answer to
    // this navigation. One idle callback serves the whole queue, so a second command before it
    // fires adds only an entry.
    queue_.push_back({uri, address});
    if (!idle_)
        idle_ = g_idle_add(
            [](gpointer self) -> gboolean {
                auto* pane = static_cast<WebKitPane*>(self);
                // Cleared before the commands run: the source ends with this call, and a command
                // queued by a handler must be able to schedule a new one.
                pane->idle_ = 0;
                pane->RunNextCommand();
                return G_SOURCE_REMOVE;
            },
            this);
    return true;
}

void WebKitPane::RunNextCommand() {
    // A handler that turns the main loop, as Evaluate does, can let the idle callback fire while a
    // command is still running. The inner call returns here, and the outer loop picks up the new
    // entry once its handler is back, so commands keep their order and never nest.
    if (running_) return;
    running_ = true;
    while (!queue_.empty()) {
        // Copied out before the entry is popped, since a handler may add to the queue and the
        // address is still needed after it returns.
        Queued next = queue_.front();
        queue_.pop_front();
        const std::string& uri = next.uri;
        const std::string& address = next.address;
        bool handled = false;
        Guarded("page command", [&] {
            BusyWith command(CommandLabel(address), BusyLine::Logged);
            handled = onCommand_ && onCommand_(address);
        });
        if (!handled) {
            // Set before the load starts, because the load comes back to DecideNavigation, which
            // must recognise the address. This path is also taken when no handler is set.
            letThrough_ = uri;
            webkit_web_view_load_uri(view_, uri.c_str());
        }
    }
    running_ = false;
}

// All three conditions are needed: an entry leaves the queue before its handler has finished, and
// an idle callback may still be due. The wait gives up silently after 5 s. Do not call it from a
// command handler: running_ stays set until that handler returns, so the wait could only run out.
void WebKitPane::RunQueuedCommands() {
    Pump([this] { return queue_.empty() && !running_ && idle_ == 0; }, 5000);
}

void WebKitPane::NoteLoad(bool finished, bool started) {
    // Only a new load clears the reason, so it outlives the end of the failed load and can still
    // be reported.
    if (started) failure_.clear();
    if (finished) ++loadsFinished_;
}

void WebKitPane::NoteCommitted(const std::string& uri) {
    committedUri_ = uri;
}

// A command sent while its page was still loading (from onload) takes the
// page's address although its navigation was ignored; put the page's own
// address back, so that the history entry is the page and not the command.
void WebKitPane::KeepAddressClean() {
    // Replacing the address raises notify::uri again; by then the shown address equals the
    // committed one and the second call stops here. Before the first commit there is nothing to
    // restore.
    const char* shown = webkit_web_view_get_uri(view_);
    if (!shown || committedUri_.empty() || committedUri_ == shown) return;
    // An ordinary jump within the page, such as to "#part2", keeps its address; only one that
    // looks like a command is replaced.
    if (!MayCarryCommand(DecodeAddress(shown))) return;
    RunScript("history.replaceState(history.state,''," + JsStringLiteral(committedUri_) + ");");
}

void WebKitPane::NoteFailure(const std::string& why) {
    failure_ = why;
}

bool WebKitPane::IsLoading() const {
    return webkit_web_view_is_loading(view_);
}

void WebKitPane::StopLoading() {
    webkit_web_view_stop_loading(view_);
}

// Judged by the address alone, so a page that is still loading already counts. A null or empty
// address and "about:blank" count as no document.
bool WebKitPane::HasDocument() const {
    const char* uri = webkit_web_view_get_uri(view_);
    return uri && *uri && std::string(uri) != "about:blank";
}

// Without a document the script is dropped silently. The callback does not touch the pane, which
// may be gone when the answer comes; it only collects the result, which has to be released, and
// discards any error.
void WebKitPane::RunScript(const std::string& code) {
    if (!HasDocument()) return;
    // Fire and forget: the page's own errors are swallowed.
    // Files the program names by their file: address reach the page in the course form.
    const std::string script = PageAddresses(code);
    webkit_web_view_evaluate_javascript(
        view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (value) g_object_unref(value);
            if (error) g_error_free(error);
        },
        nullptr);
}

// Returns the script's result as text, or nothing, with the reason in lastError_. Because the main
// loop turns during the wait, the page may change and commands may run before this returns, so
// callers should not rely on page state read earlier.
std::optional<std::string> WebKitPane::Evaluate(const std::string& code) {
    if (!HasDocument()) {
        lastError_ = !failure_.empty() ? failure_ : "no page is loaded in the pane";
        return std::nullopt;
    }
    struct Result {
        bool done = false;
        std::optional<std::string> text;
        std::string error;
    };
    // The callback gets its own share of the result, on the heap. If the wait ends first, the late
    // answer is still written to live memory and the last owner frees it.
    auto result = std::make_shared<Result>();
    auto* holder = new std::shared_ptr<Result>(result);
    // Files the program names by their file: address reach the page in the course form.
    const std::string script = PageAddresses(code);
    webkit_web_view_evaluate_javascript(
        view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* async, gpointer data) {
            std::unique_ptr<std::shared_ptr<Result>> keep(static_cast<std::shared_ptr<Result>*>(data));
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), async, &error);
            if (value) {
                // Whatever the script returns is converted to a JavaScript string: undefined
                // arrives as "undefined", not as a missing result. Scripts that read several
                // values therefore answer with JSON.stringify.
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
    // The cases go from no answer, through an error thrown by the script, to an answer without a
    // value. A recorded load or process failure is preferred to the general texts because it names
    // the cause. Success empties lastError_.
    if (!result->done)
        lastError_ = !failure_.empty() ? failure_ : "no answer from the page within 5 s";
    else if (!result->error.empty())
        lastError_ = result->error;
    else if (!result->text)
        lastError_ = !failure_.empty() ? failure_ : "the page gave no result";
    else
        lastError_.clear();
    return result->text;
}

void WebKitPane::LoadFile(const std::string& path) {
    // With offline_ false nothing loads, and the caller is not told; LoadUri does the same.
    if (offline_) webkit_web_view_load_uri(view_, CourseUriOfPath(path).c_str());
}
void WebKitPane::LoadUri(const std::string& uri) {
    if (offline_) webkit_web_view_load_uri(view_, CourseUriOfFileUri(uri).c_str());
}

// Without the offline filter PageMayOpen is not even asked, and only "about:blank" passes. Each
// refusal is written to stderr.
bool WebKitPane::MayOpen(const std::string& uri) const {
    if (offline_ && PageMayOpen(uri)) return true;
    if (uri != "about:blank")
        std::fprintf(stderr, "quorvane: a page's navigation to %s was refused\n", uri.c_str());
    return uri == "about:blank";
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

// ReadElements gives one entry per id even when the read fails, so front() is valid; the kind is
// then the default of ElementInfo.
ElementKind WebKitPane::KindOf(const std::string& id) {
    return ReadElements({id}, {}).front().kind;
}

// One name was asked for, so the map has at most one entry. It is taken by position because
// ReadElements stores names in lower case, and a lookup with the caller's spelling could miss. A
// missing element and a missing attribute both give an empty string.
std::string WebKitPane::Attribute(const std::string& id, const std::string& name) {
    ElementInfo info = ReadElements({id}, {name}).front();
    return info.attributes.empty() ? std::string() : info.attributes.begin()->second;
}

// Setting src, even to the value it already has, makes the browser take up the picture again.
// Elements other than an image input are left alone.
void WebKitPane::RestartImageInput(const std::string& id) {
    RunScript("(function(){var e=document.getElementById(" + JsStringLiteral(id) +
              ");if(e&&e.tagName.toLowerCase()==='input'&&(e.type||'').toLowerCase()==='image')"
              "e.setAttribute('src',e.getAttribute('src')||'');})()");
}

void WebKitPane::SetAttribute(const std::string& id, const std::string& name, const std::string& value) {
    // The program names its files (pictures in the working folder) by file:
    // addresses; the page reaches them by their course form.
    RunScript("(function(){var e=document.getElementById(" + JsStringLiteral(id) + ");if(e)e.setAttribute(" +
              JsStringLiteral(name) + "," + JsStringLiteral(CourseUriOfFileUri(value)) + ");})()");
}

namespace {

// The page's answer to the element read: JSON, an array with, per id, null
// (no such element) or an array of texts. Parsed by JavaScriptCore's own
// JSON reader, so no typed text can change how it is read.
std::optional<std::vector<std::optional<std::vector<std::string>>>> ParseElementTable(
    const std::string& json) {
    // One context of the program's own, made at the first read and kept, so parsing does not run
    // inside a course page.
    static JSCContext* context = jsc_context_new();
    JSCValue* table = jsc_value_new_from_json(context, json.c_str());
    // The context outlives this call, so a parse error must be cleared; left there, it would make
    // the next, valid answer look broken.
    if (jsc_context_get_exception(context)) {
        jsc_context_clear_exception(context);
        if (table) g_object_unref(table);
        return std::nullopt;
    }
    if (!table || !jsc_value_is_array(table)) {
        if (table) g_object_unref(table);
        return std::nullopt;
    }
    auto length = [](JSCValue* array) {
        JSCValue* value = jsc_value_object_get_property(array, "length");
        int n = jsc_value_to_int32(value);
        g_object_unref(value);
        return n;
    };
    std::vector<std::optional<std::vector<std::string>>> rows;
    for (int i = 0, n = length(table); i < n; ++i) {
        JSCValue* row = jsc_value_object_get_property_at_index(table, static_cast<unsigned>(i));
        // A null row becomes an empty optional instead of being skipped, so row i still belongs to
        // id i. For [null,["text","7","","0"]] the first row is empty and the second has four
        // cells.
        if (!jsc_value_is_array(row)) {
            rows.emplace_back();
        } else {
            std::vector<std::string> cells;
            for (int j = 0, m = length(row); j < m; ++j) {
                JSCValue* cell = jsc_value_object_get_property_at_index(row, static_cast<unsigned>(j));
                char* text = jsc_value_to_string(cell);
                cells.emplace_back(text ? text : "");
                g_free(text);
                g_object_unref(cell);
            }
            rows.emplace_back(std::move(cells));
        }
        g_object_unref(row);
    }
    g_object_unref(table);
    return rows;
}

}  // namespace

// Returns the id and value of each element that has the attribute, in document order; the name is
// matched without regard to case, and an element without an id gives an empty one. An empty list
// with an empty LastError means that no element has it, otherwise the read failed.
std::vector<std::pair<std::string, std::string>> WebKitPane::AttributeValues(const std::string& name) {
    std::optional<std::string> text =
        Evaluate("(function(){var n=" + JsStringLiteral(name) +
                 ".toLowerCase(),out=[],all=document.getElementsByTagName('*');"
                 "for(var i=0;i<all.length;i++){var a=all[i].attributes;for(var j=0;j<a.length;j++)"
                 "if(a[j].name.toLowerCase()===n){out.push([String(all[i].id),a[j].value]);break;}}"
                 "return JSON.stringify(out);})()");
    std::vector<std::pair<std::string, std::string>> values;
    if (!text) return values;
    auto table = ParseElementTable(*text);
    if (!table) {
        lastError_ = "the page's attribute read was not JSON";
        return values;
    }
    for (const auto& row : *table)
        if (row && row->size() == 2) values.emplace_back((*row)[0], (*row)[1]);
    return values;
}

// One script reads every element and answers in JSON.
std::vector<ElementInfo> WebKitPane::ReadElements(const std::vector<std::string>& ids,
                                                  const std::vector<std::string>& attributes) {
    // The script and the loop below share one row layout: kind, value, inner text, "1" or "0" for
    // read-only, then one cell per asked attribute. A text input holding "7", asked for maxlength,
    // may answer ["text","7","","0","3"]. A cell added before the attributes moves the offset 4
    // below.
    std::string idList, nameList;
    for (const std::string& id : ids) idList += (idList.empty() ? "" : ",") + JsStringLiteral(id);
    for (const std::string& name : attributes)
        nameList += (nameList.empty() ? "" : ",") + JsStringLiteral(name);
    // Every single-line input that holds typed text counts as a text input.
    std::optional<std::string> text =
        Evaluate("(function(){var ids=[" + idList + "],names=[" + nameList +
                 "],out=[],texts={'':1,text:1,search:1,password:1,email:1,number:1,tel:1,url:1};"
                 "function attr(e,n){n=n.toLowerCase();for(var i=0;i<e.attributes.length;i++)"
                 "if(e.attributes[i].name.toLowerCase()===n)return e.attributes[i].value;return '';}"
                 "for(var i=0;i<ids.length;i++){var e=document.getElementById(ids[i]);"
                 "if(!e){out.push(null);continue;}"
                 "var t=e.tagName.toLowerCase(),y=(e.type||'').toLowerCase(),k='other';"
                 "if(t==='input')k=y==='image'?'image-input':texts.hasOwnProperty(y)?'text':'other';"
                 "else if(t==='textarea')k='textarea';else if(t==='img')k='image';"
                 "var f=[k,(k==='text'||k==='textarea')?String(e.value):'',String(e.innerText||''),"
                 "e.readOnly?'1':'0'];"
                 "for(var j=0;j<names.length;j++)f.push(attr(e,names[j]));out.push(f);}"
                 "return JSON.stringify(out);})()");
    // Sized before anything can fail: callers get one entry per id, in the order asked, with
    // defaults for those that could not be read.
    std::vector<ElementInfo> result(ids.size());
    if (!text) return result;
    auto table = ParseElementTable(*text);
    if (!table) {
        lastError_ = "the page's element read was not JSON";
        return result;
    }
    for (size_t i = 0; i < ids.size() && i < table->size(); ++i) {
        if (!(*table)[i]) continue;
        const std::vector<std::string>& fields = *(*table)[i];
        ElementInfo& info = result[i];
        const std::string kind = fields.empty() ? std::string() : fields[0];
        info.kind = kind == "text"          ? ElementKind::TextInput
                    : kind == "textarea"    ? ElementKind::TextArea
                    : kind == "image-input" ? ElementKind::ImageInput
                    : kind == "image"       ? ElementKind::Image
                                            : ElementKind::Other;
        if (fields.size() > 1) info.value = fields[1];
        if (fields.size() > 2) info.innerText = fields[2];
        info.readOnly = fields.size() > 3 && fields[3] == "1";
        // Attribute j is in cell 4 + j. Names are stored in lower case, so callers must look them
        // up that way. An attribute the element lacks still gets an entry, with an empty value.
        for (size_t j = 0; j < attributes.size(); ++j) {
            std::string name = attributes[j];
            for (char& c : name) c = static_cast<char>(g_ascii_tolower(c));
            info.attributes[name] = fields.size() > 4 + j ? fields[4 + j] : std::string();
        }
    }
    return result;
}

// Inputs and text areas take the text as their value, which raises no input or change event in the
// page. Other elements have their whole content replaced by plain text, so markup in it is shown,
// not interpreted.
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
    // WebKit's own message is preferred; the general one also covers a wait that ran out.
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
