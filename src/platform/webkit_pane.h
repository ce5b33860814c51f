// A course page pane on WebKitGTK 6.0. Navigations that may carry a page
// command are held back and handed, one at a time and after the current one
// has returned, to the pane's command handler; an address nobody handles is
// then loaded as an ordinary page.
#pragma once

#include "platform/page_pane.h"

#include <gtk/gtk.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace qrv {

struct WebPaneSettings {
    bool loadImages = true;
    std::vector<std::string> readOnlyFolders;  // added to the web process sandbox
    std::vector<std::string> workingFolders;   // of them, pictures and sounds only (course_folders.h)
    std::vector<std::string> privateFiles;     // never served
    std::string userStyleSheet;                // for every page, e.g. the course's @font-face rules
};

class WebKitPane : public PagePane {
public:
    // Handles an address (decoded, UTF-8); true: handled, nothing loads.
    using CommandHandler = std::function<bool(const std::string& address)>;
    // Told about every ordinary navigation before it loads.
    using PageHandler = std::function<void(const std::string& address)>;

    // related: a pane whose web process this one shares (may be nullptr).
    WebKitPane(const WebPaneSettings& settings, WebKitPane* related);
    ~WebKitPane() override;
    WebKitPane(const WebKitPane&) = delete;
    WebKitPane& operator=(const WebKitPane&) = delete;

    GtkWidget* Widget() const;
    void SetCommandHandler(CommandHandler handler) { onCommand_ = std::move(handler); }
    void SetPageHandler(PageHandler handler) { onPage_ = std::move(handler); }
    bool IsLoading() const;
    void StopLoading();
    // Saves a picture of what the pane shows.
    bool Snapshot(const std::string& file, std::string& error);
    // Why the last Evaluate gave no result.
    const std::string& LastError() const { return lastError_; }
    // Waits (running the main loop) until no command is queued.
    void RunQueuedCommands();

    bool HasDocument() const override;
    void RunScript(const std::string& code) override;
    std::optional<std::string> Evaluate(const std::string& code) override;
    void LoadFile(const std::string& path) override;
    void LoadUri(const std::string& uri) override;
    void GoBack() override;
    void GoForward() override;
    bool CanGoBack() const override;
    bool CanGoForward() const override;
    ElementKind KindOf(const std::string& id) override;
    std::string Attribute(const std::string& id, const std::string& name) override;
    void SetAttribute(const std::string& id, const std::string& name, const std::string& value) override;
    void RestartImageInput(const std::string& id) override;
    std::vector<ElementInfo> ReadElements(const std::vector<std::string>& ids,
                                          const std::vector<std::string>& attributes) override;
    std::vector<std::pair<std::string, std::string>> AttributeValues(const std::string& name) override;
    void SetElementValue(const std::string& id, const std::string& value) override;

    // Called by the signal handlers.
    // Whether the pane may open uri: only course pages, and none when offline
    // cannot be assured.
    bool MayOpen(const std::string& uri) const;
    // history: a back or forward navigation.
    bool DecideNavigation(const std::string& uri, bool history = false);
    void RunNextCommand();
    void NoteLoad(bool finished, bool started);
    void NoteFailure(const std::string& why);
    void NoteCommitted(const std::string& uri);
    void KeepAddressClean();
    // Documents that finished loading since the pane was made.
    unsigned LoadsFinished() const { return loadsFinished_; }

private:
    WebKitWebView* view_ = nullptr;
    CommandHandler onCommand_;
    PageHandler onPage_;
    struct Queued {
        std::string uri;
        std::string address;  // decoded
    };
    std::deque<Queued> queue_;
    std::string letThrough_;  // an unhandled command address, loaded once
    unsigned idle_ = 0;
    bool running_ = false;
    std::string lastError_;
    bool offline_ = true;  // the offline filter is in force
    std::string failure_;  // why the pane shows nothing: a load that failed, a web process gone
    unsigned loadsFinished_ = 0;
    std::string committedUri_;  // the address the shown document was loaded from
};

}  // namespace qrv
