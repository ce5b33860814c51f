/*
 * Shows a window in which the learner picks a course from a list or opens another folder, and
 * hands the folder to the function given to Show. Both pages stand in one stack, and
 * ShowFolderPage switches between them. A choice from either page goes through TakeFolder, which
 * checks it, hides the window and calls Finish; Cancel, Escape on the list and the close box reach
 * Finish through the close request, with an empty folder. The list's rows, rows_ and offered_
 * share one order, so an index into one serves for the others.
 */
#include "shell/form_course_chooser.h"

#include "platform/confined_folders.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/translation.h"

// GtkFileDialog came with GTK 4.10; the chooser widget is what 4.8 has. It
// stands in the chooser's own window, so that no dialog goes up without a
// parent or a window manager's frame.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace qrv {

namespace {

// The names of the stack's pages, which TextOf also gives out as the answer to "page".
constexpr const char* kCoursesPage = "courses";
constexpr const char* kFolderPage = "folder";

// Takes over the caller's reference to file and drops it, which suits the file chooser's getters,
// as they hand one over. A null file, or one without a local path, gives an empty string.
std::string PathOf(GFile* file) {
    if (!file) return {};
    char* path = g_file_get_path(file);
    std::string result = path ? path : "";
    g_free(path);
    g_object_unref(file);
    return result;
}

// self comes back to clicked as its last argument. An underscore in label marks the access key.
GtkWidget* Button(const char* label, void (*clicked)(GtkButton*, gpointer), gpointer self) {
    GtkWidget* button = gtk_button_new_with_mnemonic(label);
    g_signal_connect(button, "clicked", G_CALLBACK(clicked), self);
    return button;
}

GtkWidget* Label(const std::string& text, const char* cssClass) {
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    if (cssClass) gtk_widget_add_css_class(label, cssClass);
    return label;
}

// A folder as the learner knows it: his home folder as "~".
std::string ShownFolder(const std::string& folder) {
    std::string home = HomeFolder();
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    // The character after the home folder has to be a "/" or the end, else a neighbour would
    // match: with home "/home/u", "/home/u/x" becomes "~/x" but "/home/u2" stays as it is. A home
    // of "/" shortens nothing.
    if (home.size() > 1 && folder.compare(0, home.size(), home) == 0 &&
        (folder.size() == home.size() || folder[home.size()] == '/'))
        return "~" + folder.substr(home.size());
    return folder;
}

}  // namespace

TFormCourseChooser::TFormCourseChooser(std::string programName, std::vector<OfferedCourse> offered)
    : programName_(std::move(programName)), offered_(std::move(offered)) {
    window_ = GTK_WINDOW(gtk_window_new());
    // A reference of our own beside GTK's, so that window_ stays valid until the destructor gives
    // it back.
    g_object_ref_sink(window_);
    gtk_window_set_title(window_, _("Choose a course"));
    gtk_window_set_default_size(window_, 720, 520);
    // The close box cancels; the window stays for its owner to free.
    gtk_window_set_hide_on_close(window_, TRUE);
    // FALSE lets GTK go on to its own handling, which hides the window. When a folder has already
    // been handed over, Finish has no function left to call, so no cancel follows it.
    g_signal_connect(window_, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer self) -> gboolean {
                         static_cast<TFormCourseChooser*>(self)->Finish("");
                         return FALSE;
                     }),
                     this);
    // Escape leaves the folder chooser for the list, and the list cancels.
    GtkEventController* keys = gtk_event_controller_key_new();
    // The controller sits on the window and works in the default bubble phase, so a focused widget
    // that uses Escape itself gets it first.
    g_signal_connect(
        keys, "key-pressed",
        G_CALLBACK(+[](GtkEventControllerKey*, guint key, guint, GdkModifierType, gpointer self) -> gboolean {
            if (key != GDK_KEY_Escape) return FALSE;
            auto* chooser = static_cast<TFormCourseChooser*>(self);
            if (chooser->FolderPageShown())
                chooser->ShowFolderPage(false);
            else
                chooser->Close();
            return TRUE;
        }),
        this);
    gtk_widget_add_controller(GTK_WIDGET(window_), keys);

    GtkWidget* header = gtk_header_bar_new();
    gtk_header_bar_set_show_title_buttons(GTK_HEADER_BAR(header), FALSE);
    cancel_ = Button(
        _("_Cancel"), [](GtkButton*, gpointer self) { static_cast<TFormCourseChooser*>(self)->Close(); },
        this);
    back_ = Button(
        _("_Back"),
        [](GtkButton*, gpointer self) { static_cast<TFormCourseChooser*>(self)->ShowFolderPage(false); },
        this);
    open_ = Button(
        _("_Open"), [](GtkButton*, gpointer self) { static_cast<TFormCourseChooser*>(self)->Open(); }, this);
    gtk_widget_add_css_class(open_, "suggested-action");
    gtk_header_bar_pack_start(GTK_HEADER_BAR(header), cancel_);
    gtk_header_bar_pack_start(GTK_HEADER_BAR(header), back_);
    gtk_header_bar_pack_end(GTK_HEADER_BAR(header), open_);
    gtk_window_set_titlebar(window_, header);

    stack_ = gtk_stack_new();
    gtk_stack_add_named(GTK_STACK(stack_), BuildCourseList(), kCoursesPage);
    gtk_stack_add_named(GTK_STACK(stack_), BuildFolderPage(), kFolderPage);
    gtk_window_set_child(window_, stack_);
    // Comes last, as it needs the stack with both pages, the header's buttons and the rows of the
    // list.
    ShowFolderPage(false);
}

GtkWidget* TFormCourseChooser::BuildCourseList() {
    GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    for (auto side : {&gtk_widget_set_margin_start, &gtk_widget_set_margin_end, &gtk_widget_set_margin_top,
                      &gtk_widget_set_margin_bottom})
        side(page, 24);
    gtk_box_append(GTK_BOX(page), Label(_("Welcome!"), "title-1"));
    gtk_box_append(
        GTK_BOX(page),
        Label(offered_.empty() ? _("No course is known yet: open the folder of a course.")
                               : _("Choose a course to learn with. Your work in each course is kept."),
              nullptr));
    list_ = gtk_list_box_new();
    gtk_list_box_set_selection_mode(GTK_LIST_BOX(list_), GTK_SELECTION_SINGLE);
    gtk_widget_add_css_class(list_, "rich-list");
    for (const OfferedCourse& course : offered_) {
        GtkWidget* entry = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
        gtk_box_append(GTK_BOX(entry), Label(course.title, "heading"));
        const std::string where = course.demo ? Fill(_("Demo course, {1}"), {ShownFolder(course.folder)})
                                              : ShownFolder(course.folder);
        GtkWidget* folder = Label(where, "dim-label");
        // One line, cut in the middle when too long, keeps both ends of the path in sight; the
        // row's tooltip has it in full.
        gtk_label_set_wrap(GTK_LABEL(folder), FALSE);
        gtk_label_set_ellipsize(GTK_LABEL(folder), PANGO_ELLIPSIZE_MIDDLE);
        gtk_box_append(GTK_BOX(entry), folder);
        gtk_list_box_append(GTK_LIST_BOX(list_), entry);
        // The list box wraps entry in a row of its own, which has to be fetched back. rows_ has
        // not grown yet, so its size is the index of the row just appended: 0 for the first
        // course.
        GtkWidget* row =
            GTK_WIDGET(gtk_list_box_get_row_at_index(GTK_LIST_BOX(list_), static_cast<int>(rows_.size())));
        gtk_widget_set_tooltip_text(row, course.folder.c_str());
        rows_.push_back(row);
    }
    // A list box activates a row on a single click by default, so one click opens the course;
    // Enter on the focused row does the same.
    g_signal_connect(list_, "row-activated", G_CALLBACK(+[](GtkListBox*, GtkListBoxRow* row, gpointer self) {
                         static_cast<TFormCourseChooser*>(self)->OpenCourse(
                             static_cast<size_t>(gtk_list_box_row_get_index(row)));
                     }),
                     this);
    // Selecting does not activate: this gives Chosen and Open a course to start from and opens
    // nothing.
    if (!rows_.empty()) gtk_list_box_select_row(GTK_LIST_BOX(list_), GTK_LIST_BOX_ROW(rows_.front()));
    GtkWidget* scrolled = gtk_scrolled_window_new();
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), list_);
    gtk_widget_set_vexpand(scrolled, TRUE);
    // Without courses the empty list is hidden, and the page is left with its texts and the button
    // for another folder.
    gtk_widget_set_visible(scrolled, !rows_.empty());
    gtk_box_append(GTK_BOX(page), scrolled);
    other_ = Button(
        _("Open _another folder…"),
        [](GtkButton*, gpointer self) { static_cast<TFormCourseChooser*>(self)->ShowFolderPage(true); },
        this);
    gtk_widget_set_halign(other_, GTK_ALIGN_START);
    gtk_box_append(GTK_BOX(page), other_);
    return page;
}

GtkWidget* TFormCourseChooser::BuildFolderPage() {
    GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* widget = gtk_file_chooser_widget_new(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    chooser_ = GTK_FILE_CHOOSER(widget);
    gtk_widget_set_vexpand(widget, TRUE);
    gtk_box_append(GTK_BOX(page), widget);
    const std::string hint =
        Fill(_("A course folder holds the course's options file {1}."), {programName_ + ".xml"});
    GtkWidget* label = gtk_label_new(hint.c_str());
    gtk_widget_set_margin_top(label, 6);
    gtk_widget_set_margin_bottom(label, 6);
    gtk_box_append(GTK_BOX(page), label);
    // The chooser starts in the home folder. A failure is passed over, as no error is asked for.
    GFile* home = g_file_new_for_path(HomeFolder().c_str());
    gtk_file_chooser_set_current_folder(chooser_, home, nullptr);
    g_object_unref(home);
    return page;
}

TFormCourseChooser::~TFormCourseChooser() {
    // First, so that nothing the window emits while it is destroyed calls back into this object.
    // The function given to Show is not called from here; an owner that frees an open chooser gets
    // no answer.
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_window_destroy(window_);
    g_object_unref(window_);
}

void TFormCourseChooser::Show(GtkApplication* application, std::function<void(const std::string&)> finished) {
    // Called at most once, with the folder or with an empty string for a cancel. A second Show
    // before that replaces the function, and the first one gets no call.
    finished_ = std::move(finished);
    gtk_window_set_application(window_, application);
    gtk_window_present(window_);
    if (!FolderPageShown() && !rows_.empty()) gtk_widget_grab_focus(rows_.front());
}

bool TFormCourseChooser::Showing() const {
    return gtk_widget_get_visible(GTK_WIDGET(window_));
}

// Title, buttons and default widget change together with the page, so pages are to be switched
// through here and not on the stack itself.
void TFormCourseChooser::ShowFolderPage(bool shown) {
    gtk_stack_set_visible_child_name(GTK_STACK(stack_), shown ? kFolderPage : kCoursesPage);
    gtk_window_set_title(window_, shown ? _("Choose the course folder") : _("Choose a course"));
    gtk_widget_set_visible(back_, shown);
    gtk_widget_set_visible(open_, shown);
    // With Open as the default widget Enter can press it; on the list there is none, and Enter is
    // left to the focused row.
    gtk_window_set_default_widget(window_, shown ? open_ : nullptr);
    if (!shown && !rows_.empty()) {
        GtkListBoxRow* selected = gtk_list_box_get_selected_row(GTK_LIST_BOX(list_));
        gtk_widget_grab_focus(selected ? GTK_WIDGET(selected) : rows_.front());
    }
}

bool TFormCourseChooser::FolderPageShown() const {
    const char* name = gtk_stack_get_visible_child_name(GTK_STACK(stack_));
    // The stack itself is asked, so there is no flag to keep in step. No visible page counts as
    // the list.
    return name && std::string(name) == kFolderPage;
}

std::string TFormCourseChooser::Chosen() const {
    if (!FolderPageShown()) {
        GtkListBoxRow* row = gtk_list_box_get_selected_row(GTK_LIST_BOX(list_));
        return row ? offered_[static_cast<size_t>(gtk_list_box_row_get_index(row))].folder : std::string();
    }
    // What is selected in the chooser comes first; with nothing selected, the folder it is showing
    // is the choice.
    std::string chosen = PathOf(gtk_file_chooser_get_file(chooser_));
    return chosen.empty() ? PathOf(gtk_file_chooser_get_current_folder(chooser_)) : chosen;
}

// A course of the list is chosen there; any other folder in the folder
// chooser, opened as a double click goes (a selection lands only when the
// parent's listing has loaded, and Open pressed before it would take the
// parent).
void TFormCourseChooser::Select(const std::string& folder) {
    // Both sides go through RealPathOf, so that the comparison does not hang on how the folder was
    // written.
    const std::string real = RealPathOf(folder);
    for (size_t i = 0; i < offered_.size(); ++i) {
        if (RealPathOf(offered_[i].folder) != real) continue;
        ShowFolderPage(false);
        gtk_list_box_select_row(GTK_LIST_BOX(list_), GTK_LIST_BOX_ROW(rows_[i]));
        return;
    }
    ShowFolderPage(true);
    GFile* file = g_file_new_for_path(folder.c_str());
    gtk_file_chooser_set_current_folder(chooser_, file, nullptr);
    g_object_unref(file);
}

// The header's button is visible on the folder page alone; what follows the first branch serves a
// call made while the list is up, and without a selected row leads to the folder page.
void TFormCourseChooser::Open() {
    if (FolderPageShown()) {
        TakeFolder(Chosen());
        return;
    }
    GtkListBoxRow* row = gtk_list_box_get_selected_row(GTK_LIST_BOX(list_));
    if (row)
        OpenCourse(static_cast<size_t>(gtk_list_box_row_get_index(row)));
    else
        ShowFolderPage(true);
}

void TFormCourseChooser::OpenCourse(size_t index) {
    // The check also catches a row that is in no list: its index of -1 turns into the largest
    // size_t and is refused.
    if (index < offered_.size()) TakeFolder(offered_[index].folder);
}

// The gate for both pages: a folder with a problem brings up a warning, and the window stays open
// with its function still waiting, so the learner can choose again.
void TFormCourseChooser::TakeFolder(const std::string& folder) {
    std::string problem =
        folder.empty() ? std::string(_("Choose the course folder")) : CourseProblem(folder, programName_);
    if (!problem.empty()) {
        Boxes().Show({problem, _("Not a course"), BoxKind::Warning, BoxButtons::Ok});
        return;
    }
    // Hidden directly and not through Close, whose close request would call Finish with an empty
    // folder first and report a cancel in place of the choice.
    gtk_widget_set_visible(GTK_WIDGET(window_), FALSE);
    Finish(folder);
}

void TFormCourseChooser::Close() {
    // Sends the same close request as the close box, so that cancelling has one path, through the
    // handler set in the constructor.
    gtk_window_close(window_);
}

// Null for an unknown name and also for a control that is not on screen now, such as "back" while
// the list is up. The widget stays the chooser's own.
GtkWidget* TFormCourseChooser::Control(const std::string& name) const {
    GtkWidget* control = nullptr;
    if (name == "other") control = other_;
    if (name == "back") control = back_;
    if (name == "open") control = open_;
    if (name == "cancel") control = cancel_;
    if (name.rfind("course", 0) == 0 && name.size() > 6) {
        // Numbers count from 1: "course2" is rows_[1]. A tail that is no number reads as 0 and
        // finds nothing, as does a number past the last row.
        const size_t number = std::strtoul(name.c_str() + 6, nullptr, 10);
        if (number >= 1 && number <= rows_.size()) control = rows_[number - 1];
    }
    return control && gtk_widget_is_drawable(control) ? control : nullptr;
}

// For two courses: "course1, course2, other, back, open, cancel; ...". Controls that are hidden at
// the moment are listed too.
std::string TFormCourseChooser::ControlNames() const {
    std::string names;
    for (size_t i = 1; i <= rows_.size(); ++i) names += "course" + std::to_string(i) + ", ";
    return names + "other, back, open, cancel; as the chooser shows them";
}

// error is written for an unknown name alone and otherwise left as it was. An empty list of
// courses gives an empty text, which is not an error.
std::optional<std::string> TFormCourseChooser::TextOf(const std::string& name, std::string& error) const {
    if (name == "caption") return std::string(gtk_window_get_title(window_));
    if (name == "page") return std::string(FolderPageShown() ? kFolderPage : kCoursesPage);
    if (name == "courses") {
        std::string titles;
        for (const OfferedCourse& course : offered_) titles += (titles.empty() ? "" : " | ") + course.title;
        return titles;
    }
    error = "the course chooser has no text called " + name + " (courses, caption, page)";
    return std::nullopt;
}

void TFormCourseChooser::Finish(const std::string& folder) {
    if (!finished_) return;
    // An application keeps running while it has windows, and a hidden one counts; taken out here,
    // the chooser no longer holds it.
    gtk_window_set_application(window_, nullptr);
    // Moved out and cleared before the call, so that a Finish reached from inside the function
    // finds nothing to call. The explicit clearing is needed because a moved-from std::function
    // need not be empty. No member is touched after the call.
    auto finished = std::move(finished_);
    finished_ = nullptr;
    finished(folder);
}

}  // namespace qrv

G_GNUC_END_IGNORE_DEPRECATIONS
