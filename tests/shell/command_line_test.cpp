/*
 * Checks ParseCommandLine, which turns the arguments into a CommandLine of flags, a drive script
 * and a course folder, and UsageText, which lists the options. Bad input is reported in the error
 * field of the result.
 */
#include "shell/command_line.h"

#include <gtest/gtest.h>

namespace qrv {
namespace {

TEST(CommandLineTest, Forms) {
    // No arguments at all is valid: the folder stays empty and there is no error.
    CommandLine none = ParseCommandLine({});
    EXPECT_TRUE(none.error.empty());
    EXPECT_TRUE(none.courseFolder.empty());

    CommandLine print = ParseCommandLine({"--print-options", "/srv/course"});
    EXPECT_TRUE(print.printOptions);
    EXPECT_EQ(print.courseFolder, "/srv/course");

    // The option takes the argument after it as its value, so just "course" is left to be the
    // folder.
    CommandLine drive = ParseCommandLine({"--drive", "tour.drive", "course"});
    EXPECT_EQ(drive.driveScript, "tour.drive");
    EXPECT_EQ(drive.courseFolder, "course");

    CommandLine verbose = ParseCommandLine({"--verbose", "--drive", "tour.drive"});
    EXPECT_TRUE(verbose.verbose);
    EXPECT_FALSE(drive.verbose);

    EXPECT_TRUE(ParseCommandLine({"--help"}).help);
    EXPECT_TRUE(ParseCommandLine({"--version"}).version);
    CommandLine choose = ParseCommandLine({"--choose"});
    EXPECT_TRUE(choose.choose);
    EXPECT_TRUE(choose.courseFolder.empty());
    EXPECT_TRUE(ParseCommandLine({"-v"}).verbose);
    CommandLine joined = ParseCommandLine({"--drive=tour.drive"});
    EXPECT_EQ(joined.driveScript, "tour.drive");
    // A folder that looks like an option, after "--".
    EXPECT_EQ(ParseCommandLine({"--", "--course"}).courseFolder, "--course");
    // Bytes as given, whatever the locale's encoding.
    EXPECT_EQ(ParseCommandLine({"Курс \xFF"}).courseFolder, "Курс \xFF");
    // The parser's own messages name the option.
    EXPECT_NE(ParseCommandLine({"--drive"}).error.find("--drive"), std::string::npos);
    // An unknown option is an error and is not taken for a folder name.
    EXPECT_NE(ParseCommandLine({"--fast"}).error.find("--fast"), std::string::npos);
    EXPECT_EQ(ParseCommandLine({"a", "b"}).error, "more than one course folder given");
}

TEST(CommandLineTest, HelpNamesEveryOption) {
    const std::string help = UsageText();
    // The list is kept by hand, so a new option must be added here to be checked.
    for (const char* option : {"--choose", "--print-options", "--drive=SCRIPT", "--set-debug-password",
                               "--verbose", "--help", "--version", "[OPTION"})
        EXPECT_NE(help.find(option), std::string::npos) << option << " in\n" << help;
}

}  // namespace
}  // namespace qrv
