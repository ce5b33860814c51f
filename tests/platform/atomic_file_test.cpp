/*
 * Drives atomic file writes, stale-temporary cleanup and file removal against a real temporary
 * folder, then looks at the directory entries, modes and contents they leave. The AtomicFileTest
 * cases cover the life of one output: bytes go to its descriptor, Commit puts them under the final
 * name, and destruction without Commit leaves nothing. The ConfinedFolderTest cases first register
 * a state and a course folder, then plant links in them and check that a file in a separate home
 * folder keeps its contents and neighbours. The confinement list and the named-temporaries switch
 * are shared by the whole process, so tests put them back.
 */
#include "platform/atomic_file.h"

#include "platform/confined_folders.h"
#include "platform/paths.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

namespace qrv {
namespace {

// Lists one level only, hidden names included, which matters because temporaries start with a dot.
// Being a set, it compares equal whatever order the directory gives.
std::set<std::string> Entries(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Uses lstat, so a link reports its own type and not its target's. A missing path gives 0, which
// passes neither S_ISREG nor S_ISLNK.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

// Tries the real thing, since support depends on the file system and not just the kernel. The
// probe file never has a name, so closing it leaves the folder as it was.
bool UnnamedFilesIn(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// A file being written has no name until it is in place: a process killed
// in the middle leaves nothing behind.
TEST(AtomicFileTest, AFileBeingWrittenHasNoNameUntilItIsInPlace) {
    test::TempFolder folder;
    // Without O_TMPFILE a named temporary would show up in the listing taken before Commit, and
    // that check would fail for no good reason.
    if (!UnnamedFilesIn(folder.Path())) GTEST_SKIP() << "the test folder's file system has no O_TMPFILE";
    folder.Write("out.sf6", "old");
    {
        AtomicOutput output(folder.File("out.sf6"), AtomicSync::Unsynced);
        ASSERT_GE(output.Fd(), 0);
        ASSERT_EQ(::write(output.Fd(), "new", 3), 3);
        EXPECT_EQ(Entries(folder.Path()), std::set<std::string>{"out.sf6"});
        EXPECT_EQ(test::ReadFile(folder.File("out.sf6")), "old");
        // Commit returns an error that is false on success, hence ASSERT_FALSE; the write
        // functions below follow the same convention.
        ASSERT_FALSE(output.Commit());
    }
    EXPECT_EQ(test::ReadFile(folder.File("out.sf6")), "new");
    EXPECT_EQ(Entries(folder.Path()), std::set<std::string>{"out.sf6"});
    {
        // Goes out of scope without Commit, so new.sf6 must never appear.
        AtomicOutput abandoned(folder.File("new.sf6"));
        ASSERT_GE(abandoned.Fd(), 0);
    }
    EXPECT_EQ(Entries(folder.Path()), std::set<std::string>{"out.sf6"});
}

// Where the file system has no unnamed files, the temporary file has a name
// of the program's own, and only such names are cleaned up.
TEST(AtomicFileTest, NamedTemporariesHaveTheProgramsOwnPattern) {
    test::TempFolder folder;
    // Forces the fallback even where O_TMPFILE works, so this path is tested on every file system.
    detail::UseNamedTemporariesOnly(true);
    {
        AtomicOutput output(folder.File("stat.ini"));
        ASSERT_GE(output.Fd(), 0);
        std::set<std::string> during = Entries(folder.Path());
        ASSERT_EQ(during.size(), 1u);
        EXPECT_EQ(during.begin()->rfind(".stat.ini.qrv-", 0), 0u) << *during.begin();
        ASSERT_FALSE(output.Commit());
    }
    detail::UseNamedTemporariesOnly(false);
    EXPECT_EQ(Entries(folder.Path()), std::set<std::string>{"stat.ini"});

    // What a killed write left, and files that only look like it.
    for (const char* name : {".stat.ini.qrv-a1B2c3", ".stat.ini.qrv-zzzzzz"}) folder.Write(name, "half");
    // Near misses of the pattern dot, target name, ".qrv-", six characters: some lack the leading
    // dot or the "qrv-" part, and "toolong" has seven characters. Cleanup must leave them all.
    const std::set<std::string> kept = {"stat.ini",        "stat.ini.a1B2c3",       "stat.ini.backup",
                                        "stat.ini.orig12", ".stat.ini.qrv-toolong", "other.ini.qrv-a1B2c3"};
    for (const std::string& name : kept) folder.Write(name, "keep");
    RemoveStaleTemporaries(folder.File("stat.ini"));
    EXPECT_EQ(Entries(folder.Path()), kept);
}

TEST(AtomicFileTest, ModesOfWrittenFiles) {
    test::TempFolder folder;
    ASSERT_FALSE(WriteFileAtomically(folder.File("new.ini"), "a"));
    // The mask 07777 drops the file type bits and keeps the permissions.
    EXPECT_EQ(ModeOf(folder.File("new.ini")) & 07777, 0644u);
    folder.Write("kept.ini", "a");
    ASSERT_EQ(::chmod(folder.File("kept.ini").c_str(), 0640), 0);
    ASSERT_FALSE(WriteFileAtomically(folder.File("kept.ini"), "b"));
    // Replacing a file carries its old mode over: 0640 stays and does not become the 0644 of a new
    // file.
    EXPECT_EQ(ModeOf(folder.File("kept.ini")) & 07777, 0640u);
    // A private file is the owner's alone, even where an open one stood.
    folder.Write("Users.dat", "a");
    ASSERT_EQ(::chmod(folder.File("Users.dat").c_str(), 0644), 0);
    ASSERT_FALSE(WriteFileAtomically(folder.File("Users.dat"), "b", FileMode::Private));
    EXPECT_EQ(ModeOf(folder.File("Users.dat")) & 07777, 0600u);
    ASSERT_FALSE(WriteFileAtomically(folder.File("new.dat"), "b", FileMode::Private));
    EXPECT_EQ(ModeOf(folder.File("new.dat")) & 07777, 0600u);
}

// A course can name a working folder inside its own folder and put links
// there; no write through them reaches the file they point at.
class ConfinedFolderTest : public ::testing::Test {
protected:
    // Must stay the first member: state and outside are initialised from it, in declaration order.
    test::TempFolder root;
    std::string state = root.File("state");
    std::string outside = root.Write("home/.bashrc", "export PATH=/bin\n");
    void SetUp() override {
        std::filesystem::create_directories(state);
        root.Write("home/.bashrc.backup", "backup");
        root.Write("home/.bashrc.qrv-a1B2c3", "looks like ours");
        // For the target .bashrc this is exactly the temporary pattern, so a cleanup that followed
        // the link into home would delete it.
        root.Write("home/..bashrc.qrv-a1B2c3", "looks like ours too");
        ConfineFolders({{state, ConfinedKind::State}, {root.File("course"), ConfinedKind::Course}});
    }
    void TearDown() override { ConfineFolders({}); }
    // The target is stored as given, so a relative one resolves from the link's own folder, not
    // from the working directory.
    void Link(const std::string& target, const std::string& name) {
        std::filesystem::create_directories(std::filesystem::path(name).parent_path());
        ASSERT_EQ(::symlink(target.c_str(), name.c_str()), 0);
    }
    // Comparing the whole listing also catches a temporary left beside the target, not only a
    // changed file.
    void ExpectOutsideUntouched() {
        EXPECT_EQ(test::ReadFile(outside), "export PATH=/bin\n");
        EXPECT_EQ(Entries(root.File("home")),
                  (std::set<std::string>{".bashrc", ".bashrc.backup", ".bashrc.qrv-a1B2c3",
                                         "..bashrc.qrv-a1B2c3"}));
    }
};

TEST_F(ConfinedFolderTest, ALinkOutIsReplacedNeverWrittenThrough) {
    struct Case {
        const char* what;
        std::string link;  // target of state/stat.ini
    };
    const Case cases[] = {
        {"absolute link", outside},
        {"relative link", "../home/.bashrc"},
        {"link to a link", root.File("course/hop")},
        {"dangling link out", root.File("home/.profile")},
    };
    // Makes a chain: state/stat.ini points to course/hop, which points to home/.bashrc.
    Link(outside, root.File("course/hop"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the regular file left by the previous round, as symlink fails on an existing
        // name. In the first round there is nothing to remove, which is no error.
        std::filesystem::remove(state + "/stat.ini");
        Link(c.link, state + "/stat.ini");
        EXPECT_FALSE(FileExists(state + "/stat.ini"));
        std::string read;
        std::error_code error;
        EXPECT_FALSE(ReadBoundedFile(state + "/stat.ini", FileKind::Statistics, read, error));
        // A link out reads as a missing file, even where its target exists.
        EXPECT_EQ(error, std::errc::no_such_file_or_directory);
        RemoveStaleTemporaries(state + "/stat.ini");
        ASSERT_FALSE(WriteFileAtomically(state + "/stat.ini", "[Grammatics]\n"));
        EXPECT_TRUE(S_ISREG(ModeOf(state + "/stat.ini")));
        EXPECT_EQ(test::ReadFile(state + "/stat.ini"), "[Grammatics]\n");
        ExpectOutsideUntouched();
        // Guards the dangling case, where opening through the link with O_CREAT would create the
        // target.
        EXPECT_FALSE(std::filesystem::exists(root.File("home/.profile")));
    }
}

TEST_F(ConfinedFolderTest, ALinkThatStaysInsideIsFollowed) {
    root.Write("state/real.ini", "old");
    Link("real.ini", state + "/stat.ini");
    EXPECT_TRUE(FileExists(state + "/stat.ini"));
    ASSERT_FALSE(WriteFileAtomically(state + "/stat.ini", "new"));
    // The link itself survives and real.ini behind it gets the new text.
    EXPECT_TRUE(S_ISLNK(ModeOf(state + "/stat.ini")));
    EXPECT_EQ(test::ReadFile(state + "/real.ini"), "new");
}

TEST_F(ConfinedFolderTest, AFolderLinkOutRefusesWritesAndRemovals) {
    // Here a parent folder is the link, not the last name. Replacing the last name would still
    // happen inside home, so the operation is refused.
    Link(root.File("home"), state + "/Anna");
    EXPECT_FALSE(FileExists(state + "/Anna/.bashrc"));
    EXPECT_EQ(WriteFileAtomically(state + "/Anna/.bashrc", "x"), LeadsOutOfItsFolder());
    EXPECT_EQ(RemoveFile(state + "/Anna/.bashrc"), LeadsOutOfItsFolder());
    RemoveStaleTemporaries(state + "/Anna/.bashrc");
    AtomicOutput output(state + "/Anna/.bashrc");
    EXPECT_LT(output.Fd(), 0);
    EXPECT_EQ(output.Error(), LeadsOutOfItsFolder());
    ExpectOutsideUntouched();
}

TEST_F(ConfinedFolderTest, RemovingALinkRemovesTheLinkOnly) {
    Link(outside, state + "/stat.ini");
    EXPECT_FALSE(RemoveFile(state + "/stat.ini"));
    // symlink_status looks at the link itself, so a leftover link would be found whatever its
    // target.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(state + "/stat.ini")));
    ExpectOutsideUntouched();
}

// The course's own files may be links (a shared sound folder) and are read;
// a write there still replaces the link instead of the file it names.
TEST_F(ConfinedFolderTest, CourseFilesAreReadThroughLinksButNotWritten) {
    Link(outside, root.File("course/stat.ini"));
    EXPECT_TRUE(FileExists(root.File("course/stat.ini")));
    std::string read;
    EXPECT_TRUE(ReadBoundedFile(root.File("course/stat.ini"), FileKind::Statistics, read));
    EXPECT_EQ(read, "export PATH=/bin\n");
    ASSERT_FALSE(WriteFileAtomically(root.File("course/stat.ini"), "[A]\n"));
    ExpectOutsideUntouched();
}

// A pipe in a confined folder would hold a write forever: it is replaced.
TEST_F(ConfinedFolderTest, APipeInAConfinedFolderIsReplaced) {
    ASSERT_EQ(::mkfifo((state + "/qrv_rec.wav").c_str(), 0644), 0);
    ASSERT_FALSE(WriteFileAtomically(state + "/qrv_rec.wav", "RIFF"));
    EXPECT_TRUE(S_ISREG(ModeOf(state + "/qrv_rec.wav")));
}

// Outside the confined folders a link is followed, as users of their own
// settings file expect.
TEST_F(ConfinedFolderTest, ElsewhereALinkIsFollowed) {
    // The config folder is not in the list given to ConfineFolders, so here the outside file is
    // meant to change.
    Link(outside, root.File("config/settings.ini"));
    ASSERT_FALSE(WriteFileAtomically(root.File("config/settings.ini"), "[A]\n"));
    EXPECT_TRUE(S_ISLNK(ModeOf(root.File("config/settings.ini"))));
    EXPECT_EQ(test::ReadFile(outside), "[A]\n");
}

}  // namespace
}  // namespace qrv
