// The pop-up page window's logic without the toolkit: its page, its own
// command set, its sound and the about text. TFormBlank puts it on the
// screen; the main window opens it for mark, statistics and other course
// pages and runs report scripts in its page.
#pragma once

#include <string>

namespace qrv {

class PagePane;
class TPhonVar;

// What the pop-up's commands ask of the main window.
class PopupHost {
public:
    virtual ~PopupHost() = default;
    // The content pane's dispatcher: statistics requests reach the exercises
    // as if the content page had sent them.
    virtual bool DispatchContent(const std::string& address) = 0;
    // The mark pages' request: valuate again when needed, then fill the
    // common mark page or the single one.
    virtual void LoadMarks(bool common) = 0;
    // The progress page's request for its picture and the other commands of
    // the kept attempts; false: not one of them.
    virtual bool HistoryCommand(const std::string& /*address*/) { return false; }
};

// What they ask of the window on the screen.
class PopupFrame {
public:
    virtual ~PopupFrame() = default;
    virtual void CloseWindow() = 0;
    // The window's own sound device: name the file, open, ask for a
    // completion notice, play.
    virtual void PlaySoundFile(const std::string& path) = 0;
    virtual void CloseSoundDevice() = 0;
};

class TPopupPage {
public:
    TPopupPage(TPhonVar& store, PagePane& pane, PopupFrame& frame, PopupHost& host);

    // A navigation of the pop-up pane; true when it was a command of the
    // window (the navigation is cancelled).
    bool Navigate(const std::string& address);
    void LoadPage(const std::string& path);
    // The page-script rule of the main window, on this window's page.
    void RunPageScript(const std::string& script, const std::string& arguments = "");
    // Plays the file when it exists.
    void PlayFile(const std::string& path);
    // "#_loadAbout": the about text of the blank-page folder into the page.
    void LoadAbout();
    // Hiding the window (closed by the user, by "#_close" or by the main
    // window) ends a sound it plays.
    void OnHidden();

    PagePane& Pane() { return pane_; }

    static constexpr const char* kLoadAbout = "LoadAboutFromTemp();";
    static constexpr const char* kNoAboutText = "no about text";

private:
    TPhonVar& store_;
    PagePane& pane_;
    PopupFrame& frame_;
    PopupHost& host_;
};

}  // namespace qrv
