// Which course the program plays, and the courses it remembers: the command
// line's folder; else the course beside the program file; else the course
// opened last, while it is still one; else the user chooses.
#pragma once

#include <string>
#include <system_error>
#include <vector>

namespace qrv {

class SettingsStore;

// What keeps the folder from being a course, in the user's language and
// naming what is missing; empty when it is one. A course holds its options
// file (programName + ".xml"), well-formed, and the structure file that the
// options name.
std::string CourseProblem(const std::string& folder, const std::string& programName);

// The courses opened last, the last first, as the settings keep them
// (section "Courses", "Course1" ... "Course8").
constexpr size_t kRememberedCourses = 8;
std::vector<std::string> RememberedCourses(const SettingsStore& settings);
// Puts the folder first; it is kept once, the oldest go.
std::error_code RememberCourse(SettingsStore& settings, const std::string& folder);

// A course as the chooser shows it.
struct OfferedCourse {
    std::string folder;
    std::string title;  // the window's caption its options give, in UTF-8; else the folder's name
    bool demo = false;  // the demo course installed with the program
};
// The courses opened last, the last first, then the demo course unless it
// is one of them: each once (folders that are one by their real path), the
// folders that are gone left out.
std::vector<OfferedCourse> OfferedCourses(const std::vector<std::string>& remembered,
                                          const std::string& demoFolder, const std::string& programName);

enum class CourseFrom { CommandLine, BesideProgram, LastOpened, Chooser };

struct CourseChoice {
    CourseFrom from = CourseFrom::Chooser;
    std::string folder;  // empty with Chooser
};

// choose: the user asked for the chooser (--choose).
CourseChoice FindCourse(const std::string& commandLineFolder, bool choose, const std::string& programFolder,
                        const std::string& programName, const SettingsStore& settings);

}  // namespace qrv
