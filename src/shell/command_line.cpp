/*
 * Turns the program's arguments into a CommandLine and builds the help text. One description of
 * the options serves both: ParseCommandLine parses against it and UsageText only prints from it,
 * so an option added to Describe reaches the two together. The described CommandLine must outlive
 * the parsing, which fills its fields in place.
 */
#include "shell/command_line.h"

#include "platform/command_options.h"
#include "platform/translation.h"

namespace qrv {

namespace {

// The options of the program, bound to line.
void Describe(CommandOptions& options, CommandLine& line) {
    options.Summary(
        _("  quorvane --choose\n"
          "  quorvane --print-options [FOLDER]\n"
          "  quorvane [--verbose] [--stall-log FILE] --drive SCRIPT [FOLDER]\n"
          "  quorvane --set-debug-password [FOLDER] < PASSWORD\n"
          "\n"
          "Plays the course installed in FOLDER; without one, the course beside the program\n"
          "file, else the course played last, else the one the user chooses.\n"
          "The options file is the program's name with \".xml\" in that folder."));
    options.Flag("choose", 0,
                 _("ask for the course folder, offering the demo course and the courses played last"),
                 line.choose);
    options.Flag("print-options", 0,
                 _("print every option with its value and where it came from, then the resolved folders; no "
                   "window is shown"),
                 line.printOptions);
    options.Value(
        "drive", "SCRIPT",
        _("carry out the user actions of SCRIPT, one a line, and exit 0 when every line held, 1 at the "
          "first that did not"),
        line.driveScript);
    options.Value("stall-log", "FILE",
                  _("write to FILE every stall of the main loop of 5 ms or more (\"stall AT LENGTH WHAT\", in ms "
                    "from the start, with what the loop was busy with), every job of the file writer (\"writer "
                    "AT LENGTH WHAT\") and at the end the longest stall"),
                  line.stallLog);
    options.Flag("set-debug-password", 0,
                 _("keep the hash of the debug prompt's password (read from standard input) in the user's "
                   "settings for this course"),
                 line.setDebugPassword);
    // The one flag with a letter of its own, "-v"; the others pass 0 in its place.
    options.Flag(
        "verbose", 'v',
        _("write every line of the diagnostic console to standard error too (while driving, without it: "
          "all but the test lines)"),
        line.verbose);
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    CommandOptions options("[FOLDER]");
    Describe(options, line);
    // When parsing fails, help, version and courseFolder keep their defaults and the caller has
    // only error to go by.
    if (!options.Parse(arguments, line.error)) return line;
    line.help = options.HelpAsked();
    line.version = options.VersionAsked();
    // Rest() holds what belongs to no option. For "a b" that is two entries, so error is set and
    // courseFolder stays empty; help and version are filled in by then.
    if (options.Rest().size() > 1)
        line.error = _("more than one course folder given");
    else if (options.Rest().size() == 1)
        line.courseFolder = options.Rest()[0];
    return line;
}

std::string UsageText() {
    // Nothing is parsed here: this CommandLine only gives Describe fields to bind to.
    CommandLine line;
    CommandOptions options("[FOLDER]");
    Describe(options, line);
    return options.Help();
}

}  // namespace qrv
