// The main window as the start-up sequence and the driver see it. The course
// window builds on this frame: it owns the menu actions, the console
// shortcut and the panes a drive script talks to.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace qrv {

class TFormConsole;

// What a drive script may do to the panes of a window.
class DrivablePanes {
public:
    virtual ~DrivablePanes() = default;
    virtual bool HasPane(const std::string& pane) const = 0;
    // A document has finished loading in the pane and no other is loading.
    virtual bool DocumentLoaded(const std::string& pane) const = 0;
    virtual bool IsLoading(const std::string& pane) const = 0;
    virtual void Navigate(const std::string& pane, const std::string& address) = 0;
    // The script's result as text, or nullopt with error set.
    virtual std::optional<std::string> Evaluate(const std::string& pane, const std::string& script,
                                                std::string& error) = 0;
    virtual bool SnapshotPane(const std::string& pane, const std::string& file, std::string& error) = 0;
    // The pane's widget, for real pointer input.
    virtual GtkWidget* PaneWidget(const std::string& pane) const = 0;
};

class MainWindowFrame {
public:
    MainWindowFrame(GtkApplication* application, TFormConsole& console);
    virtual ~MainWindowFrame();
    MainWindowFrame(const MainWindowFrame&) = delete;
    MainWindowFrame& operator=(const MainWindowFrame&) = delete;

    GtkWindow* Window() const { return GTK_WINDOW(window_); }
    void Present();
    void ShowConsole();
    // The panes, or nullptr while the window has none.
    virtual DrivablePanes* Panes() { return nullptr; }
    // The display window ("window") and its video panel ("Panel1"), or
    // nullptr when the window shows none.
    virtual GtkWidget* DisplayControl(const std::string&) { return nullptr; }

protected:
    GtkApplicationWindow* window_ = nullptr;
    TFormConsole& console_;
};

// Saves a picture of the whole window as PNG.
bool SnapshotWindow(GtkWindow* window, const std::string& file, std::string& error);

}  // namespace qrv
