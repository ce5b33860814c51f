#include "course/form_blank.h"

#include "platform/event_guard.h"

namespace qrv {

namespace {
constexpr int kClientWidth = 644, kClientHeight = 445;
}

TFormBlank::TFormBlank(TPhonVar& store, const WebPaneSettings& settings, WebKitPane* related,
                       GtkWindow* owner, PopupHost& host) {
    window_ = GTK_WINDOW(gtk_window_new());
    g_object_ref_sink(window_);
    // Above the main window: GTK 4 offers no "always on top", a transient
    // window stays over its owner.
    gtk_window_set_transient_for(window_, owner);
    gtk_window_set_hide_on_close(window_, TRUE);
    gtk_window_set_title(window_, "FormBlank");
    pane_ = std::make_unique<WebKitPane>(settings, related);
    gtk_window_set_child(window_, pane_->Widget());
    SetPageSize(kClientWidth, kClientHeight);
    page_ = std::make_unique<TPopupPage>(store, *pane_, *this, host);
    pane_->SetCommandHandler([this](const std::string& address) { return page_->Navigate(address); });
    sound_.SetDeviceType(MCIDeviceType::WaveAudio);

    g_signal_connect(window_, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer self) -> gboolean {
                         static_cast<TFormBlank*>(self)->pane_->StopLoading();
                         return FALSE;  // hide-on-close hides it
                     }),
                     this);
    // Escape closes it as the close box does, before the page sees the key.
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(
        keys, "key-pressed",
        G_CALLBACK(+[](GtkEventControllerKey*, guint key, guint, GdkModifierType, gpointer self) -> gboolean {
            if (key != GDK_KEY_Escape) return FALSE;
            static_cast<TFormBlank*>(self)->CloseWindow();
            return TRUE;
        }),
        this);
    gtk_widget_add_controller(GTK_WIDGET(window_), keys);
    g_signal_connect(window_, "hide", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         Guarded("pop-up hidden", [&] { static_cast<TFormBlank*>(self)->page_->OnHidden(); });
                     }),
                     this);
}

TFormBlank::~TFormBlank() {
    // Handlers go first: destroying the window could otherwise emit hide and reach a page that is
    // already gone.
    g_signal_handlers_disconnect_by_data(window_, this);
    try {
        sound_.Close();
    } catch (...) {
    }
    gtk_window_set_child(window_, nullptr);
    // The page was given a reference to the pane, so it goes before it.
    page_.reset();
    pane_.reset();
    gtk_window_destroy(window_);
    g_object_unref(window_);
}

// GTK leaves the place of a window to the compositor; the size is the page's.
void TFormBlank::ShowPage(const std::string& file, const std::string& caption, int width, int height) {
    page_->LoadPage(file);
    gtk_window_set_title(window_, caption.c_str());
    gtk_window_unminimize(window_);
    gtk_window_unmaximize(window_);
    if (width > 0 && height > 0) SetPageSize(width, height);
    gtk_window_present(window_);
}

// The size is the page's, not the window's: where GTK draws the title bar
// itself (Wayland, client-side decorations) the window's default size holds
// the bar too, so the pane asks for the page's size and the window grows
// around it.
void TFormBlank::SetPageSize(int width, int height) {
    gtk_widget_set_size_request(pane_->Widget(), width, height);
    gtk_window_set_default_size(window_, width, height);
}

void TFormBlank::Hide() {
    gtk_widget_set_visible(GTK_WIDGET(window_), FALSE);
}

bool TFormBlank::Showing() const {
    return gtk_widget_get_visible(GTK_WIDGET(window_));
}

void TFormBlank::CloseWindow() {
    // Unlike Hide, this passes through close-request, so loading stops before the window hides.
    gtk_window_close(window_);
}

void TFormBlank::PlaySoundFile(const std::string& path) {
    sound_.SetFileName(path);
    sound_.Open();
    sound_.SetNotify(true);
    sound_.Play();
}

void TFormBlank::CloseSoundDevice() {
    sound_.Close();
}

}  // namespace qrv
