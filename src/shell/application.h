// Start-up and shut-down of the program: the order in which the singletons
// come to life, the message loop, and the way out.
#pragma once

#include "shell/command_line.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>

namespace qrv {

class MainWindowFrame;
class TFormConsole;
class TPhonVar;

struct StartUpHooks {
    // Creates the main window; nullptr when its creation ended the start.
    std::function<std::unique_ptr<MainWindowFrame>(GtkApplication*, TFormConsole&)> createMainWindow;
};

// Sets the store's program folder and name from the command line: the
// folder of the program file, or the course folder given. Returns false with
// a message when the folder does not exist.
bool ResolveInstallation(const CommandLine& line, TPhonVar& store, std::string& error);

int RunPrintOptions(const CommandLine& line);
int RunApplication(const CommandLine& line, StartUpHooks hooks);

}  // namespace qrv
