/*
 * Checks what ParseCommandLine makes of separate argument lists: the flags, the script after
 * --drive, the one course folder, and the wording of each error. Every call returns its own
 * result, so one parse cannot affect another.
 */
#include "shell/command_line.h"

#include <gtest/gtest.h>

namespace qrv {
namespace {

TEST(CommandLineTest, Forms) {
    CommandLine none = ParseCommandLine({});
    EXPECT_TRUE(none.error.empty());
    EXPECT_TRUE(none.courseFolder.empty());

    CommandLine print = ParseCommandLine({"--print-options", "/srv/course"});
    EXPECT_TRUE(print.printOptions);
    EXPECT_EQ(print.courseFolder, "/srv/course");

    CommandLine drive = ParseCommandLine({"--drive", "tour.drive", "course"});
    EXPECT_EQ(drive.driveScript, "tour.drive");
    EXPECT_EQ(drive.courseFolder, "course");

    // No folder is given here: tour.drive belongs to --drive and is not taken for the course.
    CommandLine verbose = ParseCommandLine({"--verbose", "--drive", "tour.drive"});
    EXPECT_TRUE(verbose.verbose);
    EXPECT_FALSE(drive.verbose);

    EXPECT_TRUE(ParseCommandLine({"--help"}).help);
    EXPECT_TRUE(ParseCommandLine({"--version"}).version);
    CommandLine choose = ParseCommandLine({"--choose"});
    EXPECT_TRUE(choose.choose);
    EXPECT_TRUE(choose.courseFolder.empty());
    // The option takes the argument after it as its value, so standing last is an error.
    EXPECT_EQ(ParseCommandLine({"--drive"}).error, "--drive needs a script file");
    EXPECT_EQ(ParseCommandLine({"--fast"}).error, "unknown option --fast");
    EXPECT_EQ(ParseCommandLine({"a", "b"}).error, "more than one course folder given");
}

}  // namespace
}  // namespace qrv
