/*
 * Checks, on real files under a temporary folder, how a folder is judged to be a course, how
 * opened courses are remembered, and how one is offered or picked at start. The same data runs
 * through the tests: a folder that passes CourseProblem can be remembered in a SettingsStore, and
 * that list feeds both OfferedCourses and FindCourse. The program name passed along decides which
 * options file is looked for, so the fixtures write quorvane.xml. Each test has its own root and
 * settings files, so no state passes between them.
 */
#include "shell/course_choice.h"

#include "platform/settings_store.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace qrv {
namespace {

constexpr const char* kOptions =
    "<options><dir name=\"StartUp\"><var name=\"RegKey\" value=\"x\"/></dir></options>";

// A course folder with the files that make it one.
std::string MakeCourse(const test::TempFolder& root, const std::string& name) {
    root.Write(name + "/quorvane.xml", kOptions);
    root.Write(name + "/struct.kvt", "Урок 1\t1\n");
    return root.File(name);
}

TEST(CourseChoiceTest, AProblemNamesTheFolderAndWhatIsMissing) {
    test::TempFolder root;
    root.Write("no options/readme.txt", "x");
    root.Write("broken/quorvane.xml", "<options><dir name='a'>");
    root.Write("no structure/quorvane.xml", kOptions);
    root.Write(
        "own structure/quorvane.xml",
        "<options><dir name=\"StartUp\"><var name=\"StructFile\" value=\"menu.kvt\"/></dir></options>");
    // The default structure file is present here on purpose: since the options name menu.kvt,
    // struct.kvt must not make the folder pass.
    root.Write("own structure/struct.kvt", "x");
    struct {
        const char* folder;
        const char* expected;  // empty: a course
    } cases[] = {
        {"nowhere", "The folder {root}/nowhere does not exist."},
        {"no options", "The folder {root}/no options is not a course: it has no options file quorvane.xml."},
        {"broken",
         "The folder {root}/broken is not a course: its options file quorvane.xml cannot be read ("},
        {"no structure",
         "The folder {root}/no structure is not a course: it has no structure file struct.kvt."},
        {"own structure",
         "The folder {root}/own structure is not a course: it has no structure file menu.kvt."},
    };
    for (const auto& c : cases) {
        std::string expected = c.expected;
        // 6 is the length of {root}. The placeholder has to be in the row, as replace throws when
        // find returns npos.
        expected.replace(expected.find("{root}"), 6, root.Path());
        std::string problem = CourseProblem(root.File(c.folder), "quorvane");
        // Only the start is compared, so the "broken" row can stop at the opening bracket and
        // leave the parser's own reason open. substr copes with a shorter problem, which then
        // fails the comparison.
        EXPECT_EQ(problem.substr(0, expected.size()), expected) << c.folder;
    }
    for (const char* name : {"course", "Курс ~ #2 (копия)"})
        EXPECT_EQ(CourseProblem(MakeCourse(root, name), "quorvane"), "") << name;
    // The options file is named after the program.
    EXPECT_NE(CourseProblem(root.File("course"), "player"), "");
}

TEST(CourseChoiceTest, TheLastOpenedComesFirstOnceAndTheOldestGo) {
    test::TempFolder root;
    SettingsStore settings(root.File("config/settings.ini"));
    EXPECT_TRUE(RememberedCourses(settings).empty());
    // A false result means success. The folders don't exist on disk, so remembering a course does
    // not depend on its being there.
    for (int i = 1; i <= 10; ++i) ASSERT_FALSE(RememberCourse(settings, "/courses/" + std::to_string(i)));
    ASSERT_FALSE(RememberCourse(settings, "/courses/5"));
    // Eight are kept. After ten calls the list runs from 10 down to 3, with 1 and 2 dropped;
    // opening 5 again moves it to the front instead of adding a second entry.
    std::vector<std::string> expected = {"/courses/5", "/courses/10", "/courses/9", "/courses/8",
                                         "/courses/7", "/courses/6",  "/courses/4", "/courses/3"};
    EXPECT_EQ(RememberedCourses(settings), expected);
    // Read back from the file as the next run does; a folder that cannot
    // stand on a line of it is not kept.
    ASSERT_FALSE(RememberCourse(settings, "/courses/a\nCourse1=/etc"));
    // A second store on the same path sees only what reached the file. Had the line break been
    // written as it stood, the text after it would have read as a Course1 entry of its own.
    SettingsStore again(root.File("config/settings.ini"));
    EXPECT_EQ(RememberedCourses(again), expected);
    // The characters # and ; can start a comment in an ini file, so this path shows that they
    // survive the round trip.
    ASSERT_FALSE(RememberCourse(again, "/курсы/Курс ~ #2; копия"));
    EXPECT_EQ(RememberedCourses(SettingsStore(root.File("config/settings.ini"))).front(),
              "/курсы/Курс ~ #2; копия");
}

TEST(CourseChoiceTest, TheChooserOffersEachCourseOnceByItsTitle) {
    test::TempFolder root;
    const std::string demo = MakeCourse(root, "share/demo-course");
    root.Write("titled/quorvane.xml",
               "<?xml version=\"1.0\" encoding=\"utf-8\"?><options><dir name=\"Layout\">"
               "<var name=\"TopTitle\" value=\"Мой курс\"/></dir></options>");
    root.Write("titled/struct.kvt", "x\n");
    // A title in the course code page, as older courses write it.
    root.Write("old/quorvane.xml",
               std::string("<options><dir name=\"Layout\"><var name=\"TopTitle\" value=\"") +
                   "\xCA\xF3\xF0\xF1" + "\"/></dir></options>");
    const std::string untitled = MakeCourse(root, "Курс ~ #2");
    const std::vector<std::string> remembered = {root.File("titled"),
                                                 root.File("gone"),
                                                 root.File("old"),
                                                 root.File("titled/"),
                                                 root.File("share/../share/demo-course"),
                                                 untitled};
    // Six remembered folders give four offers: "gone" does not exist, and "titled/" is the first
    // entry again with a slash. The demo course is already in the list under another spelling, so
    // it is not added at the end.
    const std::vector<OfferedCourse> offered = OfferedCourses(remembered, demo, "quorvane");
    ASSERT_EQ(offered.size(), 4u);
    EXPECT_EQ(offered[0].folder, root.File("titled"));
    EXPECT_EQ(offered[0].title, "Мой курс");
    EXPECT_FALSE(offered[0].demo);
    // The four single-byte letters of the old options file come out as UTF-8.
    EXPECT_EQ(offered[1].title, "Курс");
    // The demo course played before stands where it was played, once.
    EXPECT_EQ(offered[2].folder, root.File("share/../share/demo-course"));
    EXPECT_TRUE(offered[2].demo);
    EXPECT_EQ(offered[3].title, "Курс ~ #2");
    // Never played: the demo course comes last; none at all without it.
    const std::vector<OfferedCourse> first = OfferedCourses({}, demo, "quorvane");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(first[0].demo);
    EXPECT_EQ(first[0].title, "demo-course");
    EXPECT_TRUE(OfferedCourses({}, root.File("no demo"), "quorvane").empty());
}

TEST(CourseChoiceTest, WhichCourseThePlayerTakes) {
    test::TempFolder root;
    const std::string beside = MakeCourse(root, "bin-with-course");
    const std::string last = MakeCourse(root, "last");
    // Makes bin exist as a folder that is not a course, so the rows using it get past the "beside
    // the program" step.
    root.Write("bin/quorvane", "");
    SettingsStore none(root.File("none/settings.ini"));
    SettingsStore remembered(root.File("remembered/settings.ini"));
    ASSERT_FALSE(RememberCourse(remembered, last));
    SettingsStore stale(root.File("stale/settings.ini"));
    ASSERT_FALSE(RememberCourse(stale, root.File("gone")));
    struct {
        const char* name;
        std::string commandLine;
        bool choose;
        std::string programFolder;
        // A reference, so the three stores above must outlive the table.
        const SettingsStore& settings;
        CourseFrom from;
        std::string folder;
    } cases[] = {
        {"given", root.File("x"), false, beside, remembered, CourseFrom::CommandLine, root.File("x")},
        {"given with --choose", root.File("x"), true, beside, remembered, CourseFrom::CommandLine,
         root.File("x")},
        {"--choose", "", true, beside, remembered, CourseFrom::Chooser, ""},
        {"beside the program", "", false, beside, remembered, CourseFrom::BesideProgram, beside},
        {"the last opened", "", false, root.File("bin"), remembered, CourseFrom::LastOpened, last},
        {"the last opened is gone", "", false, root.File("bin"), stale, CourseFrom::Chooser, ""},
        {"nothing known", "", false, root.File("bin"), none, CourseFrom::Chooser, ""},
    };
    // The rows fix the order of precedence: command line, --choose, a course beside the program,
    // the last opened, then the chooser. A folder given on the command line is returned even
    // though "x" was never created, while a remembered one that is gone leads to the chooser with
    // an empty folder.
    for (const auto& c : cases) {
        CourseChoice choice = FindCourse(c.commandLine, c.choose, c.programFolder, "quorvane", c.settings);
        EXPECT_EQ(choice.from, c.from) << c.name;
        EXPECT_EQ(choice.folder, c.folder) << c.name;
    }
}

}  // namespace
}  // namespace qrv
