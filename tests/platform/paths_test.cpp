/*
 * Checks the path helpers, first on text alone: how paths resolve and split, and which names may
 * be used inside a folder. A table then settles which folders may be shared by courses, and the
 * reason given for a refusal. The last tests make folders inside a temporary one and read back
 * their modes, or set environment variables. The functions that make folders return a value that
 * is false on success and true on failure.
 */
#include "platform/paths.h"

#include "platform/confined_folders.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace qrv {
namespace {

TEST(PathsTest, AbsolutePathResolvesDotsTextually) {
    EXPECT_EQ(AbsolutePath("/a/b/../c/./d"), "/a/c/d");
    // A doubled slash shrinks to one, but a closing slash is kept.
    EXPECT_EQ(AbsolutePath("/a//b/"), "/a/b/");
    EXPECT_EQ(AbsolutePath("/.."), "/");
    EXPECT_EQ(AbsolutePath("/"), "/");
}

TEST(PathsTest, PiecesOfAPath) {
    EXPECT_EQ(FolderOfPath("/usr/bin/quorvane"), "/usr/bin");
    EXPECT_EQ(FolderOfPath("quorvane"), ".");
    EXPECT_EQ(FileNameOfPath("/usr/bin/quorvane"), "quorvane");
    EXPECT_EQ(StemOfPath("/x/quorvane.bin"), "quorvane");
    // The dot that opens a name starts no extension, so the whole name is the stem.
    EXPECT_EQ(StemOfPath("/x/.hidden"), ".hidden");
}

TEST(PathsTest, PlainFileNames) {
    for (const char* plain : {"stat.ini", "stat", "my stat.ini", "..stat", "stat..ini", "~stat"})
        EXPECT_TRUE(IsPlainFileName(plain)) << plain;
    for (const char* named : {"", ".", "..", "/home/u/thesis", "../stat.ini", "Documents/thesis",
                              "..\\..\\stat.ini", "stat.ini/", "a\\b"})
        EXPECT_FALSE(IsPlainFileName(named)) << named;
    // The length is given because a view built from the pointer alone would end at the NUL and see
    // just "a", which is a plain name.
    EXPECT_FALSE(IsPlainFileName(std::string_view("a\0b", 3)));
}

// A statistics file may sit in a folder of its own, never above or outside.
TEST(PathsTest, RelativePathsInside) {
    for (const char* inside : {"stat.ini", "stat/results.ini", "stat\\results.ini", "a/b/c.ini", "..stat/x"})
        EXPECT_TRUE(IsRelativePathInside(inside)) << inside;
    // Parts that are empty or "." are refused even where the path would still end up inside, as
    // with "stat/./x".
    for (const char* outside :
         {"", "/home/u/thesis", "/stat.ini", "\\stat.ini", "../stat.ini", "stat/../../x", "stat/./x",
          "./stat.ini", "stat//x", "stat/", "C:\\stat.ini", "c:stat.ini", ".."})
        EXPECT_FALSE(IsRelativePathInside(outside)) << outside;
    EXPECT_FALSE(IsRelativePathInside(std::string_view("stat/a\0b", 9)));
}

// Volumes of a course share folders in the folder that holds them, unless
// that folder holds the learner's own files, another's, or the system's.
TEST(PathsTest, WhatMayLieBesideACourse) {
    // Fixed values keep the table independent of the account that runs the test. The last folder
    // decides two rows: /srv/q holds it, and /srv/q/state/x lies in it.
    const NeighbourBounds bounds{"/home/anna", "anna", {"/home/anna/.local/state", "/srv/q/state"}};
    const struct {
        const char* holder;
        const char* why;  // nullptr: courses there may share it
    } cases[] = {
        {"/home/anna/Courses", nullptr},
        {"/home/anna/Downloads/English", nullptr},
        {"/media/anna/CDROM", nullptr},
        {"/run/media/anna/USB", nullptr},
        {"/media/cdrom", nullptr},
        {"/mnt/dvd", nullptr},
        {"/opt/courses", nullptr},
        {"/usr/share/quorvane", nullptr},
        {"/usr/local/share/courses", nullptr},
        {"/tmp/unpacked", nullptr},
        {"/home/bob/Courses", nullptr},
        {"/home/anna", "it is the home folder"},
        {"/home/anna/", "it is the home folder"},
        {"/home", "it holds the home folder"},
        {"/", "it is the root folder"},
        {"/home/anna/.local/share/courses", "hidden folder of the home folder"},
        {"/home/anna/.config", "hidden folder"},
        {"/srv/q", "it holds /srv/q/state"},
        {"/srv/q/state/x", "it lies in /srv/q/state"},
        {"/home/bob", "it is a home folder"},
        {"/media/anna", "removable media"},
        {"/run/media/anna", "system folder"},
        {"/run/user/1000", "system folder"},
        {"/tmp", "system folder"},
        {"/opt", "system folder"},
        {"/etc/skel", "system folder"},
        {"/var/lib/courses", "system folder"},
        {"/usr/share", "system folder"},
        {"/usr/lib/quorvane", "system folder"},
        {"/root/Courses", "system folder"},
    };
    for (const auto& c : cases) {
        const std::string why = WhyNotBesideCourse(c.holder, bounds);
        // An empty reason means allowed, so those rows must match exactly; a refusal is matched by
        // a fragment, which leaves the rest of its wording free.
        if (!c.why)
            EXPECT_EQ(why, "") << c.holder;
        else
            EXPECT_NE(why.find(c.why), std::string::npos) << c.holder << ": " << why;
    }
}

TEST(PathsTest, APrivateFolderIsTheOwnersAlone) {
    test::TempFolder folder;
    EXPECT_FALSE(MakePrivateFolder(folder.File("state/course-1")));
    struct stat info {};
    ASSERT_EQ(::stat(folder.File("state/course-1").c_str(), &info), 0);
    // The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    // One made by an earlier version is closed too.
    std::filesystem::create_directories(folder.File("old"));
    // Set explicitly, since the mode of a new folder depends on the umask and the call below must
    // have access to take away.
    ASSERT_EQ(::chmod(folder.File("old").c_str(), 0755), 0);
    EXPECT_FALSE(MakePrivateFolder(folder.File("old")));
    ASSERT_EQ(::stat(folder.File("old").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    // A link is no folder of its own: what it leads to keeps its mode.
    std::filesystem::create_directories(folder.File("elsewhere"));
    ASSERT_EQ(::chmod(folder.File("elsewhere").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(folder.File("elsewhere").c_str(), folder.File("link").c_str()), 0);
    EXPECT_FALSE(MakePrivateFolder(folder.File("link")));
    // Asked of the target itself, where a chmod that followed the link would show as 0700.
    ASSERT_EQ(::stat(folder.File("elsewhere").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
}

TEST(PathsTest, MakeFoldersMakesParents) {
    test::TempFolder folder;
    EXPECT_FALSE(MakeFolders(folder.File("a/b/c")));
    EXPECT_TRUE(DirectoryExists(folder.File("a/b/c")));
    EXPECT_FALSE(MakeFolders(folder.File("a/b/c")));
    folder.Write("file", "x");
    // A regular file stands where a parent folder is needed, so this must fail.
    EXPECT_TRUE(MakeFolders(folder.File("file/sub")));
}

TEST(PathsTest, XdgFolderFallsBackToHome) {
    test::ScopedEnv home("HOME", "/home/learner");
    {
        // A relative value counts as none, so the result is built from HOME and the second
        // argument.
        test::ScopedEnv unset("XDG_STATE_HOME", "relative/not/allowed");
        EXPECT_EQ(XdgFolder("XDG_STATE_HOME", ".local/state"), "/home/learner/.local/state/");
    }
    test::ScopedEnv set("XDG_STATE_HOME", "/srv/state");
    EXPECT_EQ(XdgFolder("XDG_STATE_HOME", ".local/state"), "/srv/state/");
}

}  // namespace
}  // namespace qrv
