#include "shell/command_line.h"

namespace qrv {

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            line.help = true;
        } else if (argument == "--version") {
            line.version = true;
        } else if (argument == "--choose") {
            line.choose = true;
        } else if (argument == "--print-options") {
            line.printOptions = true;
        } else if (argument == "--set-debug-password") {
            line.setDebugPassword = true;
        } else if (argument == "--verbose" || argument == "-v") {
            line.verbose = true;
        } else if (argument == "--drive") {
            if (i + 1 >= arguments.size()) {
                line.error = "--drive needs a script file";
                return line;
            }
            line.driveScript = arguments[++i];
        } else if (argument == "--stall-log") {
            if (i + 1 >= arguments.size()) {
                line.error = "--stall-log needs a file";
                return line;
            }
            line.stallLog = arguments[++i];
        } else if (!argument.empty() && argument[0] == '-') {
            line.error = "unknown option " + argument;
            return line;
        } else if (line.courseFolder.empty()) {
            line.courseFolder = argument;
        } else {
            line.error = "more than one course folder given";
            return line;
        }
    }
    return line;
}

const char* UsageText() {
    return "Usage: quorvane [--verbose] [--stall-log FILE] [FOLDER]\n"
           "       quorvane --choose\n"
           "       quorvane --print-options [FOLDER]\n"
           "       quorvane [--verbose] [--stall-log FILE] --drive SCRIPT [FOLDER]\n"
           "       quorvane --set-debug-password [FOLDER] < PASSWORD\n"
           "\n"
           "Plays the course installed in FOLDER; without one, the course beside the program\n"
           "file, else the course played last, else the one the user chooses.\n"
           "The options file is the program's name with \".xml\" in that folder.\n"
           "\n"
           "  --choose         ask for the course folder, offering the demo course and the\n"
           "                   courses played last\n"
           "  --print-options  print every option with its value and where it came from,\n"
           "                   then the resolved folders; no window is shown\n"
           "  --drive SCRIPT   carry out the user actions of SCRIPT, one a line, and exit\n"
           "                   0 when every line held, 1 at the first that did not\n"
           "  --stall-log FILE write to FILE every stall of the main loop of 5 ms or more\n"
           "                   (\"stall AT LENGTH WHAT\", in ms from the start, with what the\n"
           "                   loop was busy with), every job of the file writer (\"writer AT\n"
           "                   LENGTH WHAT\") and at the end the longest stall\n"
           "  --set-debug-password  keep the hash of the debug prompt's password (read from\n"
           "                   standard input) in the user's settings for this course\n"
           "  --verbose, -v    write every line of the diagnostic console to standard error\n"
           "                   too (while driving, without it: all but the test lines)\n"
           "  --help           show this text\n"
           "  --version        show the program's version\n";
}

}  // namespace qrv
