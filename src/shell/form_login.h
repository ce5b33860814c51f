// The log-in dialog FormLogIn: the log-in view (choose a user, give the
// password) and the new-user view over it. The checks are TLogInCore's.
#pragma once

#include "shell/log_in.h"

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace qrv {

class TFormLogIn {
public:
    // Created hidden, with the designed captions.
    explicit TFormLogIn(TPhonVar& store);
    ~TFormLogIn();
    TFormLogIn(const TFormLogIn&) = delete;
    TFormLogIn& operator=(const TFormLogIn&) = delete;

    // Captions from the options, then the list at path.
    void LoadUsers(const std::string& path);
    // Shows the dialog and returns at once; finished(true) follows a log-in,
    // finished(false) the exit button. Nothing else ends it.
    void Show(GtkApplication* application, std::function<void(bool)> finished);
    bool Showing() const;
    GtkWindow* Window() const { return window_; }
    TLogInCore& Core() { return core_; }

    // What a drive script does to the controls, by their form names
    // ("EditPassWord", "ButtonLogIn", "CBUserName", ...); false with why set
    // when the control is not there or cannot take that.
    bool TypeInto(const std::string& control, const std::string& text, std::string& why);
    bool Press(const std::string& control, std::string& why);
    bool Choose(const std::string& control, const std::string& item, std::string& why);
    // A control's text; password fields never give theirs.
    std::optional<std::string> TextOf(const std::string& control, std::string& why) const;
    // The window's close box.
    void Close();

    // The buttons.
    void ButtonLogInClick();
    void ButtonExitClick();
    void ButtonNewUserClick();
    void ButtonCanselClick();
    void ButtonRegisterClick();
    bool CloseQuery() const { return core_.MayClose; }
    // A password is being checked or the list saved: what a button set off
    // has not ended yet.
    bool Busy() const { return core_.Busy(); }

private:
    GtkWidget* Label(const std::string& name, const char* caption, int x, int y, GtkWidget* view);
    GtkWidget* Edit(const std::string& name, bool secret, int x, int y, int width, GtkWidget* view);
    GtkWidget* Button(const std::string& name, const char* caption, int x, int y, int width, int height,
                      GtkWidget* view, void (*clicked)(GtkButton*, gpointer));
    GtkWidget* Find(const std::string& name) const;
    void SetCaption(const std::string& name, const std::string& caption);
    void Finish(bool loggedIn);
    void FillUserList(int selected);
    void Wait(bool waiting);

    TLogInCore core_;
    GtkWindow* window_ = nullptr;
    GtkWidget* panel1_ = nullptr;  // the new-user view
    GtkStack* views_ = nullptr;
    GtkStringList* names_ = nullptr;
    std::map<std::string, GtkWidget*> controls_;
    std::function<void(bool)> finished_;
};

}  // namespace qrv
