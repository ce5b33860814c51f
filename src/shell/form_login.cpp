#include "shell/form_login.h"

#include "platform/code_page.h"
#include "platform/event_guard.h"
#include "shell/phon_var.h"

namespace qrv {

namespace {

// The controls stand at fixed places reckoned from this width: 353 less a margin of 16 on both
// sides leaves 321 for the fields, and the right-hand buttons end at 184 + 153 = 337, the same
// edge.
constexpr int kWidth = 353;
constexpr int kHeight = 224;
constexpr const char* kCss =
    ".qrv-login, .qrv-login label, .qrv-login entry, .qrv-login button, .qrv-login dropdown {"
    "  font-family: Tahoma, sans-serif; font-size: 13px; }"
    ".qrv-login entry, .qrv-login button, .qrv-login dropdown > button { min-height: 0; }";

template <void (TFormLogIn::*Method)()>
void Clicked(GtkButton* button, gpointer self) {
    BusyWith busy(gtk_widget_get_name(GTK_WIDGET(button)), BusyLine::Logged);
    Guarded("FormLogIn", [&] { (static_cast<TFormLogIn*>(self)->*Method)(); });
}

// Items as plain labels; with nobody chosen the list shows nothing.
GtkListItemFactory* NameFactory() {
    GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
    // Setup makes the label of a row once, and bind fills it whenever the row is given an item.
    // Rows are used again for other items, so the text has to be set on every bind.
    g_signal_connect(factory, "setup", G_CALLBACK(+[](GtkSignalListItemFactory*, GtkListItem* item) {
                         GtkWidget* label = gtk_label_new("");
                         gtk_label_set_xalign(GTK_LABEL(label), 0);
                         gtk_list_item_set_child(item, label);
                     }),
                     nullptr);
    g_signal_connect(factory, "bind", G_CALLBACK(+[](GtkSignalListItemFactory*, GtkListItem* item) {
                         auto* name = GTK_STRING_OBJECT(gtk_list_item_get_item(item));
                         gtk_label_set_text(GTK_LABEL(gtk_list_item_get_child(item)),
                                            name ? gtk_string_object_get_string(name) : "");
                     }),
                     nullptr);
    return factory;
}

// The toolkit's drop-down writes "(None)" while nothing is chosen; the
// designed list is empty then. Its only label before any item exists is that one.
void BlankEmptyCaption(GtkWidget* widget) {
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child)) {
        if (GTK_IS_LABEL(child)) gtk_label_set_text(GTK_LABEL(child), "");
        BlankEmptyCaption(child);
    }
}

std::string EditText(GtkWidget* edit) {
    return gtk_editable_get_text(GTK_EDITABLE(edit));
}

}  // namespace

TFormLogIn::TFormLogIn(TPhonVar& store) : core_(store, SystemCodePage()) {
    window_ = GTK_WINDOW(gtk_window_new());
    // The dialog's own reference, given back in the destructor after gtk_window_destroy.
    g_object_ref_sink(window_);
    gtk_window_set_title(window_, "Вход");
    gtk_window_set_default_size(window_, kWidth, kHeight);
    gtk_window_set_resizable(window_, FALSE);
    gtk_window_set_modal(window_, TRUE);
    gtk_widget_add_css_class(GTK_WIDGET(window_), "qrv-login");
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kCss, -1);
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    // The close box and the keyboard do nothing until a button has ended the dialog.
    g_signal_connect(window_, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer self) -> gboolean {
                         // GTK takes TRUE from this signal as "stay open", hence the negation of
                         // CloseQuery.
                         return !static_cast<TFormLogIn*>(self)->CloseQuery();
                     }),
                     this);

    // Both views get the same size, so the window does not change when the stack switches between
    // them.
    views_ = GTK_STACK(gtk_stack_new());
    GtkWidget* logIn = gtk_fixed_new();
    panel1_ = gtk_fixed_new();
    gtk_widget_set_size_request(logIn, kWidth, kHeight);
    gtk_widget_set_size_request(panel1_, kWidth, kHeight);
    gtk_stack_add_named(views_, logIn, "log-in");
    gtk_stack_add_named(views_, panel1_, "Panel1");
    gtk_window_set_child(window_, GTK_WIDGET(views_));

    Label("StaticText4", "Пользователь", 16, 16, logIn);
    names_ = gtk_string_list_new(nullptr);
    GtkWidget* users = gtk_drop_down_new(G_LIST_MODEL(names_), nullptr);  // the drop-down owns the list
    // The reference made with the list went to the drop-down; this second one is for names_, which
    // FillUserList uses and the destructor releases.
    g_object_ref(names_);
    // Has to come before the list is filled: the walk blanks each label it meets, and later that
    // would include the labels of items.
    BlankEmptyCaption(users);
    GtkListItemFactory* factory = NameFactory();
    gtk_drop_down_set_factory(GTK_DROP_DOWN(users), factory);
    g_object_unref(factory);
    gtk_widget_set_size_request(users, 321, 24);
    gtk_fixed_put(GTK_FIXED(logIn), users, 16, 40);
    // Entered by hand, as the drop-down is not made by Label, Edit or Button, which enter their
    // controls themselves.
    controls_["CBUserName"] = users;
    Label("StaticText5", "Пароль", 16, 64, logIn);
    GtkWidget* password = Edit("EditPassWord", true, 16, 88, 321, logIn);
    GtkWidget* logInButton =
        Button("ButtonLogIn", "Войти", 16, 120, 321, 41, logIn, Clicked<&TFormLogIn::ButtonLogInClick>);
    Button("ButtonNewUser", "Новый пользователь", 16, 176, 161, 33, logIn,
           Clicked<&TFormLogIn::ButtonNewUserClick>);
    Button("ButtonExit", "Выйти", 184, 176, 153, 33, logIn, Clicked<&TFormLogIn::ButtonExitClick>);

    Label("StaticText1", "Пользователь", 16, 16, panel1_);
    Edit("EditNewUserName", false, 16, 40, 321, panel1_);
    Label("StaticText2", "Пароль", 16, 64, panel1_);
    Edit("EditNewPassWord", true, 16, 88, 321, panel1_);
    Label("StaticText3", "Подтвердите пароль", 16, 120, panel1_);
    GtkWidget* confirm = Edit("EditConfirmParol", true, 16, 144, 321, panel1_);
    Button("ButtonRegister", "Создать", 16, 176, 161, 33, panel1_, Clicked<&TFormLogIn::ButtonRegisterClick>);
    Button("ButtonCansel", "Отмена", 184, 176, 153, 33, panel1_, Clicked<&TFormLogIn::ButtonCanselClick>);

    // Enter in a password field presses the view's main button.
    g_signal_connect_swapped(password, "activate", G_CALLBACK(gtk_widget_activate), logInButton);
    // The swapped connection passes the button as first argument, so gtk_widget_activate acts on
    // the button and not on the entry that sent the signal. Find needs ButtonRegister to have been
    // made above.
    g_signal_connect_swapped(confirm, "activate", G_CALLBACK(gtk_widget_activate), Find("ButtonRegister"));
    gtk_stack_set_visible_child_name(views_, "log-in");
}

TFormLogIn::~TFormLogIn() {
    gtk_window_destroy(window_);
    g_object_unref(window_);
    g_object_unref(names_);
}

// Label, Edit and Button place a control in the given view and enter it in controls_. Names must
// differ across both views, since a second control of the same name would replace the first there.
GtkWidget* TFormLogIn::Label(const std::string& name, const char* caption, int x, int y, GtkWidget* view) {
    GtkWidget* label = gtk_label_new(caption);
    gtk_fixed_put(GTK_FIXED(view), label, x, y);
    controls_[name] = label;
    return label;
}

GtkWidget* TFormLogIn::Edit(const std::string& name, bool secret, int x, int y, int width, GtkWidget* view) {
    GtkWidget* edit = gtk_entry_new();
    // The hidden text is also the mark by which TextOf knows a password field and refuses to read
    // it.
    if (secret) {
        gtk_entry_set_visibility(GTK_ENTRY(edit), FALSE);
        gtk_entry_set_invisible_char(GTK_ENTRY(edit), '*');
    }
    gtk_widget_set_size_request(edit, width, 24);
    gtk_fixed_put(GTK_FIXED(view), edit, x, y);
    controls_[name] = edit;
    return edit;
}

GtkWidget* TFormLogIn::Button(const std::string& name, const char* caption, int x, int y, int width,
                              int height, GtkWidget* view, void (*clicked)(GtkButton*, gpointer)) {
    GtkWidget* button = gtk_button_new_with_label(caption);
    gtk_widget_set_name(button, name.c_str());
    gtk_widget_set_size_request(button, width, height);
    gtk_fixed_put(GTK_FIXED(view), button, x, y);
    g_signal_connect(button, "clicked", G_CALLBACK(clicked), this);
    controls_[name] = button;
    return button;
}

// Null for an unknown name. The GTK_IS_ checks are false for null, so SetCaption and the
// drive-script methods can test the result without a check of their own.
GtkWidget* TFormLogIn::Find(const std::string& name) const {
    auto found = controls_.find(name);
    return found == controls_.end() ? nullptr : found->second;
}

void TFormLogIn::SetCaption(const std::string& name, const std::string& caption) {
    GtkWidget* control = Find(name);
    if (GTK_IS_LABEL(control)) gtk_label_set_text(GTK_LABEL(control), caption.c_str());
    if (GTK_IS_BUTTON(control)) gtk_button_set_label(GTK_BUTTON(control), caption.c_str());
}

// Replaces the captions set in the constructor with those from the options, then loads the users.
// The list is filled last because it is read from core_, and it starts with nobody chosen.
void TFormLogIn::LoadUsers(const std::string& path) {
    const TOptions& o = PhonVar().options;
    gtk_window_set_title(window_, o.LabelHeader.c_str());
    for (const char* name : {"StaticText4", "StaticText1"}) SetCaption(name, o.LabelUser);
    for (const char* name : {"StaticText5", "StaticText2"}) SetCaption(name, o.LabelPassword);
    SetCaption("StaticText3", o.LabelReTypePassword);
    SetCaption("ButtonLogIn", o.LabelLogin);
    SetCaption("ButtonNewUser", o.LabelNewUser);
    SetCaption("ButtonExit", o.LabelExit);
    SetCaption("ButtonRegister", o.LabelEnter);
    SetCaption("ButtonCansel", o.LabelCancel);
    core_.LoadUsers(path);
    FillUserList(-1);
}

// Replaces the whole list with the names core_ holds, in their order; ButtonLogInClick, Choose and
// TextOf rely on position and index being the same. A negative selected chooses nobody, while 2
// chooses the third user.
void TFormLogIn::FillUserList(int selected) {
    std::vector<std::string> names = core_.Users().Names();
    std::vector<const char*> items;
    // These pointers borrow from names, which must live until the splice has copied the strings.
    // The splice finds the end of the array by the null added below.
    for (const std::string& name : names) items.push_back(name.c_str());
    items.push_back(nullptr);
    gtk_string_list_splice(names_, 0, g_list_model_get_n_items(G_LIST_MODEL(names_)), items.data());
    gtk_drop_down_set_selected(GTK_DROP_DOWN(Find("CBUserName")),
                               selected < 0 ? GTK_INVALID_LIST_POSITION : static_cast<guint>(selected));
}

void TFormLogIn::Show(GtkApplication* application, std::function<void(bool)> finished) {
    finished_ = std::move(finished);
    // Reset at every showing, so that leave to close given in an earlier run does not let the
    // close box end this one.
    core_.MayClose = false;
    if (application) gtk_window_set_application(window_, application);
    gtk_window_present(window_);
    gtk_widget_grab_focus(Find("EditPassWord"));
}

bool TFormLogIn::Showing() const {
    return gtk_widget_get_visible(GTK_WIDGET(window_));
}

void TFormLogIn::Finish(bool loggedIn) {
    // Typed passwords go with the dialog.
    for (const char* name : {"EditPassWord", "EditNewPassWord", "EditConfirmParol"})
        gtk_editable_set_text(GTK_EDITABLE(Find(name)), "");
    gtk_widget_set_visible(GTK_WIDGET(window_), FALSE);
    // A window that belongs to an application keeps it running; the hidden dialog must not.
    gtk_window_set_application(window_, nullptr);
    if (!finished_) return;
    // The start goes on from the main loop, not from inside a button's handler.
    auto* call = new std::function<void()>([done = std::move(finished_), loggedIn] { done(loggedIn); });
    // A moved-from std::function may still hold something. Emptied here, it makes a second Finish
    // stop at the test above, so the result is reported once for each Show.
    finished_ = nullptr;
    // The call on the heap holds the callback and the result but not this, so the dialog may be
    // destroyed before the callback runs or by the callback itself.
    g_idle_add_once(
        [](gpointer data) {
            // Takes the call over and frees it when this function ends.
            std::unique_ptr<std::function<void()>> call(static_cast<std::function<void()>*>(data));
            (*call)();
        },
        call);
}

// While the password is checked or the list saved (off the main loop),
// the dialog takes nothing else.
void TFormLogIn::Wait(bool waiting) {
    gtk_widget_set_sensitive(GTK_WIDGET(views_), !waiting);
    gtk_widget_set_cursor_from_name(GTK_WIDGET(window_), waiting ? "wait" : nullptr);
}

void TFormLogIn::ButtonLogInClick() {
    if (core_.Busy()) return;
    guint chosen = gtk_drop_down_get_selected(GTK_DROP_DOWN(Find("CBUserName")));
    int index = chosen == GTK_INVALID_LIST_POSITION ? -1 : static_cast<int>(chosen);
    Wait(true);
    core_.LogIn(index, EditText(Find("EditPassWord")), [this](bool loggedIn) {
        Wait(false);
        if (loggedIn) Finish(true);
    });
}

void TFormLogIn::ButtonExitClick() {
    core_.Exit();
    Finish(false);
}

// The fields are emptied on the way in, because ButtonCanselClick only switches the view and
// leaves what was typed.
void TFormLogIn::ButtonNewUserClick() {
    for (const char* name : {"EditNewUserName", "EditNewPassWord", "EditConfirmParol"})
        gtk_editable_set_text(GTK_EDITABLE(Find(name)), "");
    gtk_stack_set_visible_child_name(views_, "Panel1");
    gtk_widget_grab_focus(Find("EditNewUserName"));
}

void TFormLogIn::ButtonCanselClick() {
    gtk_stack_set_visible_child_name(views_, "log-in");
}

void TFormLogIn::ButtonRegisterClick() {
    if (core_.Busy()) return;
    Wait(true);
    core_.Register(EditText(Find("EditNewUserName")), EditText(Find("EditNewPassWord")),
                   EditText(Find("EditConfirmParol")), [this](int index) {
                       Wait(false);
                       if (index < 0) return;
                       FillUserList(index);
                       gtk_stack_set_visible_child_name(views_, "log-in");
                       gtk_widget_grab_focus(Find("EditPassWord"));
                   });
}

void TFormLogIn::Close() {
    // Goes through close-request like the close box, so CloseQuery can refuse it.
    gtk_window_close(window_);
}

// --- for drive scripts ---

bool TFormLogIn::TypeInto(const std::string& control, const std::string& text, std::string& why) {
    GtkWidget* edit = Find(control);
    // An unknown name and a control of another kind both end here, as the check is false for null
    // too.
    if (!GTK_IS_ENTRY(edit)) {
        why = "the log-in dialog has no edit field " + control;
        return false;
    }
    // Drawable means visible and mapped, so a field in the stack's other view, or in a hidden
    // dialog, is refused: a script can type only where a user could.
    if (!gtk_widget_is_drawable(edit)) {
        why = control + " is not in the view shown";
        return false;
    }
    gtk_editable_set_text(GTK_EDITABLE(edit), text.c_str());
    return true;
}

bool TFormLogIn::Press(const std::string& control, std::string& why) {
    GtkWidget* button = Find(control);
    if (!GTK_IS_BUTTON(button)) {
        why = "the log-in dialog has no button " + control;
        return false;
    }
    if (!gtk_widget_is_drawable(button)) {
        why = control + " is not in the view shown";
        return false;
    }
    // As a click; activating would first show the button pressed for a while.
    g_signal_emit_by_name(button, "clicked");
    // The handler has already run by now. True says that the button was pressed, not that the
    // log-in or registration succeeded.
    return true;
}

bool TFormLogIn::Choose(const std::string& control, const std::string& item, std::string& why) {
    if (control != "CBUserName") {
        why = "the log-in dialog has no list " + control;
        return false;
    }
    std::vector<std::string> names = core_.Users().Names();
    // The name must match exactly, and of two equal names the first is taken. Its index can be
    // selected directly because FillUserList keeps the order of Names().
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] != item) continue;
        gtk_drop_down_set_selected(GTK_DROP_DOWN(Find(control)), static_cast<guint>(i));
        return true;
    }
    why = "the user list has no " + item;
    return false;
}

std::optional<std::string> TFormLogIn::TextOf(const std::string& control, std::string& why) const {
    // "caption" and "Panel1" are not in controls_ and are answered first: the window's title, and
    // whether the new-user view is on screen.
    if (control == "caption") return std::string(gtk_window_get_title(window_));
    if (control == "Panel1") return std::string(gtk_widget_is_drawable(panel1_) ? "shown" : "hidden");
    GtkWidget* widget = Find(control);
    if (GTK_IS_LABEL(widget)) return std::string(gtk_label_get_text(GTK_LABEL(widget)));
    if (GTK_IS_BUTTON(widget)) return std::string(gtk_button_get_label(GTK_BUTTON(widget)));
    if (GTK_IS_DROP_DOWN(widget)) {
        guint chosen = gtk_drop_down_get_selected(GTK_DROP_DOWN(widget));
        std::vector<std::string> names = core_.Users().Names();
        std::string text;
        // With nobody chosen the text is empty, which is an answer and not an error.
        if (chosen != GTK_INVALID_LIST_POSITION && chosen < names.size()) text = names[chosen];
        return text;
    }
    if (GTK_IS_ENTRY(widget)) {
        // A script is told why and gets no value, so a typed password does not get out through
        // TextOf.
        if (!gtk_entry_get_visibility(GTK_ENTRY(widget))) {
            why = control + " is a password field";
            return std::nullopt;
        }
        return EditText(widget);
    }
    why = "the log-in dialog has no control " + control;
    return std::nullopt;
}

}  // namespace qrv
