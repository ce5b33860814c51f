#include "platform/paths.h"

#include "test_support.h"

#include <gtest/gtest.h>

namespace qrv {
namespace {

TEST(PathsTest, AbsolutePathResolvesDotsTextually) {
    EXPECT_EQ(AbsolutePath("/a/b/../c/./d"), "/a/c/d");
    EXPECT_EQ(AbsolutePath("/a//b/"), "/a/b/");
    EXPECT_EQ(AbsolutePath("/.."), "/");
    EXPECT_EQ(AbsolutePath("/"), "/");
}

TEST(PathsTest, PiecesOfAPath) {
    EXPECT_EQ(FolderOfPath("/usr/bin/quorvane"), "/usr/bin");
    EXPECT_EQ(FolderOfPath("quorvane"), ".");
    EXPECT_EQ(FileNameOfPath("/usr/bin/quorvane"), "quorvane");
    EXPECT_EQ(StemOfPath("/x/quorvane.bin"), "quorvane");
    EXPECT_EQ(StemOfPath("/x/.hidden"), ".hidden");
}

TEST(PathsTest, MakeFoldersMakesParents) {
    test::TempFolder folder;
    EXPECT_FALSE(MakeFolders(folder.File("a/b/c")));
    EXPECT_TRUE(DirectoryExists(folder.File("a/b/c")));
    EXPECT_FALSE(MakeFolders(folder.File("a/b/c")));
    folder.Write("file", "x");
    EXPECT_TRUE(MakeFolders(folder.File("file/sub")));
}

TEST(PathsTest, XdgFolderFallsBackToHome) {
    test::ScopedEnv home("HOME", "/home/learner");
    {
        test::ScopedEnv unset("XDG_STATE_HOME", "relative/not/allowed");
        EXPECT_EQ(XdgFolder("XDG_STATE_HOME", ".local/state"), "/home/learner/.local/state/");
    }
    test::ScopedEnv set("XDG_STATE_HOME", "/srv/state");
    EXPECT_EQ(XdgFolder("XDG_STATE_HOME", ".local/state"), "/srv/state/");
}

}  // namespace
}  // namespace qrv
