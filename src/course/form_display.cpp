/*
 * Plays a list of intro videos in a full-screen, undecorated window, with a sound that starts
 * together with the last video. ShowIntro builds the window once and presents it when the owner is
 * on the screen; mapping it starts the list. Each video that ends or fails moves Current on, and
 * after the last one the window closes itself, as it does on a click or a key. Closing only hides
 * the window, and the hide signal is what stops video and sound. Signal handlers carry a plain
 * pointer to the form, so they are disconnected before the object they watch is let go.
 */
#include "course/form_display.h"

#include "platform/event_guard.h"
#include "platform/paths.h"
#include "shell/colors.h"
#include "shell/console_log.h"
#include "shell/phon_var.h"

#include <algorithm>
#include <cstdio>

namespace qrv {

namespace {

constexpr int kPanelWidth = 800;
constexpr int kPanelHeight = 600;

// The rectangle that holds every monitor.
void DesktopSize(int& width, int& height) {
    // The panel's size stands in when no monitor reports a usable area.
    width = kPanelWidth;
    height = kPanelHeight;
    GListModel* monitors = gdk_display_get_monitors(gdk_display_get_default());
    int right = 0, bottom = 0;
    for (guint i = 0; i < g_list_model_get_n_items(monitors); ++i) {
        auto* monitor = GDK_MONITOR(g_list_model_get_item(monitors, i));
        GdkRectangle area;
        gdk_monitor_get_geometry(monitor, &area);
        // The far edges count, not the sum of sizes: two 1920x1080 monitors side by side, the
        // second at x 1920, give right 3840 and bottom 1080.
        right = std::max(right, area.x + area.width);
        bottom = std::max(bottom, area.y + area.height);
        // g_list_model_get_item hands over a reference, so each monitor is released here.
        g_object_unref(monitor);
    }
    if (right > 0 && bottom > 0) {
        width = right;
        height = bottom;
    }
}

}  // namespace

TFormDisplay::TFormDisplay(GtkWindow* owner) : owner_(owner) {}

TFormDisplay::~TFormDisplay() {
    // Non-zero only while the form still waits for the owner to be mapped; the handler would
    // otherwise call into a destroyed form.
    if (ownerMapped_) g_signal_handler_disconnect(owner_, ownerMapped_);
    StopVideo();
    sound_.Close();
    if (!window_) return;
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_window_destroy(window_);
    g_object_unref(window_);
}

GtkWidget* TFormDisplay::Control(const std::string& name) const {
    if (name == "window") return GTK_WIDGET(window_);
    if (name == "Panel1") return panel1_;
    return nullptr;
}

void TFormDisplay::ShowIntro(const std::string& color, const std::string& videos, const std::string& sound) {
    IntroPlan plan = PlanIntro(PhonVar(), videos, sound);
    // An existing window makes a further call do nothing, so the intro is set up at most once per
    // form.
    if (videos.empty() || window_) return;
    SoundFile = plan.soundFile;
    PlayList = plan.playList;
    if (PlayList.empty()) return;

    window_ = GTK_WINDOW(gtk_window_new());
    g_object_ref_sink(window_);
    gtk_window_set_title(window_, "Display");
    gtk_window_set_decorated(window_, FALSE);
    gtk_window_set_hide_on_close(window_, TRUE);
    gtk_widget_add_css_class(GTK_WIDGET(window_), "qrv-display");
    char css[200];
    // The finished text takes about 160 of the 200 characters; a longer rule needs a larger
    // buffer, since snprintf cuts off the rest. %06X pads the colour to the six digits CSS
    // expects, so 0xFF becomes #0000FF.
    std::snprintf(css, sizeof css,
                  "window.qrv-display { background-color: #%06X; font-family: \"MS Sans Serif\", sans-serif;"
                  " font-size: 14px; } .qrv-display-panel { background-color: #0000FF; }",
                  RgbOfColor(TPhonVar::ColorFromText(color, clGray)));
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1);
    // The provider applies to the whole display, which is why the rules are tied to classes that
    // this window and its panel carry.
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(provider),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);

    // Panel1, centred in whatever size the window gets.
    panel1_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_add_css_class(panel1_, "qrv-display-panel");
    gtk_widget_set_size_request(panel1_, kPanelWidth, kPanelHeight);
    gtk_widget_set_halign(panel1_, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(panel1_, GTK_ALIGN_CENTER);
    picture_ = gtk_picture_new();
    gtk_picture_set_content_fit(GTK_PICTURE(picture_), GTK_CONTENT_FIT_FILL);  // the video fills the panel
    gtk_widget_set_vexpand(picture_, TRUE);
    gtk_box_append(GTK_BOX(panel1_), picture_);
    gtk_window_set_child(window_, panel1_);

    // A click anywhere or any key closes the window.
    GtkGesture* click = gtk_gesture_click_new();
    // Swapped, so the window arrives as the first argument and gtk_window_close can serve as the
    // handler directly.
    g_signal_connect_swapped(click, "pressed", G_CALLBACK(gtk_window_close), window_);
    gtk_widget_add_controller(GTK_WIDGET(window_), GTK_EVENT_CONTROLLER(click));
    GtkEventController* keys = gtk_event_controller_key_new();
    g_signal_connect(
        keys, "key-pressed",
        G_CALLBACK(+[](GtkEventControllerKey*, guint, guint, GdkModifierType, gpointer window) -> gboolean {
            gtk_window_close(GTK_WINDOW(window));
            return TRUE;
        }),
        window_);
    gtk_widget_add_controller(GTK_WIDGET(window_), keys);
    g_signal_connect(window_, "map", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         Guarded("FormDisplay", [&] { static_cast<TFormDisplay*>(self)->Activate(); });
                     }),
                     this);
    g_signal_connect(window_, "hide", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         Guarded("FormDisplay", [&] { static_cast<TFormDisplay*>(self)->Hidden(); });
                     }),
                     this);

    int width = 0, height = 0;
    DesktopSize(width, height);
    gtk_window_set_default_size(window_, width, height);
    gtk_window_fullscreen(window_);
    if (owner_) gtk_window_set_transient_for(window_, owner_);
    // In front of the main window: shown once that is on the screen.
    if (!owner_ || gtk_widget_get_mapped(GTK_WIDGET(owner_))) {
        gtk_window_present(window_);
        return;
    }
    ownerMapped_ = g_signal_connect(owner_, "map", G_CALLBACK(+[](GtkWidget* owner, gpointer self) {
                                        auto* form = static_cast<TFormDisplay*>(self);
                                        // One showing only: without this, each later mapping of
                                        // the owner would present the intro again. The zero tells
                                        // the destructor that nothing is left to disconnect.
                                        g_signal_handler_disconnect(owner, form->ownerMapped_);
                                        form->ownerMapped_ = 0;
                                        gtk_window_present(form->window_);
                                    }),
                                    this);
}

// Each showing starts the list from its first video.
void TFormDisplay::Activate() {
    Current = 0;
    if (!PlayList.empty()) PlayCurrent();
}

void TFormDisplay::PlayCurrent() {
    // With three videos the sound starts at index 2; with a single video it starts at once. A
    // missing file just leaves the intro silent.
    if (Current == static_cast<int>(PlayList.size()) - 1 && FileExists(SoundFile)) {
        // The sound is an extra: a device that fails is reported, the video goes on.
        try {
            sound_.Close();
            sound_.SetFileName(SoundFile);
            sound_.SetDeviceType(MCIDeviceType::WaveAudio);
            sound_.Open();
            sound_.Play();
        } catch (const std::exception& error) {
            Console().Log("Display: the sound " + SoundFile + " cannot play: " + error.what(), clRed);
        }
    }
    if (Current < 0 || Current >= static_cast<int>(PlayList.size())) return;
    // The previous stream is disconnected before video_ is replaced, so its late notifications
    // cannot advance the list a second time.
    StopVideo();
    video_ = gtk_media_file_new_for_filename(PlayList[Current].c_str());
    // A notify signal reports any change of the property, also back to false, so each handler
    // checks the state before acting.
    auto ended = +[](GObject* stream, GParamSpec*, gpointer self) {
        if (gtk_media_stream_get_ended(GTK_MEDIA_STREAM(stream)))
            Guarded("FormDisplay", [&] { static_cast<TFormDisplay*>(self)->VideoEnded(); });
    };
    auto failed = +[](GObject* stream, GParamSpec*, gpointer self) {
        if (gtk_media_stream_get_error(GTK_MEDIA_STREAM(stream)))
            Guarded("FormDisplay", [&] { static_cast<TFormDisplay*>(self)->VideoFailed(); });
    };
    auto prepared = +[](GObject* stream, GParamSpec*, gpointer) {
        if (gtk_media_stream_is_prepared(GTK_MEDIA_STREAM(stream)))
            gtk_media_stream_play(GTK_MEDIA_STREAM(stream));
    };
    g_signal_connect(video_, "notify::ended", G_CALLBACK(ended), this);
    g_signal_connect(video_, "notify::error", G_CALLBACK(failed), this);
    g_signal_connect(video_, "notify::prepared", G_CALLBACK(prepared), this);
    gtk_picture_set_paintable(GTK_PICTURE(picture_), GDK_PAINTABLE(video_));
    // Asked for here and again once the stream is prepared; a stream that is already playing
    // ignores the second request.
    gtk_media_stream_play(video_);
}

void TFormDisplay::VideoEnded() {
    Next();
}

// A video this machine cannot play is left out; the course opens all the same.
void TFormDisplay::VideoFailed() {
    // Error and file name are read before Next, which moves Current and may replace the stream
    // that owns the error.
    const GError* error = gtk_media_stream_get_error(video_);
    Console().Log("Display: the video " + PlayList[Current] +
                      " cannot play: " + (error && error->message ? error->message : "unknown error"),
                  clRed);
    Next();
}

void TFormDisplay::Next() {
    // With two videos Current goes 0, 1, 2; at 2 nothing is left to play and the window closes.
    ++Current;
    if (Current < static_cast<int>(PlayList.size())) {
        PlayCurrent();
        return;
    }
    // Closing from inside the stream's own notification: leave that first.
    g_idle_add_once(
        [](gpointer window) {
            gtk_window_close(GTK_WINDOW(window));
            g_object_unref(window);
        },
        g_object_ref(window_));
}

// Closed or hidden: both devices stop with the window.
void TFormDisplay::Hidden() {
    StopVideo();
    sound_.Close();
}

// Can be called at any time and repeatedly, as video_ is null once a stream has been handed off.
// Disconnecting comes before the pause so that nothing the stream still reports reaches the form.
void TFormDisplay::StopVideo() {
    if (!video_) return;
    g_signal_handlers_disconnect_by_data(video_, this);
    gtk_media_stream_pause(video_);
    if (picture_) gtk_picture_set_paintable(GTK_PICTURE(picture_), nullptr);
    // Dropped from an idle: the stream may be inside one of its own signals now.
    g_idle_add_once([](gpointer stream) { g_object_unref(stream); }, video_);
    video_ = nullptr;
}

}  // namespace qrv
