#include "shell/application.h"

#include <cstdio>

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    qrv::CommandLine line = qrv::ParseCommandLine(arguments);
    if (!line.error.empty()) {
        std::fprintf(stderr, "quorvane: %s\n\n%s", line.error.c_str(), qrv::UsageText());
        return 2;
    }
    if (line.help) {
        std::fputs(qrv::UsageText(), stdout);
        return 0;
    }
    if (line.printOptions) return qrv::RunPrintOptions(line);
    return qrv::RunApplication(line, {});
}
