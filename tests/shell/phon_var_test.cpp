// The store's paths, picture guard and text helpers.
#include "shell/phon_var.h"
#include "platform/settings_store.h"
#include "platform/xml_file.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qrv {
namespace {

// Checks how the store builds paths, switches inline pictures on for a run, picks the learner's
// name and converts small texts. Most path tests set option fields directly on a new store and ask
// for a path; one reads a real options file to follow the state folder from plan to creation. The
// picture tests call the check and then the restore on the same store, because the second depends
// on what the first found. The text helpers are static and share nothing.
TEST(PathsTest, UserPathWithAndWithoutLogIn) {
    TPhonVar store;
    store.options.TempDir = "/var/state/quorvane";
    EXPECT_EQ(store.UserPath("stat.ini", false), "/var/state/quorvane/stat.ini");
    // A user name alone changes nothing. The user's own folder is added only when log-in is on, a
    // name is set and the second argument is false; the lines below switch these one at a time.
    store.CurrentUser = "A";
    EXPECT_EQ(store.UserPath("stat.ini", false), "/var/state/quorvane/stat.ini");  // log-in off
    store.options.UseLogIn = true;
    EXPECT_EQ(store.UserPath("stat.ini", false), "/var/state/quorvane/A/stat.ini");
    EXPECT_EQ(store.UserPath("stat.ini", true), "/var/state/quorvane/stat.ini");
    // With log-in on but nobody logged in, the path falls back to the common folder and does not
    // get an empty folder name in the middle.
    store.CurrentUser.clear();
    EXPECT_EQ(store.UserPath("Users.dat", false), "/var/state/quorvane/Users.dat");
}

// A relative folder is resolved when the path is asked for, not when the option is set: the same
// store answers with the first folder, then with the second after the change of directory.
TEST(PathsTest, RelativeFoldersFollowTheCurrentDirectory) {
    test::TempFolder one, two;
    TPhonVar store;
    store.options.TempDir = "tmp";
    // Blanks around a folder name are dropped, so this gives "/Text/" in the path.
    store.options.TextDir = "  Text ";
    char cwd[4096];
    std::string before = ::getcwd(cwd, sizeof cwd);
    ASSERT_EQ(::chdir(one.Path().c_str()), 0);
    EXPECT_EQ(store.UserPath("x", true), one.Path() + "/tmp/x");
    EXPECT_EQ(store.TextPath("p1.htm"), one.Path() + "/Text/p1.htm");
    ASSERT_EQ(::chdir(two.Path().c_str()), 0);
    EXPECT_EQ(store.UserPath("x", true), two.Path() + "/tmp/x");
    // Done before the temporary folders are removed, so the process is not left in a folder that
    // no longer exists.
    ASSERT_EQ(::chdir(before.c_str()), 0);
}

TEST(PathsTest, CourseNamesWithBackslashesBecomePaths) {
    TPhonVar store;
    store.SetInstallation("/opt/course", "quorvane");
    // Backslashes count as separators and the single dot adds nothing, so the path is the course
    // folder followed by stat/statPhon.xml.
    store.options.RootDir = ".\\";
    EXPECT_EQ(store.ProgramPath("stat\\statPhon.xml"), "/opt/course/stat/statPhon.xml");
    EXPECT_EQ(store.OptionsFile(), "/opt/course/quorvane.xml");
    store.options.WaveDir = "/data/Wav";
    EXPECT_EQ(store.WavePath("a.sf6"), "/data/Wav/a.sf6");
    // The step up is worked out in the result: /data/Wav/../b.wav becomes /data/b.wav.
    EXPECT_EQ(store.WavePath("../b.wav"), "/data/b.wav");
}

TEST(PathsTest, TheOptionsNameNoTempDirSoTheCourseGetsItsOwnAndNothingIsMade) {
    test::TempFolder state, course;
    course.Write("quorvane.xml",
                 "<options><dir name=\"StartUp\"><var name=\"RegKey\" value=\"Demo\"/></dir></options>");
    test::ScopedEnv xdg("XDG_STATE_HOME", state.Path());
    TPhonVar store;
    store.SetInstallation(course.Path(), "quorvane");
    // Loads and reads in separate steps instead of calling LoadOptions, so the moment when the
    // state folder appears can be checked between them.
    ASSERT_TRUE(LoadXmlFile(store.Document(), store.OptionsFile()));
    store.ReadOptions();
    // Only the beginning is compared: the folder is named after RegKey and a dash, and what
    // follows the dash is left open here.
    EXPECT_EQ(store.options.TempDir.rfind(state.Path() + "/Kestrovia/quorvane/Demo-", 0), 0u)
        << store.options.TempDir;
    EXPECT_FALSE(std::filesystem::exists(state.Path() + "/Kestrovia"));  // reading the options makes nothing
    // With false the call leaves the disk as it was; only true creates the folder that the options
    // already name.
    store.ClaimStateFolder(false);
    EXPECT_FALSE(std::filesystem::exists(state.Path() + "/Kestrovia"));
    store.ClaimStateFolder(true);
    EXPECT_TRUE(std::filesystem::is_directory(store.options.TempDir));
    // Users.dat and the statistics in it are the learner's alone.
    struct stat info {};
    ASSERT_EQ(::stat(store.options.TempDir.c_str(), &info), 0);
    // The mask removes the file type and keeps the permission bits with setuid, setgid and sticky,
    // so this demands full access for the owner and nothing else.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    // A file below the course folder is given relative to it; a path elsewhere comes back
    // unchanged.
    EXPECT_EQ(store.CoursePath(course.Path() + "/Text/p1.htm"), "Text/p1.htm");
    EXPECT_EQ(store.CoursePath("/elsewhere/p1.htm"), "/elsewhere/p1.htm");
}

// The settings file lies in the temporary folder, so folder has to be declared before settings,
// whose initialiser uses it.
class PictureGuardTest : public ::testing::Test {
protected:
    std::string Value() { return settings.ReadText("Browser", "Display Inline Images", "<none>"); }
    test::TempFolder folder;
    SettingsStore settings{folder.File("settings.ini")};
    TPhonVar store;
};

TEST_F(PictureGuardTest, OffIsSwitchedOnForTheRunAndBackAfterwards) {
    settings.WriteText("Browser", "Display Inline Images", "no");
    store.CheckInlineImages(settings);
    EXPECT_EQ(Value(), "yes");
    EXPECT_TRUE(TPhonVar::InlineImagesOn(settings));
    store.RestoreInlineImages(settings);
    EXPECT_EQ(Value(), "no");
}

// Only the exact text "yes" counts as on. "Yes" is therefore treated as off, and the restore
// writes "no", not the text that was there before.
TEST_F(PictureGuardTest, OtherLetterCaseCountsAsOff) {
    settings.WriteText("Browser", "Display Inline Images", "Yes");
    store.CheckInlineImages(settings);
    EXPECT_EQ(Value(), "yes");
    store.RestoreInlineImages(settings);
    EXPECT_EQ(Value(), "no");
}

// When the pictures need no switching on, neither call may write. The whole file is compared, so
// an entry rewritten in another form would be noticed as well.
TEST_F(PictureGuardTest, OnEmptyOrMissingIsNeverWritten) {
    for (const char* start : {"yes", "", "<missing>"}) {
        test::TempFolder fresh;
        SettingsStore local(fresh.File("settings.ini"));
        if (std::string(start) != "<missing>") local.WriteText("Browser", "Display Inline Images", start);
        std::string before = test::ReadFile(local.Path());
        // A new store for each start value, so nothing remembered from the round before can make
        // the restore write.
        TPhonVar guard;
        guard.CheckInlineImages(local);
        guard.RestoreInlineImages(local);
        EXPECT_EQ(test::ReadFile(local.Path()), before) << start;
    }
}

// The learner the statistics pages name: the logged-in user, else the
// account's full name, else its login name; never the computer's name.
TEST(LearnerNameTest, LoggedInUserThenFullNameThenLogin) {
    const AccountNames anna{"anna", "Анна Петрова"};
    const AccountNames loginOnly{"anna", ""};
    // Each row adds or removes one source of the name. The logged-in name counts only while log-in
    // is on; after that come the full name, the login name and finally the fixed "NoName".
    struct Case {
        bool useLogIn;
        std::string loggedIn;
        AccountNames account;
        std::string expected;
    } cases[] = {
        {true, "Bob", anna, "Bob"},
        {true, "", anna, "Анна Петрова"},      // log-in on, nobody logged in yet
        {false, "Bob", anna, "Анна Петрова"},  // a name left from log-in does not count
        {false, "", loginOnly, "anna"},
        {false, "", {}, "NoName"},
        {false, "", {"", "\xC0\xED\xED\xE0"}, "Анна"},  // an old system's name in the code page
    };
    for (const Case& c : cases)
        EXPECT_EQ(TPhonVar::LearnerName(c.useLogIn, c.loggedIn, c.account), c.expected) << c.loggedIn;

    // The full name is the part before the first comma, without blanks around it. When that part
    // is empty the result is empty, and a room number does not take its place.
    EXPECT_EQ(FullNameFromGecos("Анна Петрова,,,"), "Анна Петрова");
    EXPECT_EQ(FullNameFromGecos("  Bob Smith , room 12, 555"), "Bob Smith");
    EXPECT_EQ(FullNameFromGecos(",room 12"), "");
    EXPECT_EQ(FullNameFromGecos(""), "");
}

// The account of this process, as the system's own tools see it.
TEST(LearnerNameTest, CurrentAccountIsTheProcesssOwn) {
    FILE* id = ::popen("id -un", "r");
    ASSERT_NE(id, nullptr);
    char line[256] = {};
    // The result is kept in a variable so that the pipe is closed before the ASSERT below can
    // leave the test.
    const bool read = std::fgets(line, sizeof line, id) != nullptr;
    ::pclose(id);
    ASSERT_TRUE(read);
    std::string login = line;
    while (!login.empty() && (login.back() == '\n' || login.back() == '\r')) login.pop_back();
    EXPECT_EQ(CurrentAccount().login, login);
}

TEST(TextHelpersTest, AddressesToPaths) {
    EXPECT_EQ(TPhonVar::DecodeSpaces("a%20b%20%20c"), "a b  c");
    // An incomplete escape is left as it is: "%2" stays and only the "%20" after it becomes a
    // blank.
    EXPECT_EQ(TPhonVar::DecodeSpaces("%2%20"), "%2 ");
    EXPECT_EQ(TPhonVar::PageFileFromAddress("file:///home/u/Course/Text/p1.htm#_text=a"),
              "/home/u/Course/Text/p1.htm");
    EXPECT_EQ(TPhonVar::PageFileFromAddress("file:///home/u/My%20Course/p1.htm#_x"),
              "/home/u/My Course/p1.htm");
    // The file is found only in a file address that has a "#" part; without one, or with http as
    // below, the answer is empty.
    EXPECT_EQ(TPhonVar::PageFileFromAddress("file:///home/u/p1.htm"), "");
    EXPECT_EQ(TPhonVar::PageFileFromAddress("http://example/p1.htm#_x"), "");
    EXPECT_EQ(TPhonVar::PageFolderFromAddress("file:///home/u/Text/p1.htm#_x"), "/home/u/Text/");
    // The query is no part of the file; records keep it (a "?" of a folder
    // name reaches here escaped and is not one).
    EXPECT_EQ(TPhonVar::PageFileFromAddress("file:///home/u/p1.htm?lesson=2#_x"), "/home/u/p1.htm");
    // The query ends at the "#", so the second question mark does not count, and its escapes are
    // decoded to UTF-8.
    EXPECT_EQ(TPhonVar::PageQueryFromAddress("file:///home/u/p1.htm?lesson=2&t=%D0%B0#_x?y"),
              "?lesson=2&t=а");
    EXPECT_EQ(TPhonVar::PageQueryFromAddress("file:///home/u/why%3F/p1.htm#_x?y"), "");
    // A question mark with nothing after it gives no query at all, not a lone "?".
    EXPECT_EQ(TPhonVar::PageQueryFromAddress("file:///home/u/p1.htm?#_x"), "");
    // Backslashes come out as forward slashes, the opposite of what the name says.
    EXPECT_EQ(TPhonVar::SlashesToBackslashes("Wav\\sub\\a.wav"), "Wav/sub/a.wav");
}

// A run of punctuation and blanks becomes one blank: the comma and two blanks after "Yes" shrink
// to one. The ends are not trimmed, so a final "!" leaves a blank behind, and letter case is kept.
TEST(TextHelpersTest, NormalizeAnswer) {
    EXPECT_EQ(TPhonVar::NormalizeAnswer("Ice-cream!"), "Ice cream ");
    EXPECT_EQ(TPhonVar::NormalizeAnswer("Yes,  it is."), "Yes it is ");
    EXPECT_EQ(TPhonVar::NormalizeAnswer(" \"Don't\" "), " Don t ");
    EXPECT_EQ(TPhonVar::NormalizeAnswer("ABC"), "ABC");
}

TEST(TextHelpersTest, UpperTextTouchesOnlyAsciiLetters) {
    EXPECT_EQ(TPhonVar::UpperText("abc xyz 1_z"), "ABC XYZ 1_Z");
    EXPECT_EQ(TPhonVar::UpperText("привет"), "привет");
}

TEST(TextHelpersTest, ParseListLine) {
    std::string name;
    // Starts at -1, a value no line below yields, so a number left unset would show.
    int number = -1;
    EXPECT_TRUE(TPhonVar::ParseListLine("house\t12 ", name, number));
    EXPECT_EQ(name, "house");
    EXPECT_EQ(number, 12);
    // A leading tab means an empty name: the line is refused, and the name from the call before is
    // overwritten.
    EXPECT_FALSE(TPhonVar::ParseListLine("\thouse\t3", name, number));
    EXPECT_EQ(name, "");
    // An unreadable number does not refuse the line; it counts as 0.
    EXPECT_TRUE(TPhonVar::ParseListLine(" cat \tmany", name, number));
    EXPECT_EQ(name, "cat");
    EXPECT_EQ(number, 0);
}

TEST(TextHelpersTest, ResultLetters) {
    EXPECT_EQ(TPhonVar::ResultFromYNS("Y"), 1);
    // The first letter decides, so "No" counts as N; a small "y" is not recognised and gives 0.
    EXPECT_EQ(TPhonVar::ResultFromYNS("No"), -1);
    EXPECT_EQ(TPhonVar::ResultFromYNS("S"), 0);
    EXPECT_EQ(TPhonVar::ResultFromYNS(""), 0);
    EXPECT_EQ(TPhonVar::ResultFromYNS("y"), 0);
    EXPECT_EQ(TPhonVar::YNSFromResult(1), "Y");
    EXPECT_EQ(TPhonVar::YNSFromResult(-1), "N");
    // Values other than 1 and -1 become "S", so 7 would come back as 0.
    EXPECT_EQ(TPhonVar::YNSFromResult(7), "S");
}

TEST(TextHelpersTest, HtmlRefs) {
    // The no-break space, U+00A0, passes through as a character, while U+00A1 right after it is
    // already written as a reference, and so is the line feed.
    EXPECT_EQ(TPhonVar::HtmlRefsFromWide(u"A\u00A0b"), "A\u00A0b");
    // References are decimal: hexadecimal 0416 is 1024 + 16 + 6 = 1046.
    EXPECT_EQ(TPhonVar::HtmlRefsFromWide(u"\u0416"), "&#1046;");
    EXPECT_EQ(TPhonVar::HtmlRefsFromWide(u"\n\u00A1"), "&#10;&#161;");
    EXPECT_EQ(TPhonVar::HtmlRefsFromUtf8("да!"), "&#1076;&#1072;!");
}

}  // namespace
}  // namespace qrv
