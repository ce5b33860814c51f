// A course's state folder: named by what the course is, found again after a
// move, taken over from earlier versions, never another course's.
#include "shell/course_state.h"

#include "platform/ini_file.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "shell/console_log.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace qrv {
namespace {

namespace fs = std::filesystem;

std::string WithSlash(const std::string& folder) {
    return folder.back() == '/' ? folder : folder + "/";
}

void WriteFile(const std::string& path, const std::string& contents) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

class CourseStateTest : public ::testing::Test {
protected:
    // A course folder with its options file, under root.
    std::string Course(const std::string& path) {
        root.Write(path + "/quorvane.xml", "<options/>");
        return root.File(path);
    }
    StateFolderPlan Plan(const CourseIdentity& identity, const std::string& course) {
        return PlanStateFolder(base, identity, course, "quorvane.xml");
    }
    std::string Claim(const CourseIdentity& identity, const std::string& course, bool create = true) {
        StateFolderPlan plan = Plan(identity, course);
        return ClaimStateFolder(plan, identity, course, "stat.ini", {}, create);
    }
    static std::string Stat(const std::string& file, const std::string& section, const std::string& key) {
        IniFile ini;
        ini.Load(file, FileKind::Statistics);
        return ini.Read(section, key, "<none>");
    }

    test::TempFolder root;
    std::string base = root.File("state/Kestrovia/quorvane/");
};

TEST_F(CourseStateTest, TheOptionsNameTheCourseElseItsFolder) {
    CourseIdentity named = IdentifyCourse("Quorvane Demo", "Английский", "/opt/demo/");
    EXPECT_FALSE(named.byFolderName);
    EXPECT_EQ(named.label, "Quorvane Demo");
    EXPECT_EQ(IdentifyCourse("Quorvane Demo", "Английский", "/elsewhere/v2").key, named.key);
    EXPECT_NE(IdentifyCourse("Quorvane Demo", "French", "/opt/demo").key, named.key);
    CourseIdentity titled = IdentifyCourse("", "Английский", "/opt/demo");
    EXPECT_EQ(titled.label, "Английский");
    CourseIdentity bare = IdentifyCourse("", "", "/opt/my course/");
    EXPECT_TRUE(bare.byFolderName);
    EXPECT_EQ(bare.label, "my course");

    // The folder's name keeps the label's letters; what a path or an address
    // could take amiss does not reach it.
    StateFolderPlan plan = Plan(IdentifyCourse("Kestrovia\\Demo/../x#1", "", "/c"), "/c");
    const std::string name = fs::path(plan.folder).parent_path().filename().string();
    EXPECT_EQ(name.rfind("Kestrovia_Demo_.._x_1-", 0), 0u) << name;
    EXPECT_EQ(plan.folder.rfind(base, 0), 0u) << plan.folder;
}

TEST_F(CourseStateTest, EarlierVersionsNamedTheFolderByThePath) {
    EXPECT_EQ(PathKeyedStateName("/opt/courses/english"), "english-00ae1d35");
    EXPECT_EQ(PathKeyedStateName("/opt/courses/english/"), "english-00ae1d35");
}

// 64 bits of BLAKE2b of the identity: no identity can be chosen to land on
// another's name. A folder named by the first version's hash (FNV-1a) is
// still found as the course's own, where it is.
TEST_F(CourseStateTest, TheFolderIsNamedByAHashThatCannotBeAimed) {
    const std::string course = Course("a/demo");
    const CourseIdentity identity = IdentifyCourse("Demo", "", course);
    EXPECT_EQ(StateFolderName(identity), "Demo-3a8d560afa0a39b0");
    EXPECT_EQ(Plan(identity, course).folder, base + "Demo-3a8d560afa0a39b0/");

    const std::string legacy = base + "Demo-427c432283c05dec/";
    WriteFile(legacy + kStateMarker, "[Course]\nIdentity = \"options\\nDemo\\n\"\nFolder = " + course + "\n");
    WriteFile(legacy + "stat.ini", "[Grammatics]\nTEXT/P.HTM1=kept\n");
    EXPECT_EQ(Claim(identity, course), legacy);
    EXPECT_EQ(Stat(legacy + "stat.ini", "Grammatics", "TEXT/P.HTM1"), "kept");
    EXPECT_FALSE(fs::exists(base + "Demo-3a8d560afa0a39b0"));
}

TEST_F(CourseStateTest, NothingIsMadeUntilTheStartWentThrough) {
    const std::string course = Course("a/demo");
    const CourseIdentity identity = IdentifyCourse("Demo", "", course);
    StateFolderPlan plan = Plan(identity, course);
    EXPECT_FALSE(plan.exists);
    EXPECT_EQ(ClaimStateFolder(plan, identity, course, "stat.ini", {}, false), plan.folder);
    EXPECT_FALSE(fs::exists(root.File("state")));
    ClaimStateFolder(plan, identity, course, "stat.ini", {}, true);
    EXPECT_TRUE(fs::is_regular_file(plan.folder + kStateMarker));

}

// A state folder that cannot be made: a folder of the account's own under
// the system's temporary folder, never that whole folder (pages are served
// from the working folder), and never one somebody else made there first.
TEST_F(CourseStateTest, WithoutAStateFolderTheFilesGoToAPrivateTemporaryOne) {
    const std::string course = Course("a/demo");
    const CourseIdentity identity = IdentifyCourse("Demo", "", course);
    fs::create_directories(root.File("tmp"));
    test::ScopedEnv tmp("TMPDIR", root.File("tmp"));
    root.Write("blocked", "a file, not a folder");
    auto claimed = [&] {
        StateFolderPlan plan =
            PlanStateFolder(root.File("blocked/Kestrovia/quorvane"), identity, course, "quorvane.xml");
        EXPECT_EQ(plan.folder, FallbackStateFolder());
        EXPECT_EQ(ClaimStateFolder(plan, identity, course, "stat.ini", {}, false), plan.folder);
        return ClaimStateFolder(plan, identity, course, "stat.ini", {}, true);
    };
    auto isPrivate = [](const std::string& folder) {
        struct stat info {};
        return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
               (info.st_mode & 077) == 0;
    };
    const std::string first = claimed();
    EXPECT_EQ(first, FallbackStateFolder());
    EXPECT_EQ(first.rfind(root.File("tmp") + "/quorvane-", 0), 0u) << first;
    EXPECT_TRUE(isPrivate(first));
    EXPECT_EQ(claimed(), first);  // the next start finds it again

    // Open to others (as a folder somebody else made would be): a fresh one.
    fs::remove_all(first);
    ASSERT_EQ(::mkdir(first.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(first.c_str(), 0777), 0);
    const std::string fresh = claimed();
    EXPECT_NE(fresh, first);
    EXPECT_EQ(fresh.rfind(root.File("tmp") + "/quorvane-", 0), 0u) << fresh;
    EXPECT_TRUE(isPrivate(fresh));
}

TEST_F(CourseStateTest, AMovedAndUpgradedCourseKeepsItsFolder) {
    const std::string first = Course("a/demo");
    const CourseIdentity identity = IdentifyCourse("Demo", "Demo course", first);
    const std::string folder = Claim(identity, first);
    WriteFile(folder + "stat.ini", "[Grammatics]\nTEXT/P.HTM1=name=b1,right=Y,;\n");

    fs::create_directories(root.File("b"));
    fs::rename(root.File("a/demo"), root.File("b/demo v2"));
    const std::string moved = root.File("b/demo v2");
    StateFolderPlan plan = Plan(IdentifyCourse("Demo", "Demo course", moved), moved);
    EXPECT_EQ(plan.folder, folder);
    EXPECT_EQ(plan.movedFrom, first);
    Console().Clear();
    EXPECT_EQ(ClaimStateFolder(plan, identity, moved, "stat.ini", {}, true), folder);
    EXPECT_TRUE(Console().Contains("started from " + first));
    EXPECT_EQ(Stat(folder + "stat.ini", "Grammatics", "TEXT/P.HTM1"), "name=b1,right=Y,;");
    // Said once: the marker follows the course.
    EXPECT_TRUE(Plan(identity, moved).movedFrom.empty());
}

TEST_F(CourseStateTest, TwoCoursesNeverShareAFolder) {
    const std::string one = Course("a/english"), two = Course("b/english");
    EXPECT_NE(Claim(IdentifyCourse("One", "", one), one), Claim(IdentifyCourse("Two", "", two), two));

    // Known by their folder's name only, both still there: two courses,
    // unless the learner says they are one.
    const std::string a = Claim(IdentifyCourse("", "", one), one);
    const std::string b = Claim(IdentifyCourse("", "", two), two);
    EXPECT_NE(a, b);
    EXPECT_EQ(Claim(IdentifyCourse("", "", one), one), a);
    EXPECT_EQ(Claim(IdentifyCourse("", "", two), two), b);
    // The first one moved away: the folder goes with its name to the new place.
    fs::remove_all(root.File("a"));
    const std::string three = Course("c/english");
    EXPECT_EQ(Claim(IdentifyCourse("", "", three), three), a);

    // A folder of the same name that another identity marked is not taken.
    const CourseIdentity other = IdentifyCourse("Other", "", one);
    const std::string taken = Claim(other, one);
    IniFile marker;
    marker.Load(taken + kStateMarker, FileKind::Settings);
    marker.Write("Course", "Identity", "options\nSomething\nelse");
    ASSERT_FALSE(marker.Save(taken + kStateMarker));
    const std::string next = Claim(other, one);
    EXPECT_NE(next, taken);
    EXPECT_EQ(next, taken.substr(0, taken.size() - 1) + "-2/");
}

// A course that calls itself as another still on disk does (a second copy,
// or a course that copied its key and title) is asked about, in a box whose
// safe answer, no, is the default: then it keeps a folder of its own, and is
// not asked again. Yes: the two share one folder, and neither is asked again.
TEST_F(CourseStateTest, ASecondCourseOfOneIdentityIsAskedAbout) {
    const std::string first = Course("a/demo"), second = Course("b/demo"), third = Course("c/демо");
    const CourseIdentity identity = IdentifyCourse("Demo", "Demo course", first);
    const std::string own = Claim(identity, first);
    WriteFile(own + "stat.ini", "[Grammatics]\nTEXT/P.HTM1=name=b1,right=Y,;\n");

    RecordingBoxes boxes;
    ScopedBoxes installed(boxes);
    StateFolderPlan plan = Plan(identity, second);
    EXPECT_EQ(plan.copyOf, own);
    EXPECT_EQ(plan.copyCourse, first);
    EXPECT_NE(plan.folder, own);
    const std::string apart = ClaimStateFolder(plan, identity, second, "stat.ini", {}, false);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].buttons, BoxButtons::YesNoDefaultNo);
    EXPECT_NE(boxes.shown[0].text.find(second), std::string::npos) << boxes.shown[0].text;
    EXPECT_NE(boxes.shown[0].text.find(first), std::string::npos) << boxes.shown[0].text;
    EXPECT_NE(apart, own);
    EXPECT_EQ(ClaimStateFolder(plan, identity, second, "stat.ini", {}, true), apart);
    EXPECT_EQ(Stat(own + "stat.ini", "Grammatics", "TEXT/P.HTM1"), "name=b1,right=Y,;");
    EXPECT_EQ(Claim(identity, second), apart);
    EXPECT_EQ(Claim(identity, first), own);
    EXPECT_EQ(boxes.shown.size(), 1u);

    boxes.answers = {BoxResult::Yes};
    EXPECT_EQ(Claim(identity, third), own);
    EXPECT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(Claim(identity, third), own);
    EXPECT_EQ(Claim(identity, first), own);
    EXPECT_EQ(Claim(identity, second), apart);
    EXPECT_EQ(boxes.shown.size(), 2u);
    EXPECT_TRUE(Plan(identity, third).movedFrom.empty());
}

// The folder an earlier version kept for the course at this path becomes its
// folder, whole: the user list, each user's statistics with its full-path
// keys made relative, the attempts.
TEST_F(CourseStateTest, AnEarlierVersionsFolderIsTakenOver) {
    const std::string course = Course("my~course #2");
    const std::string earlier = base + PathKeyedStateName(course);
    const std::string prefix = fs::path(course).string();
    std::string upper = prefix;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    WriteFile(earlier + "/Users.dat", "users\r\n");
    WriteFile(earlier + "/Анна/History/sheep@1.qah", "attempts");
    WriteFile(earlier + "/Анна/stat.ini", "[Grammatics]\n" + upper +
                                              "/TEXT/УРОК 1/УПРАЖНЕНИЕ.HTM1=name=b1,right=Y,e1=Y1,;\n"
                                              "TEXT/УРОК 1/НОВОЕ.HTM1=kept\n" +
                                              upper +
                                              "/TEXT/УРОК 1/НОВОЕ.HTM1=older\n"
                                              "/ELSEWHERE/TEXT/P.HTM1=other\n"
                                              "[AudiEx1]\n" +
                                              upper +
                                              "/TEXT/УРОК 2/ВЫБОР.HTM=0|q1#Y##\n"
                                              "[Phon]\nText/Урок 1/Произношение.htmw1=5\n");
    const CourseIdentity identity = IdentifyCourse("Demo", "", course);
    StateFolderPlan plan = Plan(identity, course);
    EXPECT_EQ(plan.takeOver, earlier);
    Console().Clear();
    const std::string folder = ClaimStateFolder(plan, identity, course, "stat.ini", {}, false);
    EXPECT_TRUE(Console().Contains(earlier));
    EXPECT_FALSE(fs::exists(earlier));
    EXPECT_EQ(test::ReadFile(folder + "Users.dat"), "users\r\n");
    EXPECT_TRUE(fs::is_regular_file(folder + "Анна/History/sheep@1.qah"));
    const std::string stat = folder + "Анна/stat.ini";
    EXPECT_EQ(Stat(stat, "Grammatics", "TEXT/УРОК 1/УПРАЖНЕНИЕ.HTM1"), "name=b1,right=Y,e1=Y1,;");
    EXPECT_EQ(Stat(stat, "Grammatics", upper + "/TEXT/УРОК 1/УПРАЖНЕНИЕ.HTM1"), "<none>");
    EXPECT_EQ(Stat(stat, "Grammatics", "TEXT/УРОК 1/НОВОЕ.HTM1"), "kept");
    EXPECT_EQ(Stat(stat, "Grammatics", "/ELSEWHERE/TEXT/P.HTM1"), "other");
    EXPECT_EQ(Stat(stat, "AudiEx1", "TEXT/УРОК 2/ВЫБОР.HTM"), "0|q1#Y##");
    EXPECT_EQ(Stat(stat, "Phon", "Text/Урок 1/Произношение.htmw1"), "5");
    // Taken over once; the next start finds it as its own.
    StateFolderPlan again = Plan(identity, course);
    EXPECT_EQ(again.folder, folder);
    EXPECT_TRUE(again.takeOver.empty());
}

// The earlier name carries a 32-bit hash of the path, and a path with the
// same name is found in a moment: a folder of that name is taken over only
// when its records name this course's pages.
TEST_F(CourseStateTest, AnEarlierFolderWhoseRecordsNameAnotherCourseStays) {
    const std::string course = Course("aim/english");
    const std::string earlier = base + PathKeyedStateName(course);
    WriteFile(earlier + "/Users.dat", "victim's users\r\n");
    const std::string records = "[Grammatics]\n/HOME/VICTIM/ENGLISH/TEXT/P.HTM1=name=b1,right=Y,;\n";
    WriteFile(earlier + "/Анна/stat.ini", records);
    const CourseIdentity identity = IdentifyCourse("Evil", "", course);
    StateFolderPlan plan = Plan(identity, course);
    EXPECT_EQ(plan.takeOver, earlier);
    Console().Clear();
    const std::string folder = ClaimStateFolder(plan, identity, course, "stat.ini", {}, true);
    EXPECT_NE(folder, WithSlash(earlier));
    EXPECT_TRUE(Console().Contains(earlier +
                                   " has the name an earlier version gave this course's folder, but no "
                                   "record in it names a page of this course; it is not taken over"));
    EXPECT_EQ(test::ReadFile(earlier + "/Users.dat"), "victim's users\r\n");
    EXPECT_EQ(test::ReadFile(earlier + "/Анна/stat.ini"), records);
    EXPECT_FALSE(fs::exists(folder + "Users.dat"));
}

// With no state folder, the private folder of the system's temporary folder
// is checked before anything is read from it: one that another account made
// (open to all, with a user list of its own) gives way to a fresh one.
TEST_F(CourseStateTest, AFallbackFolderOfAnotherIsNeverRead) {
    const std::string course = Course("a/demo");
    const CourseIdentity identity = IdentifyCourse("Demo", "", course);
    fs::create_directories(root.File("tmp"));
    test::ScopedEnv tmp("TMPDIR", root.File("tmp"));
    root.Write("blocked", "a file, not a folder");
    const std::string theirs = FallbackStateFolder();
    ASSERT_EQ(::mkdir(theirs.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(theirs.c_str(), 0777), 0);
    root.Write(theirs.substr(root.Path().size() + 1) + "Users.dat", "theirs\r\n");
    StateFolderPlan plan =
        PlanStateFolder(root.File("blocked/Kestrovia/quorvane"), identity, course, "quorvane.xml");
    EXPECT_TRUE(plan.fallback);
    const std::string used = ClaimStateFolder(plan, identity, course, "stat.ini", {}, false);
    EXPECT_NE(used, theirs);
    struct stat info {};
    ASSERT_EQ(::lstat(used.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u);
    EXPECT_FALSE(fs::exists(used + "Users.dat"));
    EXPECT_EQ(ClaimStateFolder(plan, identity, course, "stat.ini", {}, true), used);
    EXPECT_EQ(test::ReadFile(theirs + "Users.dat"), "theirs\r\n");
}

}  // namespace
}  // namespace qrv
