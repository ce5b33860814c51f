#include "shell/application.h"

#include "platform/atomic_file.h"
#include "platform/event_guard.h"
#include "platform/gtk_message_box.h"
#include "platform/install_dirs.h"
#include "platform/js_string.h"
#include "platform/paths.h"
#include "platform/renderer_choice.h"
#include "platform/settings_store.h"
#include "platform/stall_probe.h"
#include "platform/stop_signals.h"
#include "platform/translation.h"
#include "platform/write_queue.h"
#include "platform/x11_input.h"
#include "shell/console_log.h"
#include "shell/course_choice.h"
#include "shell/drive_script.h"
#include "shell/form_console.h"
#include "shell/form_course_chooser.h"
#include "shell/form_login.h"
#include "shell/main_window.h"
#include "shell/phon_var.h"
#include "shell/print_options.h"
#include "shell/text_utils.h"

#include <unistd.h>
#include <pugixml.hpp>

#include <cstdio>
#include <iostream>

namespace qrv {

namespace {

// The desktop file, the icon and the software-centre entry carry this name.
constexpr const char* kApplicationId = "org.quorvane.Player";

}  // namespace

// Changes the working directory of the whole process, so a relative path that is meant from the
// place where the program was started must be made absolute before this call; RunApplication does
// so for the drive script. On false, error holds the text for the user. When only the chdir fails,
// the store has already been given the new installation, so the callers stop there.
bool UseCourseFolder(const std::string& courseFolder, TPhonVar& store, std::string& error) {
    std::string folder = AbsolutePath(courseFolder);
    if (!DirectoryExists(folder)) {
        error = Fill(_("The course folder {1} does not exist."), {folder});
        return false;
    }
    store.SetInstallation(folder, StemOfPath(ProgramFile()));
    // Relative folder options are meant relative to the installation, as
    // when the program is started from its own folder.
    if (::chdir(folder.c_str()) != 0) {
        error = Fill(_("Cannot enter the course folder {1}."), {folder});
        return false;
    }
    return true;
}

bool ResolveInstallation(const CommandLine& line, TPhonVar& store, std::string& error) {
    const std::string program = ProgramFile();
    CourseChoice course = FindCourse(line.courseFolder, false, FolderOfPath(program), StemOfPath(program),
                                     SettingsStore::User());
    if (course.from == CourseFrom::Chooser) {
        error =
            Fill(_("No course: there is none beside the program ({1}) and none was played before; give its "
                   "folder."),
                 {FolderOfPath(program)});
        return false;
    }
    return UseCourseFolder(course.folder, store, error);
}

// Needs neither GTK nor the main loop. Returns 1 when no course is found or the options do not
// load, and 0 once they are printed; the options go to standard output and the error to standard
// error, so the output can be piped.
int RunPrintOptions(const CommandLine& line) {
    TPhonVar& store = PhonVar();
    std::string error;
    if (!ResolveInstallation(line, store, error)) {
        std::cerr << "quorvane: " << error << "\n";
        return 1;
    }
    if (store.LoadOptions(SettingsStore::User()) != LoadOutcome::Loaded) return 1;
    PrintOptions(store, std::cout);
    // Printing must leave the user's settings as it found them.
    store.RestoreInlineImages(SettingsStore::User());
    return 0;
}

namespace {

// While driving, boxes go to standard error and are kept for expect-box.
class DriveBoxes : public StderrBoxes {
public:
    // The text is stored before the base class answers, so expect-box finds the box in the order
    // in which it came up.
    BoxResult Show(const MessageBoxRequest& request) override {
        shown.push_back(request.text);
        return StderrBoxes::Show(request);
    }
    std::vector<std::string> shown;  // not yet matched by expect-box
};

// Everything the running program owns, in creation order.
struct Program {
    CommandLine line;
    StartUpHooks hooks;
    GtkApplication* application = nullptr;
    std::unique_ptr<GtkBoxes> boxes;
    DriveBoxes* driveBoxes = nullptr;
    std::unique_ptr<TFormConsole> console;
    std::unique_ptr<TFormCourseChooser> chooser;
    std::unique_ptr<TFormLogIn> logIn;
    std::unique_ptr<MainWindowFrame> mainWindow;
    std::string startFolder;  // where the program was started, for script paths
    bool optionsLoaded = false;
    bool windowOpen = false;      // the main window is shown and not yet destroyed
    bool windowSeen = false;      // the main window was shown in this run
    bool stopping = false;        // the application was told to end
    bool holding = false;         // the application is held while the chooser or the log-in dialog is up
    bool driving = false;         // the drive script has started
    bool creatingWindow = false;  // inside the main window's creation (which may run the loop)
    // Zero means nothing special was asked for; RunApplication then returns the status of
    // g_application_run.
    int exitCode = 0;
};

// Told to end: a drive script's waits end too, so that the program does.
bool endAsked = false;

void Quit(Program& program, int code) {
    program.exitCode = code;
    program.stopping = true;
    endAsked = true;
    g_application_quit(G_APPLICATION(program.application));
}

// --- the driver ---

void RunFor(int milliseconds) {
    bool done = false;
    const guint source = g_timeout_add(
        static_cast<guint>(milliseconds),
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &done);
    while (!done && !endAsked) g_main_context_iteration(nullptr, TRUE);
}

template <class Predicate>
bool WaitUntil(Predicate predicate, int milliseconds) {
    for (int waited = 0;; waited += 20) {
        if (predicate()) return true;
        if (waited >= milliseconds || endAsked) return false;
        RunFor(20);
    }
}

class Driver {
public:
    explicit Driver(Program& program) : program_(program) {}

    int Run(const std::string& file) {
        std::string text;
        if (!ReadBoundedFile(file, FileKind::Script, text)) return Fail(0, "cannot read the script " + file);
        DriveScript script = ParseDriveScript(text);
        if (!script.error.empty()) {
            std::fprintf(stderr, "%s\n", script.error.c_str());
            return 1;
        }
        for (const DriveLine& line : script.lines) {
            // The main window opens once the log-in dialog has done its part.
            if (NeedsMainWindow(line) && !program_.windowSeen)
                WaitUntil([&] { return program_.windowOpen || program_.stopping; }, kMainWindowWaitMs);
            if (program_.stopping || (NeedsMainWindow(line) && !program_.windowOpen)) {
                if (!program_.stopping && !program_.windowSeen)
                    return Fail(line.number, "the main window did not open (is the log-in dialog waiting?)");
                // A page command or the log-in dialog ended the program; that is what the script asked for.
                std::fprintf(stderr, "driver: the %s before line %d\n",
                             program_.windowSeen ? "main window closed" : "program ended", line.number);
                return 0;
            }
            std::string why;
            // What a line sets off, the stall probe names after the line.
            BusyWith busy("drive:" + std::to_string(line.number));
            if (!Execute(line, why)) {
                if (!program_.stopping) return Fail(line.number, why);
                std::fprintf(stderr, "driver: the program was told to end at line %d\n", line.number);
                return program_.exitCode;
            }
            if (line.action == DriveAction::Quit) return 0;
        }
        return 0;
    }

private:
    static constexpr int kMainWindowWaitMs = 30000;
    // How long expect-log waits for its line.
    static constexpr int kExpectLogMs = 5000;
    // How long a real click may take to reach the page.
    static constexpr int kPressMs = 3000;
    // How long the log-in dialog may take over a password's check and a save.
    static constexpr int kDialogBusyMs = 120000;

    // True for lines that must wait for the main window. The login and chooser panes come before
    // that window, and the listed actions work without one. The display pane counts as needing it,
    // since WindowWidget gets that window from the main window.
    static bool NeedsMainWindow(const DriveLine& line) {
        switch (line.action) {
            case DriveAction::Wait:
            case DriveAction::ExpectLog:
            case DriveAction::ExpectFile:
            case DriveAction::ExpectBox:
            case DriveAction::Choose:
            case DriveAction::Quit: return false;
            default: return line.pane != "login" && line.pane != "chooser";
        }
    }

    int Fail(int number, const std::string& why) {
        std::fprintf(stderr, "line %d: %s\n", number, why.c_str());
        return 1;
    }

    // Looked up anew for each line, as the window may have closed since the last one. No open
    // window, no panes and an unknown pane name all give null and the same message. The pointer is
    // borrowed from the main window.
    DrivablePanes* PanesFor(const std::string& pane, std::string& why) {
        DrivablePanes* panes = program_.windowOpen ? program_.mainWindow->Panes() : nullptr;
        if (!panes || !panes->HasPane(pane)) {
            why = "the window has no " + pane + " pane";
            return nullptr;
        }
        return panes;
    }

    // An empty result means failure with the reason in why; a script whose value is an empty
    // string is still a result.
    std::optional<std::string> Evaluate(const DriveLine& line, const std::string& script, std::string& why) {
        DrivablePanes* panes = PanesFor(line.pane, why);
        if (!panes) return std::nullopt;
        return panes->Evaluate(line.pane, script, why);
    }

    // The log-in dialog while it is shown.
    TFormLogIn* LogIn(std::string& why) {
        if (program_.logIn && program_.logIn->Showing()) return program_.logIn.get();
        why = "the log-in dialog is not shown";
        return nullptr;
    }

    // May give null: the dialogs do not exist before they are needed, and the main window counts
    // only while windowOpen is set. A name other than the first three is taken as the display
    // window.
    GtkWidget* WindowWidget(const std::string& name) {
        if (name == "login") return program_.logIn ? GTK_WIDGET(program_.logIn->Window()) : nullptr;
        if (name == "chooser") return program_.chooser ? GTK_WIDGET(program_.chooser->Window()) : nullptr;
        if (name == "window")
            return program_.windowOpen ? GTK_WIDGET(program_.mainWindow->Window()) : nullptr;
        return program_.windowOpen ? program_.mainWindow->DisplayControl("window") : nullptr;
    }

    // Goes by whether the widget is mapped, not by whether the object exists. A window that was
    // never created is therefore not shown, so waiting for it to be gone succeeds at once.
    bool WindowShown(const std::string& name) {
        GtkWidget* window = WindowWidget(name);
        return window && gtk_widget_get_mapped(window);
    }

    // A line on one of the program's own windows.
    bool ExecuteOnDialog(const DriveLine& line, std::string& why) {
        if (line.action == DriveAction::WaitWindow) {
            bool shown = line.argument == "shown";
            if (WaitUntil([&] { return WindowShown(line.pane) == shown; }, line.milliseconds)) return true;
            why = "waited " + std::to_string(line.milliseconds) + " ms for the " + line.pane +
                  " window to be " + line.argument;
            return false;
        }
        if (line.action == DriveAction::Snapshot) {
            if (WindowShown(line.pane))
                return SnapshotWindow(GTK_WINDOW(WindowWidget(line.pane)), OutputPath(line.argument), why);
            why = "the " + line.pane + " window is not shown";
            return false;
        }
        if (line.pane == "chooser") {
            if (!WindowShown("chooser")) {
                why = "the course chooser is not shown";
                return false;
            }
            bool done = false;
            switch (line.action) {
                case DriveAction::Close:
                    program_.chooser->Close();
                    done = true;
                    break;
                case DriveAction::Key:
                    done = SendKeys(GTK_WIDGET(program_.chooser->Window()), line.argument, why);
                    break;
                case DriveAction::Click: {
                    GtkWidget* control = program_.chooser->Control(line.argument);
                    if (!control) {
                        why = "the course chooser has no " + line.argument + " (" +
                              program_.chooser->ControlNames() + ")";
                        return false;
                    }
                    done = SendClick(control, why);
                    break;
                }
                case DriveAction::Expect: {
                    std::optional<std::string> text = program_.chooser->TextOf(line.argument, why);
                    if (!text) return false;
                    if (*text == line.text) return true;
                    why = "expected '" + line.text + "', found '" + *text + "'";
                    return false;
                }
                default: why = "the course chooser does not take this line"; return false;
            }
            RunFor(20);
            return done;
        }
        if (line.pane == "display") {
            if (!WindowShown("display")) {
                why = "the display window is not shown";
                return false;
            }
            GtkWidget* window = WindowWidget("display");
            switch (line.action) {
                case DriveAction::Key: return SendKeys(window, line.argument, why);
                case DriveAction::Click: {
                    GtkWidget* control = program_.mainWindow->DisplayControl(line.argument);
                    if (control) return SendClick(control, why);
                    why = "the display window has no " + line.argument;
                    return false;
                }
                case DriveAction::Close: gtk_window_close(GTK_WINDOW(window)); return true;
                default: why = "the display window does not take this line"; return false;
            }
        }
        TFormLogIn* dialog = LogIn(why);
        if (!dialog) return false;
        bool done = false;
        switch (line.action) {
            case DriveAction::Type: done = dialog->TypeInto(line.argument, line.text, why); break;
            case DriveAction::Click: done = dialog->Press(line.argument, why); break;
            case DriveAction::Select: done = dialog->Choose(line.argument, line.text, why); break;
            case DriveAction::Close:
                dialog->Close();
                done = true;
                break;
            case DriveAction::Key: done = SendKeys(GTK_WIDGET(dialog->Window()), line.argument, why); break;
            case DriveAction::Expect: {
                std::optional<std::string> text = dialog->TextOf(line.argument, why);
                if (!text) return false;
                if (*text == line.text) return true;
                why = "expected '" + line.text + "', found '" + *text + "'";
                return false;
            }
            default: why = "the log-in dialog does not take this line"; return false;
        }
        // What the line set off (a password checked off the main loop, a
        // message, the next window) happens before the next line.
        if (done && !WaitUntil([&] { return !dialog->Busy(); }, kDialogBusyMs)) {
            why = "the log-in dialog was still busy after " + std::to_string(kDialogBusyMs) + " ms";
            return false;
        }
        RunFor(20);
        return done;
    }

    // "choose [FOLDER]": the folder opened in the chooser, then the Open button.
    bool Choose(const DriveLine& line, std::string& why) {
        TFormCourseChooser* chooser = WindowShown("chooser") ? program_.chooser.get() : nullptr;
        if (!chooser) {
            why = "the course chooser is not shown";
            return false;
        }
        if (!line.argument.empty()) {
            const std::string folder = AbsolutePath(
                line.argument[0] == '/' ? line.argument : program_.startFolder + "/" + line.argument);
            chooser->Select(folder);
            if (!WaitUntil([&] { return AbsolutePath(chooser->Chosen()) == folder; }, 5000)) {
                why = "the course chooser did not take " + folder + " (it has " + chooser->Chosen() + ")";
                return false;
            }
        } else if (!WaitUntil([&] { return !chooser->Chosen().empty(); }, 5000)) {
            why = "the course chooser has chosen no folder";
            return false;
        }
        chooser->Open();
        RunFor(20);
        return true;
    }

    // "KEY KEY ...": real presses, one after the other, where the keyboard
    // focus of the widget's window is.
    static bool SendKeys(GtkWidget* widget, const std::string& keys, std::string& why) {
        std::string rest = keys;
        for (std::string key = TakeFirstWord(rest); !key.empty(); key = TakeFirstWord(rest)) {
            if (!SendKeyTo(widget, key, why)) return false;
            RunFor(30);
        }
        return true;
    }

    static std::string TakeFirstWord(std::string& rest) {
        rest = Trim(rest);
        const size_t end = rest.find_first_of(" \t");
        std::string word = rest.substr(0, end);
        rest = end == std::string::npos ? std::string() : rest.substr(end);
        return word;
    }

    // "press PANE ID": a real click at the centre of the element, which must
    // be where the user sees it (inside the pane, not covered); the line
    // holds once the click has reached the element (or a page began to load).
    bool Press(const DriveLine& line, std::string& why) {
        DrivablePanes* panes = PanesFor(line.pane, why);
        GtkWidget* widget = panes ? panes->PaneWidget(line.pane) : nullptr;
        if (!widget) return false;
        const std::string id = JsStringLiteral(line.argument);
        std::optional<std::string> place =
            Evaluate(line,
                     "(function(){var e=document.getElementById(" + id +
                         ");if(!e)throw new Error('no element '+" + id +
                         ");var r=e.getBoundingClientRect(),x=r.left+r.width/2,y=r.top+r.height/2;"
                         "if(!(r.width>0&&r.height>0))return 'not shown';"
                         "if(x<0||y<0||x>=innerWidth||y>=innerHeight)return 'outside the pane: its centre "
                         "'+Math.round(x)+"
                         "','+Math.round(y)+' of '+innerWidth+'x'+innerHeight;"
                         "var at=document.elementFromPoint(x,y);if(!at||(at!==e&&!e.contains(at)))"
                         "return 'covered by '+(at?(at.id||at.tagName):'nothing');"
                         "window.qrvPressed=false;e.addEventListener('click',function(){window.qrvPressed="
                         "true;},{once:true});"
                         "return 'at '+x+' '+y;})()",
                     why);
        if (!place) return false;
        double x = 0, y = 0;
        if (std::sscanf(place->c_str(), "at %lf %lf", &x, &y) != 2) {
            why = line.argument + ": " + *place;
            return false;
        }
        const bool loadingBefore = panes->IsLoading(line.pane);
        if (!SendClickAt(widget, x, y, why)) return false;
        std::string ignored;
        if (WaitUntil(
                [&] {
                    if (!loadingBefore && panes->IsLoading(line.pane)) return true;
                    // "undefined": another document stands in the pane, which the click brought.
                    auto pressed = panes->Evaluate(line.pane, "String(window.qrvPressed)", ignored);
                    return pressed && (*pressed == "true" || *pressed == "undefined");
                },
                kPressMs))
            return true;
        why = "the click at " + std::to_string(static_cast<int>(x)) + "," +
              std::to_string(static_cast<int>(y)) + " did not reach " + line.argument + " within " +
              std::to_string(kPressMs) + " ms (is another window over it?)";
        return false;
    }

    bool Execute(const DriveLine& line, std::string& why) {
        if (IsDialogName(line.pane)) return ExecuteOnDialog(line, why);
        switch (line.action) {
            case DriveAction::Choose: return Choose(line, why);
            case DriveAction::Wait: RunFor(line.milliseconds); return true;
            case DriveAction::Quit:
                if (program_.windowOpen)
                    gtk_window_close(program_.mainWindow->Window());
                else
                    Quit(program_, 0);
                return true;
            case DriveAction::ExpectBox: {
                std::vector<std::string>& shown = program_.driveBoxes->shown;
                for (size_t i = 0; i < shown.size(); ++i) {
                    if (shown[i].find(line.argument) == std::string::npos) continue;
                    shown.erase(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                    return true;
                }
                why = "no message box since the last expect-box says '" + line.argument + "'";
                return false;
            }
            case DriveAction::Drag:
            case DriveAction::DoubleClick: {
                DrivablePanes* panes = PanesFor(line.pane, why);
                GtkWidget* widget = panes ? panes->PaneWidget(line.pane) : nullptr;
                if (!widget) return false;
                const double x = line.numbers[0], y = line.numbers[1];
                if (line.action == DriveAction::DoubleClick) {
                    if (!SendDoubleClick(widget, x, y, why)) return false;
                    RunFor(300);
                    return true;
                }
                if (!WindowOrigin(GTK_WIDGET(program_.mainWindow->Window()), dragStartX_, dragStartY_, why))
                    return false;
                return SendDrag(widget, x, y, line.numbers[2], line.numbers[3], RunFor, why);
            }
            case DriveAction::Press: return Press(line, why);
            case DriveAction::ExpectWindow: {
                GtkWindow* window = program_.mainWindow->Window();
                if (line.argument == "framed" || line.argument == "unframed") {
                    bool framed = false;
                    if (!WindowFramed(window, framed, why)) return false;
                    if (framed == (line.argument == "framed")) return true;
                    why = framed ? "the window manager draws a frame round the window"
                                 : "the window has no frame of the window manager";
                    return false;
                }
                if (line.argument == "moved" || line.argument == "still") {
                    int x = 0, y = 0;
                    if (!WindowOrigin(GTK_WIDGET(window), x, y, why)) return false;
                    const bool moved = x != dragStartX_ || y != dragStartY_;
                    if (moved == (line.argument == "moved")) return true;
                    why = "the window went from " + std::to_string(dragStartX_) + "," +
                          std::to_string(dragStartY_) + " to " + std::to_string(x) + "," + std::to_string(y);
                    return false;
                }
                // A Wayland compositor never says that a window is minimized,
                // so "normal" would hold for a minimized window too.
                if (line.argument == "minimized" && !OnX11Display(GTK_WIDGET(window))) {
                    why = "a Wayland compositor does not tell whether a window is minimized";
                    return false;
                }
                GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
                const GdkToplevelState state = surface && GDK_IS_TOPLEVEL(surface)
                                                   ? gdk_toplevel_get_state(GDK_TOPLEVEL(surface))
                                                   : GdkToplevelState{};
                const std::string found = (state & GDK_TOPLEVEL_STATE_MINIMIZED)   ? "minimized"
                                          : (state & GDK_TOPLEVEL_STATE_MAXIMIZED) ? "maximized"
                                                                                   : "normal";
                if (found == line.argument) return true;
                why = "the window is " + found;
                return false;
            }
            case DriveAction::Key: {
                DrivablePanes* panes = PanesFor(line.pane, why);
                GtkWidget* widget = panes ? panes->PaneWidget(line.pane) : nullptr;
                if (!widget) return false;
                // What a command queued before this line does comes first.
                std::string ignored;
                panes->Evaluate(line.pane, "true", ignored);
                return SendKeys(widget, line.argument, why);
            }
            case DriveAction::WaitWindow: {
                // The pop-up page window.
                DrivablePanes* panes = PanesFor(line.pane, why);
                GtkWidget* widget = panes ? panes->PaneWidget(line.pane) : nullptr;
                if (!widget) return false;
                const bool shown = line.argument == "shown";
                auto mapped = [&] {
                    return gtk_widget_get_mapped(GTK_WIDGET(gtk_widget_get_root(widget))) != 0;
                };
                if (WaitUntil([&] { return mapped() == shown; }, line.milliseconds)) return true;
                why = "waited " + std::to_string(line.milliseconds) + " ms for the pop-up window to be " +
                      line.argument;
                return false;
            }
            case DriveAction::Select:
            case DriveAction::Close:
                why = "this line needs the login, display or chooser window";
                return false;
            case DriveAction::ExpectLog:
                // A page's command runs after the click that asked for it.
                if (WaitUntil([&] { return Console().Contains(line.argument); }, kExpectLogMs)) return true;
                why = "no console line contains '" + line.argument + "' (waited " +
                      std::to_string(kExpectLogMs) + " ms)";
                return false;
            case DriveAction::ExpectFile: {
                std::string path =
                    line.argument[0] == '/' ? line.argument : PhonVar().ProgramPath(line.argument);
                if (FileExists(path)) return true;
                why = "expected the file " + path + ", found none";
                return false;
            }
            case DriveAction::Snapshot:
                if (line.pane == "window") {
                    if (!program_.windowOpen) {
                        why = "there is no main window";
                        return false;
                    }
                    return SnapshotWindow(program_.mainWindow->Window(), OutputPath(line.argument), why);
                } else {
                    DrivablePanes* panes = PanesFor(line.pane, why);
                    return panes && panes->SnapshotPane(line.pane, OutputPath(line.argument), why);
                }
            case DriveAction::WaitLoad: {
                DrivablePanes* panes = PanesFor(line.pane, why);
                if (!panes) return false;
                RunFor(50);  // a navigation just asked for may not have started yet
                if (WaitUntil([&] { return panes->DocumentLoaded(line.pane); }, line.milliseconds))
                    return true;
                why = panes->IsLoading(line.pane)
                          ? "the " + line.pane + " pane was still loading after " +
                                std::to_string(line.milliseconds) + " ms"
                          : "no document loaded in the " + line.pane + " pane within " +
                                std::to_string(line.milliseconds) + " ms";
                return false;
            }
            case DriveAction::Navigate: {
                DrivablePanes* panes = PanesFor(line.pane, why);
                if (!panes) return false;
                panes->Navigate(line.pane, line.argument);
                return true;
            }
            case DriveAction::Click:
            case DriveAction::Type:
            case DriveAction::Eval: return Evaluate(line, ScriptOf(line), why).has_value();
            case DriveAction::Print: {
                auto value = Evaluate(line, "String(" + line.argument + ")", why);
                if (!value) return false;
                std::fprintf(stdout, "%s\n", value->c_str());
                std::fflush(stdout);
                return true;
            }
            case DriveAction::WaitFor: {
                std::string last;
                bool held = WaitUntil(
                    [&] {
                        auto value = Evaluate(line, "!!(" + line.argument + ")", last);
                        return value && *value == "true";
                    },
                    line.milliseconds);
                if (held) return true;
                why = "waited " + std::to_string(line.milliseconds) + " ms for " + line.argument +
                      (last.empty() ? "" : " (" + last + ")");
                return false;
            }
            case DriveAction::Expect: {
                auto value = Evaluate(line, "String(" + line.argument + ")", why);
                if (!value) return false;
                if (*value == line.text) return true;
                why = "expected '" + line.text + "', found '" + *value + "'";
                return false;
            }
        }
        return false;
    }

    static std::string ScriptOf(const DriveLine& line);

    // Pictures land where the script's author started the program.
    std::string OutputPath(const std::string& file) const {
        // The start folder was stored before the course folder became the working directory, so it
        // must be put in front here. Missing folders on the way are created, which makes this more
        // than a lookup.
        std::string path = file[0] == '/' ? file : program_.startFolder + "/" + file;
        MakeFolders(FolderOfPath(path));
        return path;
    }

    // Borrowed from RunApplication, whose frame outlasts the driver.
    Program& program_;
    int dragStartX_ = 0, dragStartY_ = 0;  // where the window was when the last drag began
};

// Builds the JavaScript for a line. The function around it keeps its variable out of the page's
// globals, the literals are quoted by JsStringLiteral so that quotes in an id or a text do not
// break the code, and returning true gives Evaluate a value to report.
std::string Driver::ScriptOf(const DriveLine& line) {
    switch (line.action) {
        case DriveAction::Click:
            return "(function(){var e=document.getElementById(" + JsStringLiteral(line.argument) +
                   ");if(!e)throw new Error('no element '+" + JsStringLiteral(line.argument) +
                   ");e.click();return true;})()";
        // Setting value from a script fires no input event, so one is sent by hand; it bubbles, so
        // that listeners on a parent element hear it too.
        case DriveAction::Type:
            return "(function(){var e=document.getElementById(" + JsStringLiteral(line.argument) +
                   ");if(!e)throw new Error('no element '+" + JsStringLiteral(line.argument) +
                   ");e.value=" + JsStringLiteral(line.text) +
                   ";e.dispatchEvent(new Event('input',{bubbles:true}));return true;})()";
        default: return line.argument;
    }
}

// --- the start-up sequence ---

void OnMainWindowClosed(GtkWidget*, gpointer data) {
    auto* program = static_cast<Program*>(data);
    // Cleared first, as it is the sign for the rest of the code that the window's widgets may be
    // used; the MainWindowFrame object itself lives on until RunApplication destroys it. The exit
    // code is left alone, so a plain close ends with the status of the run.
    program->windowOpen = false;
    program->stopping = true;
    g_application_quit(G_APPLICATION(program->application));
}

// The script starts from the main loop itself: a creation step that waits
// in a nested loop (the panes' content filter) must not start it inside the
// creation, where it would wait for a window that cannot open before it returns.
void StartDriver(Program& program) {
    if (program.line.driveScript.empty() || program.driving) return;
    program.driving = true;
    // At idle priority, as the toolkit's own drawing goes first.
    g_timeout_add_full(
        G_PRIORITY_DEFAULT_IDLE, 20,
        [](gpointer data) -> gboolean {
            auto* program = static_cast<Program*>(data);
            if (program->creatingWindow) return G_SOURCE_CONTINUE;
            Driver driver(*program);
            int code = driver.Run(program->line.driveScript);
            if (program->windowOpen) gtk_window_close(program->mainWindow->Window());
            // A signal's end keeps its status.
            Quit(*program, program->stopping && program->exitCode != 0 ? program->exitCode : code);
            return G_SOURCE_REMOVE;
        },
        &program, nullptr);
}

// GApplication ends its run when nothing holds it and it has no windows. The hold spans the time
// until the user answers, and Release is its counterpart.
void Hold(Program& program) {
    g_application_hold(G_APPLICATION(program.application));
    program.holding = true;
}

// Does nothing without a hold, since one release too many is an error in GApplication. Callers
// open the next window or hold again in the same callback, before the main loop can find the
// application without a user.
void Release(Program& program) {
    if (program.holding) g_application_release(G_APPLICATION(program.application));
    program.holding = false;
}

// Start-up from the main window on; what escapes ends the program after one plain box.
void OpenMainWindow(Program& program) {
    try {
        BusyWith busy("main window", BusyLine::Logged);
        program.creatingWindow = true;
        if (program.hooks.createMainWindow)
            program.mainWindow = program.hooks.createMainWindow(program.application, *program.console);
        else
            program.mainWindow = std::make_unique<MainWindowFrame>(program.application, *program.console);
        program.creatingWindow = false;
        if (!program.mainWindow) {
            Quit(program, 1);
            return;
        }
        g_signal_connect(program.mainWindow->Window(), "destroy", G_CALLBACK(OnMainWindowClosed), &program);
        program.windowOpen = true;
        program.windowSeen = true;
        program.mainWindow->Present();
    } catch (...) {
        program.creatingWindow = false;
        Boxes().Show({_("Unknown error"), _("Error"), BoxKind::Error, BoxButtons::Ok});
        Quit(program, 1);
    }
}

void AfterLogIn(Program& program, bool loggedIn) {
    Release(program);
    if (!loggedIn) {
        // The exit button: no main window; the settings as they were.
        program.logIn.reset();
        program.console.reset();
        PhonVar().RestoreInlineImages(SettingsStore::User());
        // The settings were restored just above; this keeps RunApplication from doing it a second
        // time at the end.
        program.optionsLoaded = false;
        Quit(program, 0);
        return;
    }
    OpenMainWindow(program);
}

// The window icon from the icon theme, which also searches the program's
// own share/icons (an installation under any prefix, the build tree).
void UseProgramIcon() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return;
    // The theme must know the folder before the icon is looked up by its name, which is the same
    // as the application's.
    gtk_icon_theme_add_search_path(gtk_icon_theme_get_for_display(display), IconFolder().c_str());
    gtk_window_set_default_icon_name(kApplicationId);
}

// A failure before any window of the course: a box that names what was
// looked for, and the end.
void EndStart(Program& program, const std::string& error) {
    // Written to the terminal as well as shown, so that a start from a shell or a script leaves a
    // trace of the reason.
    std::fprintf(stderr, "quorvane: %s\n", error.c_str());
    Boxes().Show({error, _("Error"), BoxKind::Error, BoxButtons::Ok});
    Quit(program, 1);
}

// From the options load to the message loop, on the course in folder.
void StartCourse(Program& program, const std::string& folder) {
    TPhonVar& store = PhonVar();
    std::string error;
    if (!UseCourseFolder(folder, store, error)) {
        EndStart(program, error);
        return;
    }
    store.SetDocument(std::make_unique<pugi::xml_document>());
    if (store.LoadOptions(SettingsStore::User()) != LoadOutcome::Loaded) {
        Quit(program, 1);
        return;
    }
    program.optionsLoaded = true;
    // Before the user list is read: an earlier version's folder of the
    // course is taken over; a folder that is not there is not made yet.
    store.ClaimStateFolder(false);
    // Opened last: opened first when the program starts without a course
    // (the course beside the program is found without that). A settings
    // file that cannot be written costs only that.
    if (store.ProgramFolder() != IncludeBackslash(ExecutableFolder()))
        RememberCourse(SettingsStore::User(), AbsolutePath(folder));

    program.console = std::make_unique<TFormConsole>(nullptr);
    // A script answers the log-in dialog too, so it starts before it.
    StartDriver(program);

    if (store.options.UseLogIn) {
        // Nobody has logged in yet: the list lies in the temporary folder itself.
        program.logIn = std::make_unique<TFormLogIn>(store);
        program.logIn->LoadUsers(store.UserPath("Users.dat", true));
        Hold(program);
        program.logIn->Show(program.application,
                            [&program](bool loggedIn) { AfterLogIn(program, loggedIn); });
        return;
    }
    OpenMainWindow(program);
}

void AfterChoice(Program& program, const std::string& folder) {
    Release(program);
    if (folder.empty()) {
        // Cancelled: nothing was loaded, nothing to restore.
        Quit(program, 0);
        return;
    }
    // Runs from the chooser's callback, long after Activate has returned, so the guard there no
    // longer covers it. An exception must not pass through GLib's C frames.
    try {
        StartCourse(program, folder);
    } catch (...) {
        Boxes().Show({_("Unknown error"), _("Error"), BoxKind::Error, BoxButtons::Ok});
        Quit(program, 1);
    }
}

void ShowCourseChooser(Program& program) {
    const std::string programName = StemOfPath(ProgramFile());
    program.chooser = std::make_unique<TFormCourseChooser>(
        programName,
        OfferedCourses(RememberedCourses(SettingsStore::User()), DemoCourseFolder(), programName));
    StartDriver(program);
    Hold(program);
    program.chooser->Show(program.application,
                          [&program](const std::string& folder) { AfterChoice(program, folder); });
}

void Activate(GtkApplication*, gpointer data) {
    auto& program = *static_cast<Program*>(data);
    BusyWith busy("start-up");
    UseProgramIcon();
    // Everything from the options load to the message loop runs inside one
    // guard: what escapes it ends the program after one plain box.
    try {
        const std::string file = ProgramFile();
        CourseChoice course = FindCourse(program.line.courseFolder, program.line.choose, FolderOfPath(file),
                                         StemOfPath(file), SettingsStore::User());
        if (course.from == CourseFrom::Chooser) {
            ShowCourseChooser(program);
            return;
        }
        StartCourse(program, course.folder);
    } catch (...) {
        Boxes().Show({_("Unknown error"), _("Error"), BoxKind::Error, BoxButtons::Ok});
        Quit(program, 1);
    }
}

}  // namespace

int RunApplication(const CommandLine& line, StartUpHooks hooks) {
    // The language is the user's, numbers keep the "C" form (UseUserLanguage).
    gtk_disable_setlocale();
    UseWorkingRenderers();
    Program program;
    endAsked = false;
    program.line = line;
    program.startFolder = AbsolutePath(".");
    if (!line.driveScript.empty()) program.line.driveScript = AbsolutePath(line.driveScript);
    program.hooks = std::move(hooks);
    program.application = gtk_application_new(kApplicationId, G_APPLICATION_NON_UNIQUE);

    bool driving = !line.driveScript.empty();
    DriveBoxes driveBoxes;
    program.driveBoxes = &driveBoxes;
    program.boxes = std::make_unique<GtkBoxes>([&program]() -> GtkWindow* {
        if (program.mainWindow) return program.mainWindow->Window();
        if (program.chooser && program.chooser->Showing()) return program.chooser->Window();
        return program.logIn && program.logIn->Showing() ? program.logIn->Window() : nullptr;
    });
    // While driving, nobody is there to press a button.
    ScopedBoxes boxes(driving ? static_cast<MessageBoxes&>(driveBoxes) : *program.boxes);
    // While driving, what goes wrong shows on the terminal; the test lines
    // only with --verbose.
    Console().SetEcho(line.verbose ? ConsoleEcho::All
                      : driving    ? ConsoleEcho::AllButTests
                                   : ConsoleEcho::None);
    SetErrorReporter([](const std::string& where, const std::string& message) {
        Console().Log(where + ": " + message, clRed);
        Boxes().Show({message, _("Error"), BoxKind::Error, BoxButtons::Ok});
    });
    // A file refused for what it is (a pipe, a device, far too large, a link
    // out of the program's folder) is named on the console; the program goes on.
    ReportRefusedFiles([](const std::string& line) { Console().Log(line, clRed); });

    std::unique_ptr<StallProbe> probe;
    if (!line.stallLog.empty()) {
        probe = std::make_unique<StallProbe>(line.stallLog);
        if (!probe->Error().empty()) {
            std::fprintf(stderr, "quorvane: --stall-log %s\n", probe->Error().c_str());
            return 2;
        }
    }
    g_signal_connect(program.application, "activate", G_CALLBACK(Activate), &program);
    // Told to end (a session closing, kill), the program ends as when its
    // window is closed: what is queued for the disk is written first; and
    // within a second, whatever the loop is busy with.
    auto signals = std::make_unique<StopSignals>([&program](int signal) { Quit(program, 128 + signal); },
                                                 StopSignals::kGrace);
    int status = g_application_run(G_APPLICATION(program.application), 0, nullptr);
    signals.reset();
    // What follows runs outside the loop: the probe would count it all.
    probe.reset();

    if (program.optionsLoaded) PhonVar().RestoreInlineImages(SettingsStore::User());
    SetErrorReporter(nullptr);
    ReportRefusedFiles(nullptr);
    program.mainWindow.reset();
    program.logIn.reset();
    program.chooser.reset();
    program.console.reset();
    FileWriter().Drain();
    g_object_unref(program.application);
    return program.exitCode != 0 ? program.exitCode : status;
}

}  // namespace qrv
