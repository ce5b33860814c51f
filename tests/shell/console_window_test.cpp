// The console window and its shortcut in a real GTK display (run under Xvfb).
#include "shell/console_log.h"
#include "shell/form_console.h"
#include "shell/main_window.h"
#include "shell/phon_var.h"

#include <gtest/gtest.h>

namespace qrv {
namespace {

// Reads the console's text out of the live widgets, so it proves what the window shows and not
// just what the log holds. The path depends on the window's layout: a new widget placed ahead of
// the scrolled window would break the casts.
std::string BufferText(GtkWindow* console) {
    // The text view is the first child of the scrolled window in the column.
    GtkWidget* column = gtk_window_get_child(console);
    GtkWidget* scroller = gtk_widget_get_first_child(column);
    GtkTextView* view = GTK_TEXT_VIEW(gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scroller)));
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    // GTK hands over a newly allocated string, so it is copied and then freed here.
    char* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    std::string result = text;
    g_free(text);
    return result;
}

// Filled in by Activate while the windows exist and checked by the test after the application has
// finished, when there are no widgets left to ask.
struct Outcome {
    bool hiddenAtStart = false;
    bool shownByAction = false;
    std::string accel;
    std::string textBefore;
    std::string textAfterClear;
    int width = 0, height = 0;
};

// Runs the whole scenario inside the application's activate signal, as windows can only be added
// to a running application. The order matters: log, open, show, log again, read, clear, read.
void Activate(GtkApplication* application, gpointer data) {
    auto* outcome = static_cast<Outcome*>(data);
    // Logged before the console window exists, so it can only appear there if the window takes
    // over the lines already collected.
    Console().Log("Test: before the window", clWhite);
    TFormConsole console(nullptr);
    {
        // The inner block ends the frame before the console it was given, which has to outlive it.
        MainWindowFrame frame(application, console);
        frame.Present();
        outcome->hiddenAtStart = !gtk_widget_get_visible(GTK_WIDGET(console.Window()));
        // The list ends with a null pointer, so its first entry is tested before use.
        char** accels = gtk_application_get_accels_for_action(application, "win.show-console");
        if (accels && accels[0]) outcome->accel = accels[0];
        g_strfreev(accels);
        gtk_widget_activate_action(GTK_WIDGET(frame.Window()), "win.show-console", nullptr);
        outcome->shownByAction = gtk_widget_get_visible(GTK_WIDGET(console.Window()));
        gtk_window_get_default_size(console.Window(), &outcome->width, &outcome->height);
        Console().Log("device failed", clRed);
        outcome->textBefore = BufferText(console.Window());
        console.Button1Click();
        Console().Log("after clear", clWhite);
        outcome->textAfterClear = BufferText(console.Window());
        // The application runs for as long as it has windows. Without this the run in the test
        // would not return.
        gtk_window_destroy(frame.Window());
    }
}

TEST(ConsoleWindowTest, ShortcutShowsConsoleWithCollectedLines) {
    if (!gtk_init_check()) GTEST_SKIP() << "no display";
    Outcome outcome;
    // Non-unique keeps the activation in this process; otherwise another instance with the same id
    // could receive it, and outcome would stay unfilled.
    GtkApplication* application = gtk_application_new("org.quorvane.ConsoleTest", G_APPLICATION_NON_UNIQUE);
    g_signal_connect(application, "activate", G_CALLBACK(Activate), &outcome);
    g_application_run(G_APPLICATION(application), 0, nullptr);
    g_object_unref(application);

    EXPECT_TRUE(outcome.hiddenAtStart);
    EXPECT_TRUE(outcome.shownByAction);
    EXPECT_EQ(outcome.accel, "<Control><Alt>c");
    // These are the default sizes asked for, not the sizes on screen, so the display does not
    // affect them.
    EXPECT_EQ(outcome.width, 477);
    EXPECT_EQ(outcome.height, 387);
    EXPECT_NE(outcome.textBefore.find("> Test: before the window\n"), std::string::npos)
        << outcome.textBefore;
    EXPECT_NE(outcome.textBefore.find("> device failed\n"), std::string::npos);
    EXPECT_EQ(outcome.textAfterClear.find("device failed"), std::string::npos);
    EXPECT_NE(outcome.textAfterClear.find("> after clear"), std::string::npos);
}

}  // namespace
}  // namespace qrv
