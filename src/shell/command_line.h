// The program's command line.
#pragma once

#include <string>
#include <vector>

namespace qrv {

struct CommandLine {
    bool help = false;
    bool version = false;
    bool choose = false;  // --choose: ask for the course even when one is known
    bool printOptions = false;
    bool setDebugPassword = false;  // --set-debug-password: read it from standard input
    bool verbose = false;           // --verbose: every console line to standard error
    std::string driveScript;        // --drive SCRIPT
    std::string stallLog;           // --stall-log FILE: the main loop's stalls
    std::string courseFolder;       // optional installation folder
    std::string error;              // set when the arguments make no sense
};

CommandLine ParseCommandLine(const std::vector<std::string>& arguments);
std::string UsageText();

}  // namespace qrv
