// The course chooser: a folder chooser that takes only a course. It offers
// the demo course installed with the program and the courses opened last; a
// folder that is no course is named with what it lacks, and the chooser
// stays open.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace qrv {

class TFormCourseChooser {
public:
    // offered: folders for the chooser's side bar (the missing are left
    // out); the first that exists is the one chosen when the chooser opens.
    TFormCourseChooser(std::string programName, const std::vector<std::string>& offered);
    ~TFormCourseChooser();
    TFormCourseChooser(const TFormCourseChooser&) = delete;
    TFormCourseChooser& operator=(const TFormCourseChooser&) = delete;

    // Shows the chooser and returns at once; finished(folder) follows the
    // choice of a course, finished("") the cancel button or the close box.
    void Show(GtkApplication* application, std::function<void(const std::string&)> finished);
    bool Showing() const;
    GtkWindow* Window() const { return window_; }

    // What a drive script does: the folder the chooser has chosen now (its
    // selection, else the folder it shows; empty while it has none), a
    // folder chosen as a click would, the Open button, the close box.
    std::string Chosen() const;
    void Select(const std::string& folder);
    void Open();
    void Close();

private:
    // folder: the chosen one, or empty when the chooser was cancelled.
    void Finish(const std::string& folder);

    std::string programName_;
    GtkWindow* window_ = nullptr;
    GtkFileChooser* chooser_ = nullptr;
    std::function<void(const std::string&)> finished_;
};

}  // namespace qrv
