// The pop-up page window on the screen: a small window above the main
// window with one WebKit pane and a sound device of its own; the logic is
// TPopupPage's.
#pragma once

#include "course/popup_page.h"
#include "platform/webkit_pane.h"
#include "workbench/mci_system.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>

namespace qrv {

class TFormBlank : public PopupFrame {
public:
    TFormBlank(TPhonVar& store, const WebPaneSettings& settings, WebKitPane* related, GtkWindow* owner,
               PopupHost& host);
    ~TFormBlank() override;
    TFormBlank(const TFormBlank&) = delete;
    TFormBlank& operator=(const TFormBlank&) = delete;

    // Loads the page, sets the caption, the normal state and the size, shows
    // the window.
    void ShowPage(const std::string& file, const std::string& caption, int width, int height);
    void Hide();
    bool Showing() const;
    WebKitPane& Pane() { return *pane_; }
    TPopupPage& Page() { return *page_; }

    // PopupFrame
    void CloseWindow() override;
    void PlaySoundFile(const std::string& path) override;
    void CloseSoundDevice() override;

private:
    void SetPageSize(int width, int height);

    GtkWindow* window_;
    std::unique_ptr<WebKitPane> pane_;
    TMCISystem sound_;
    std::unique_ptr<TPopupPage> page_;
};

}  // namespace qrv
