// The course chooser, which greets the learner when the program knows no
// course to open: the courses opened last and the demo course installed
// with the program, each by its title, and one button for another folder
// (a folder chooser that takes only a course). A folder that is no course
// is named with what it lacks, and the chooser stays open.
#pragma once

#include "shell/course_choice.h"

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qrv {

class TFormCourseChooser {
public:
    // offered: the courses of the list, in its order; the first is the one
    // chosen when the chooser opens.
    TFormCourseChooser(std::string programName, std::vector<OfferedCourse> offered);
    ~TFormCourseChooser();
    TFormCourseChooser(const TFormCourseChooser&) = delete;
    TFormCourseChooser& operator=(const TFormCourseChooser&) = delete;

    // Shows the chooser and returns at once; finished(folder) follows the
    // choice of a course, finished("") the cancel button, Escape or the
    // close box.
    void Show(GtkApplication* application, std::function<void(const std::string&)> finished);
    bool Showing() const;
    GtkWindow* Window() const { return window_; }

    // What a drive script does: the folder the chooser has chosen now (the
    // course chosen in the list; in the folder chooser its selection, else
    // the folder it shows; empty while it has none), a folder chosen as a
    // click would (a course of the list, else in the folder chooser), the
    // button that opens it, the close box.
    std::string Chosen() const;
    void Select(const std::string& folder);
    void Open();
    void Close();
    // The controls a real click may go to: "course1", "course2", ... (the
    // list's rows), "other", "back", "open", "cancel"; nullptr when the
    // chooser shows none of that name.
    GtkWidget* Control(const std::string& name) const;
    std::string ControlNames() const;
    // "courses": the titles of the list, joined by " | "; "caption": the
    // window's; "page": "courses" or "folder".
    std::optional<std::string> TextOf(const std::string& name, std::string& error) const;

private:
    GtkWidget* BuildCourseList();
    GtkWidget* BuildFolderPage();
    void ShowFolderPage(bool shown);
    bool FolderPageShown() const;
    // The course of a row, opened when it is one.
    void OpenCourse(size_t index);
    // A folder that is a course ends the chooser; otherwise the user learns why.
    void TakeFolder(const std::string& folder);
    // folder: the chosen one, or empty when the chooser was cancelled.
    void Finish(const std::string& folder);

    std::string programName_;
    std::vector<OfferedCourse> offered_;
    GtkWindow* window_ = nullptr;
    GtkWidget* stack_ = nullptr;
    GtkWidget* list_ = nullptr;
    std::vector<GtkWidget*> rows_;
    GtkWidget* other_ = nullptr;
    GtkWidget* cancel_ = nullptr;
    GtkWidget* back_ = nullptr;
    GtkWidget* open_ = nullptr;
    GtkFileChooser* chooser_ = nullptr;
    std::function<void(const std::string&)> finished_;
};

}  // namespace qrv
