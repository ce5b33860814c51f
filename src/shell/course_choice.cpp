/*
 * Picks the course folder to open, checks and titles folders, and keeps the list of courses opened
 * last in the settings. FindCourse takes that list from RememberedCourses and tests its newest
 * entry with CourseProblem; RememberCourse edits the same list and writes it back. Options files
 * are loaded into stores that live for one call, and the settings come from the caller.
 */
#include "shell/course_choice.h"

#include "platform/code_page.h"
#include "platform/confined_folders.h"
#include "platform/paths.h"
#include "platform/settings_store.h"
#include "platform/translation.h"
#include "platform/xml_file.h"
#include "shell/phon_var.h"
#include "shell/text_utils.h"

#include <pugixml.hpp>

#include <algorithm>

namespace qrv {

namespace {

constexpr const char* kSection = "Courses";

// The index counts from 0, the keys from 1: 0 gives "Course1", 7 gives "Course8".
std::string KeyOf(size_t index) {
    return "Course" + std::to_string(index + 1);
}

// The structure file the options name, or the default when they name none
// or cannot say.
std::string StructureFileOf(const std::string& folder, const std::string& programName,
                            std::unique_ptr<pugi::xml_document> document) {
    TPhonVar options;
    options.SetInstallation(folder, programName);
    options.SetDocument(std::move(document));
    TOptions defaults;
    try {
        return options.ProgramPath(options.ReadText("/StartUp/StructFile", defaults.StructFile));
    } catch (const EOptionError&) {
        // The default goes through ProgramPath too, so CourseProblem gets a path to test even when
        // the option cannot be read.
        return options.ProgramPath(defaults.StructFile);
    }
}

// The title the course's window shows; its folder's name when the options
// give none or cannot be read.
std::string CourseTitle(const std::string& folder, const std::string& programName) {
    // "/courses/french/" loses its last slash so that "french" can serve as the name; a lone "/"
    // is kept.
    std::string trimmed = folder;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const std::string name = FileNameOfPath(trimmed);
    auto document = std::make_unique<pugi::xml_document>();
    if (!LoadXmlFile(*document, IncludeBackslash(folder) + programName + ".xml")) return TextInUtf8(name);
    TPhonVar options;
    options.SetInstallation(folder, programName);
    options.SetDocument(std::move(document));
    // Stays empty when the read throws, so an unreadable title and a blank one both end in the
    // folder's name.
    std::string title;
    try {
        title = Trim(options.ReadText("/Layout/TopTitle", ""));
    } catch (const EOptionError&) {
    }
    return TextInUtf8(title.empty() ? name : title);
}

}  // namespace

std::vector<OfferedCourse> OfferedCourses(const std::vector<std::string>& remembered,
                                          const std::string& demoFolder, const std::string& programName) {
    std::vector<OfferedCourse> offered;
    std::vector<std::string> seen;  // real paths
    // seen[i] is the real path of offered[i], so the two lists must grow together.
    auto offer = [&](const std::string& folder, bool demo) {
        if (folder.empty() || !DirectoryExists(folder)) return;
        const std::string real = RealPathOf(folder);
        for (size_t i = 0; i < seen.size(); ++i) {
            if (seen[i] != real) continue;
            // A repeat only passes on its demo mark: a remembered folder that is also the demo
            // keeps its place and spelling.
            offered[i].demo = offered[i].demo || demo;
            return;
        }
        seen.push_back(real);
        offered.push_back({folder, CourseTitle(folder, programName), demo});
    };
    for (const std::string& folder : remembered) offer(folder, false);
    offer(demoFolder, true);
    return offered;
}

std::string CourseProblem(const std::string& folder, const std::string& programName) {
    const std::string shown = TextInUtf8(folder);
    if (!DirectoryExists(folder)) return Fill(_("The folder {1} does not exist."), {shown});
    const std::string optionsName = programName + ".xml";
    const std::string optionsFile = IncludeBackslash(folder) + optionsName;
    if (!FileExists(optionsFile))
        return Fill(_("The folder {1} is not a course: it has no options file {2}."), {shown, optionsName});
    auto document = std::make_unique<pugi::xml_document>();
    pugi::xml_parse_result parsed = LoadXmlFile(*document, optionsFile);
    if (!parsed)
        return Fill(_("The folder {1} is not a course: its options file {2} cannot be read ({3})."),
                    {shown, optionsName, parsed.description()});
    const std::string structure = StructureFileOf(folder, programName, std::move(document));
    if (!FileExists(structure))
        return Fill(_("The folder {1} is not a course: it has no structure file {2}."),
                    {shown, TextInUtf8(FileNameOfPath(structure))});
    return {};
}

std::vector<std::string> RememberedCourses(const SettingsStore& settings) {
    std::vector<std::string> courses;
    for (size_t i = 0; i < kRememberedCourses; ++i) {
        // An empty slot does not end the list: "/a", "", "/a", "/b" reads as "/a", "/b".
        std::string folder = settings.ReadText(kSection, KeyOf(i), "");
        if (!folder.empty() && std::find(courses.begin(), courses.end(), folder) == courses.end())
            courses.push_back(folder);
    }
    return courses;
}

std::error_code RememberCourse(SettingsStore& settings, const std::string& folder) {
    // A line of the settings file cannot hold a line break.
    if (folder.empty() || folder.find_first_of("\r\n") != std::string::npos) return {};
    std::vector<std::string> courses = RememberedCourses(settings);
    // Erasing before inserting moves a known folder to the front: a, b, c with c reopened becomes
    // c, a, b. A ninth folder pushes out the last.
    courses.erase(std::remove(courses.begin(), courses.end(), folder), courses.end());
    courses.insert(courses.begin(), folder);
    courses.resize(std::min(courses.size(), kRememberedCourses));
    // Goes over all eight slots so that those past the end of the list are blanked; slots that
    // already hold their value are not written again.
    for (size_t i = 0; i < kRememberedCourses; ++i) {
        const std::string value = i < courses.size() ? courses[i] : std::string();
        if (settings.ReadText(kSection, KeyOf(i), "") == value) continue;
        if (std::error_code error = settings.WriteText(kSection, KeyOf(i), value)) return error;
    }
    return {};
}

CourseChoice FindCourse(const std::string& commandLineFolder, bool choose, const std::string& programFolder,
                        const std::string& programName, const SettingsStore& settings) {
    // Made absolute because a relative path would point elsewhere once the working folder changes.
    // The folder is not checked here.
    if (!commandLineFolder.empty()) return {CourseFrom::CommandLine, AbsolutePath(commandLineFolder)};
    if (choose) return {};
    if (FileExists(IncludeBackslash(programFolder) + programName + ".xml"))
        return {CourseFrom::BesideProgram, programFolder};
    // Only the newest entry is tried; when it is no longer a course, the older ones are passed
    // over and the user chooses.
    std::vector<std::string> remembered = RememberedCourses(settings);
    if (!remembered.empty() && CourseProblem(remembered.front(), programName).empty())
        return {CourseFrom::LastOpened, remembered.front()};
    return {};
}

}  // namespace qrv
