/*
 * Sets up the frame of the main window and saves pictures of windows as PNG. Title and sizes come
 * from the shared options, so these need to be loaded before a frame is constructed. The console
 * shortcut runs through a window action to OnShowConsole and from there to ShowConsole.
 * SnapshotWindow turns the main loop itself while it waits, so other handlers can run before it
 * returns.
 */
#include "shell/main_window.h"

#include "platform/code_page.h"
#include "platform/event_guard.h"
#include "shell/form_console.h"
#include "shell/phon_var.h"

namespace qrv {

namespace {

// self is the pointer given to g_signal_connect. The work goes through Guarded because a C++
// exception must not unwind through GLib's C code.
void OnShowConsole(GSimpleAction*, GVariant*, gpointer self) {
    Guarded("ShowConsole", [&] { static_cast<MainWindowFrame*>(self)->ShowConsole(); });
}

}  // namespace

MainWindowFrame::MainWindowFrame(GtkApplication* application, TFormConsole& console) : console_(console) {
    window_ = GTK_APPLICATION_WINDOW(gtk_application_window_new(application));
    const TOptions& options = PhonVar().options;
    gtk_window_set_title(GTK_WINDOW(window_), TextInUtf8(options.TopTitle).c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), options.MinWidth, options.MinHeight);
    // The request is the lower limit for resizing. As the default size uses the same numbers, the
    // window opens at its smallest size unless it is maximized.
    gtk_widget_set_size_request(GTK_WIDGET(window_), options.MinWidth, options.MinHeight);

    GSimpleAction* show = g_simple_action_new("show-console", nullptr);
    g_signal_connect(show, "activate", G_CALLBACK(OnShowConsole), this);
    g_action_map_add_action(G_ACTION_MAP(window_), G_ACTION(show));
    // The action map holds its own reference, so the one from g_simple_action_new is given back
    // here.
    g_object_unref(show);
    const char* accels[] = {"<Control><Alt>c", nullptr};
    gtk_application_set_accels_for_action(application, "win.show-console", accels);
}

MainWindowFrame::~MainWindowFrame() = default;

void MainWindowFrame::Present() {
    if (PhonVar().options.FullScreen) gtk_window_maximize(GTK_WINDOW(window_));
    gtk_window_present(GTK_WINDOW(window_));
}

void MainWindowFrame::ShowConsole() {
    console_.Show(GTK_WINDOW(window_));
}

bool SnapshotWindow(GtkWindow* window, const std::string& file, std::string& error) {
    GtkWidget* widget = GTK_WIDGET(window);
    // A Wayland compositor sizes a window shown a moment ago on its own time.
    for (int wait = 0; wait < 200 && gtk_widget_get_visible(widget) &&
                       (gtk_widget_get_width(widget) <= 0 || gtk_widget_get_height(widget) <= 0);
         ++wait) {
        // Handles the pending events without blocking, then sleeps 10 ms. With 200 rounds a
        // visible window gets about two seconds to receive a size; a hidden one ends the wait at
        // once.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(10000);
    }
    int width = gtk_widget_get_width(widget);
    int height = gtk_widget_get_height(widget);
    if (width <= 0 || height <= 0) {
        error = "the window is not shown";
        return false;
    }
    // Right after a page change the window may not have drawn its next
    // frame yet; give it a moment.
    GskRenderNode* node = nullptr;
    for (int attempt = 0; attempt < 50 && !node; ++attempt) {
        GdkPaintable* paintable = gtk_widget_paintable_new(widget);
        GtkSnapshot* snapshot = gtk_snapshot_new();
        gdk_paintable_snapshot(paintable, snapshot, width, height);
        // This call also releases the snapshot, which is why only the paintable is unreferenced.
        // The node is null when nothing was drawn, and the loop then tries again, 50 times at 20
        // ms or more.
        node = gtk_snapshot_free_to_node(snapshot);
        g_object_unref(paintable);
        if (node) break;
        gtk_widget_queue_draw(widget);
        for (int i = 0; i < 10; ++i) g_main_context_iteration(nullptr, FALSE);
        g_usleep(20000);
    }
    if (!node) {
        error = "the window drew nothing";
        return false;
    }
    GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window));
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &bounds);
    gsk_render_node_unref(node);
    bool saved = gdk_texture_save_to_png(texture, file.c_str());
    g_object_unref(texture);
    if (!saved) error = "cannot write " + file;
    return saved;
}

}  // namespace qrv
