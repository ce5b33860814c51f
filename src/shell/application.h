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

// Sets the store's program folder (the course folder) and name (the
// program file's) and enters the folder. False with a message naming the
// folder when it does not exist.
bool UseCourseFolder(const std::string& folder, TPhonVar& store, std::string& error);
// The same for the course of the command line: the folder given, else the
// course beside the program file, else the course played last. The modes
// without a window use it; they never ask.
bool ResolveInstallation(const CommandLine& line, TPhonVar& store, std::string& error);

int RunPrintOptions(const CommandLine& line);
int RunApplication(const CommandLine& line, StartUpHooks hooks);

}  // namespace qrv
