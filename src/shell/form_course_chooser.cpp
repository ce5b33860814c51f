#include "shell/form_course_chooser.h"

#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/translation.h"
#include "shell/course_choice.h"

// GtkFileDialog came with GTK 4.10; the chooser widget is what 4.8 has. It
// stands in a window of its own, so that the title shows without a window
// manager's frame and no dialog goes up without a parent.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace qrv {

namespace {

std::string PathOf(GFile* file) {
    if (!file) return {};
    char* path = g_file_get_path(file);
    std::string result = path ? path : "";
    g_free(path);
    g_object_unref(file);
    return result;
}

GtkWidget* Button(const char* label, void (*clicked)(GtkButton*, gpointer), gpointer self) {
    GtkWidget* button = gtk_button_new_with_mnemonic(label);
    g_signal_connect(button, "clicked", G_CALLBACK(clicked), self);
    return button;
}

}  // namespace

TFormCourseChooser::TFormCourseChooser(std::string programName, const std::vector<std::string>& offered)
    : programName_(std::move(programName)) {
    window_ = GTK_WINDOW(gtk_window_new());
    g_object_ref_sink(window_);
    gtk_window_set_title(window_, _("Choose the course folder"));
    gtk_window_set_default_size(window_, 820, 580);
    // The close box cancels; the window stays for its owner to free.
    gtk_window_set_hide_on_close(window_, TRUE);
    g_signal_connect(window_, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer self) -> gboolean {
                         static_cast<TFormCourseChooser*>(self)->Finish("");
                         return FALSE;
                     }),
                     this);

    GtkWidget* header = gtk_header_bar_new();
    gtk_header_bar_set_show_title_buttons(GTK_HEADER_BAR(header), FALSE);
    GtkWidget* cancel = Button(_("_Cancel"), [](GtkButton*, gpointer self) {
        static_cast<TFormCourseChooser*>(self)->Close();
    }, this);
    GtkWidget* open = Button(_("_Open"), [](GtkButton*, gpointer self) {
        static_cast<TFormCourseChooser*>(self)->Open();
    }, this);
    gtk_widget_add_css_class(open, "suggested-action");
    gtk_header_bar_pack_start(GTK_HEADER_BAR(header), cancel);
    gtk_header_bar_pack_end(GTK_HEADER_BAR(header), open);
    gtk_window_set_titlebar(window_, header);

    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* widget = gtk_file_chooser_widget_new(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    chooser_ = GTK_FILE_CHOOSER(widget);
    gtk_widget_set_vexpand(widget, TRUE);
    gtk_box_append(GTK_BOX(column), widget);
    const std::string hint = Fill(_("A course folder holds the course's options file {1}."), {programName_ + ".xml"});
    GtkWidget* label = gtk_label_new(hint.c_str());
    gtk_widget_set_margin_top(label, 6);
    gtk_widget_set_margin_bottom(label, 6);
    gtk_box_append(GTK_BOX(column), label);
    gtk_window_set_child(window_, column);
    gtk_window_set_default_widget(window_, open);

    // The first course offered is opened, not selected in its parent: a
    // selection lands only when the parent's listing has loaded, and Open
    // pressed before that would take the parent.
    bool selected = false;
    for (const std::string& folder : offered) {
        if (!DirectoryExists(folder)) continue;
        GFile* file = g_file_new_for_path(folder.c_str());
        gtk_file_chooser_add_shortcut_folder(chooser_, file, nullptr);
        if (!selected) selected = gtk_file_chooser_set_current_folder(chooser_, file, nullptr);
        g_object_unref(file);
    }
    if (!selected) {
        GFile* home = g_file_new_for_path(HomeFolder().c_str());
        gtk_file_chooser_set_current_folder(chooser_, home, nullptr);
        g_object_unref(home);
    }
}

TFormCourseChooser::~TFormCourseChooser() {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_window_destroy(window_);
    g_object_unref(window_);
}

void TFormCourseChooser::Show(GtkApplication* application, std::function<void(const std::string&)> finished) {
    finished_ = std::move(finished);
    gtk_window_set_application(window_, application);
    gtk_window_present(window_);
}

bool TFormCourseChooser::Showing() const {
    return gtk_widget_get_visible(GTK_WIDGET(window_));
}

std::string TFormCourseChooser::Chosen() const {
    std::string chosen = PathOf(gtk_file_chooser_get_file(chooser_));
    return chosen.empty() ? PathOf(gtk_file_chooser_get_current_folder(chooser_)) : chosen;
}

// Into the folder, as a double click goes, for the reason above.
void TFormCourseChooser::Select(const std::string& folder) {
    GFile* file = g_file_new_for_path(folder.c_str());
    gtk_file_chooser_set_current_folder(chooser_, file, nullptr);
    g_object_unref(file);
}

// A folder that is no course is named with what it lacks, and the chooser
// stays open for the next try.
void TFormCourseChooser::Open() {
    const std::string folder = Chosen();
    std::string problem = folder.empty() ? std::string(_("Choose the course folder")) : CourseProblem(folder, programName_);
    if (!problem.empty()) {
        Boxes().Show({problem, _("Not a course"), BoxKind::Warning, BoxButtons::Ok});
        return;
    }
    gtk_widget_set_visible(GTK_WIDGET(window_), FALSE);
    Finish(folder);
}

void TFormCourseChooser::Close() {
    gtk_window_close(window_);
}

void TFormCourseChooser::Finish(const std::string& folder) {
    if (!finished_) return;
    gtk_window_set_application(window_, nullptr);
    auto finished = std::move(finished_);
    finished_ = nullptr;
    finished(folder);
}

}  // namespace qrv

G_GNUC_END_IGNORE_DEPRECATIONS
