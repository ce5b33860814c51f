// The floor of the start-up benchmark: the least a GTK 4 + WebKitGTK program
// does to show one page, with the renderer choice the program makes (both
// toolkits in software where the display cannot take GPU buffers) and its
// panes' hardware-acceleration setting. It opens one window with one web
// view on the page, prints "paint T" once the page has a first contentful
// paint (T: the page's clock as milliseconds since 1970, as the program's
// benchmark reads it), stays up LINGER ms, and ends.
// usage: minimal_webview URI|FILE [LINGER-MS]
#include "platform/renderer_choice.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Run {
    GtkApplication* application = nullptr;
    WebKitWebView* view = nullptr;
    std::string uri;
    int lingerMs = 1500;
    bool printed = false;
};

constexpr const char* kFirstPaint =
    "(function () { var p = performance.getEntriesByType('paint');"
    " return p.length ? String(performance.timeOrigin + p[0].startTime) : ''; })()";

gboolean Quit(gpointer data) {
    g_application_quit(G_APPLICATION(static_cast<Run*>(data)->application));
    return G_SOURCE_REMOVE;
}

gboolean AskFirstPaint(gpointer data);

void OnFirstPaint(GObject* view, GAsyncResult* result, gpointer data) {
    auto* run = static_cast<Run*>(data);
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    char* text = value ? jsc_value_to_string(value) : nullptr;
    if (text && *text) {
        std::printf("paint %s\n", text);
        std::fflush(stdout);
        run->printed = true;
        g_timeout_add(static_cast<guint>(run->lingerMs), Quit, run);
    } else {
        g_timeout_add(20, AskFirstPaint, run);
    }
    g_free(text);
    if (value) g_object_unref(value);
}

gboolean AskFirstPaint(gpointer data) {
    auto* run = static_cast<Run*>(data);
    webkit_web_view_evaluate_javascript(run->view, kFirstPaint, -1, nullptr, nullptr, nullptr, OnFirstPaint, run);
    return G_SOURCE_REMOVE;
}

void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_FINISHED) AskFirstPaint(data);
}

void Activate(GtkApplication* application, gpointer data) {
    auto* run = static_cast<Run*>(data);
    GtkWidget* window = gtk_application_window_new(application);
    gtk_window_set_default_size(GTK_WINDOW(window), 1000, 700);
    run->view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    WebKitSettings* settings = webkit_web_view_get_settings(run->view);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
    g_signal_connect(run->view, "load-changed", G_CALLBACK(OnLoadChanged), run);
    gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(run->view));
    webkit_web_view_load_uri(run->view, run->uri.c_str());
    gtk_window_present(GTK_WINDOW(window));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::string(argv[1]) == "--help") {
        std::fprintf(argc < 2 ? stderr : stdout, "usage: minimal_webview URI|FILE [LINGER-MS]\n");
        return argc < 2 ? 2 : 0;
    }
    qrv::UseWorkingRenderers();
    Run run;
    run.uri = argv[1];
    if (run.uri.find("://") == std::string::npos) {
        char* uri = g_filename_to_uri(run.uri.c_str(), nullptr, nullptr);
        if (uri) run.uri = uri;
        g_free(uri);
    }
    if (argc > 2) run.lingerMs = std::atoi(argv[2]);
    run.application = gtk_application_new("org.quorvane.MinimalWebView", G_APPLICATION_NON_UNIQUE);
    g_signal_connect(run.application, "activate", G_CALLBACK(Activate), &run);
    int status = g_application_run(G_APPLICATION(run.application), 1, argv);
    g_object_unref(run.application);
    return run.printed ? status : 1;
}
