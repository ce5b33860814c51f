#include "course/form_main.h"
#include "platform/command_options.h"
#include "platform/course_scheme.h"
#include "platform/install_dirs.h"
#include "platform/password.h"
#include "platform/settings_store.h"
#include "platform/translation.h"
#include "shell/application.h"
#include "shell/phon_var.h"

#include <cstdio>
#include <iostream>

namespace {

// Reads the debug prompt's password from standard input and keeps its hash
// in the user's settings, under the course's key.
int SetDebugPassword(const qrv::CommandLine& line) {
    qrv::TPhonVar& store = qrv::PhonVar();
    std::string error;
    if (!qrv::ResolveInstallation(line, store, error)) {
        std::fprintf(stderr, "quorvane: %s\n", error.c_str());
        return 1;
    }
    // The options must be loaded before the write below, which builds its settings key from
    // RegKey.
    if (store.LoadOptions(qrv::SettingsStore::User()) != qrv::LoadOutcome::Loaded) return 1;
    store.RestoreInlineImages(qrv::SettingsStore::User());
    std::string password;
    // Takes one line without its line break; end of input leaves the string empty, which is
    // refused next.
    std::getline(std::cin, password);
    if (password.empty()) {
        std::fprintf(stderr, "quorvane: an empty password is not set\n");
        return 1;
    }
    std::error_code written = qrv::SettingsStore::User().WriteText(
        "Software\\" + store.options.RegKey, "DebugPasswordHash", qrv::HashPassword(password));
    if (written) {
        std::fprintf(stderr, "quorvane: %s: %s\n", qrv::SettingsStore::User().Path().c_str(),
                     written.message().c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    qrv::StartTool("quorvane");
    std::vector<std::string> arguments(argv + 1, argv + argc);
    qrv::CommandLine line = qrv::ParseCommandLine(arguments);
    if (!line.error.empty()) {
        std::fprintf(stderr, "quorvane: %s\n\n%s", line.error.c_str(), qrv::UsageText().c_str());
        return 2;
    }
    if (line.help) {
        std::fputs(qrv::UsageText().c_str(), stdout);
        return 0;
    }
    if (line.version) return qrv::PrintVersion("quorvane");
    if (line.printOptions) return qrv::RunPrintOptions(line);
    if (line.setDebugPassword) return SetDebugPassword(line);
    qrv::KeepCacheFolderUsable();
    qrv::StartUpHooks hooks;
    hooks.createMainWindow = [](GtkApplication* application,
                                qrv::TFormConsole& console) -> std::unique_ptr<qrv::MainWindowFrame> {
        return qrv::TForm1::Create(application, console);
    };
    return qrv::RunApplication(line, hooks);
}
