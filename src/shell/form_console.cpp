/*
 * Shows the lines of the shared console log in a window, each in its own colour. The constructor
 * builds the widgets, copies the lines already logged and then observes the log, so that new lines
 * reach Append and a null line empties the text. The Clear button acts on the log, not on the
 * text. The log holds a callback into this object, which the destructor has to take back.
 */
#include "shell/form_console.h"

#include "platform/event_guard.h"
#include "platform/translation.h"
#include "shell/console_log.h"

#include <cstdio>

namespace qrv {

namespace {

constexpr int kWidth = 477;
constexpr int kHeight = 387;
constexpr int kStripHeight = 31;
constexpr const char* kCss =
    ".qrv-console, .qrv-console textview, .qrv-console textview text, .qrv-console-strip {"
    "  background-color: #444466; }"
    ".qrv-console { font-family: Tahoma, sans-serif; font-size: 11px; }"
    ".qrv-console textview { color: white; font-family: Tahoma, sans-serif; font-size: 13px; }";

void OnClear(GtkButton*, gpointer self) {
    Guarded("console Clear", [&] { static_cast<TFormConsole*>(self)->Button1Click(); });
}

}  // namespace

TFormConsole::TFormConsole(GtkApplication* application) {
    window_ = GTK_WINDOW(gtk_window_new());
    // A reference of our own keeps window_ valid until the destructor, even if GTK drops the
    // window earlier.
    g_object_ref_sink(window_);
    if (application) gtk_window_set_application(window_, application);
    gtk_window_set_title(window_, _("Console"));
    gtk_window_set_default_size(window_, kWidth, kHeight);
    // The close box only hides the window; lines go on being added, and Show brings it back.
    gtk_window_set_hide_on_close(window_, TRUE);
    gtk_widget_add_css_class(GTK_WIDGET(window_), "qrv-console");

    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kCss, -1);
    // The style applies to the whole display, which is why its rules all start from a qrv-console
    // class. The display keeps its own reference to the provider.
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);

    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* scroller = gtk_scrolled_window_new();
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_ALWAYS, GTK_POLICY_ALWAYS);
    gtk_widget_set_vexpand(scroller, TRUE);
    richEdit1_ = GTK_TEXT_VIEW(gtk_text_view_new());
    gtk_text_view_set_editable(richEdit1_, FALSE);
    gtk_text_view_set_wrap_mode(richEdit1_, GTK_WRAP_NONE);
    buffer_ = gtk_text_view_get_buffer(richEdit1_);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), GTK_WIDGET(richEdit1_));

    GtkWidget* panel1 = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_add_css_class(panel1, "qrv-console-strip");
    gtk_widget_set_size_request(panel1, -1, kStripHeight);
    GtkWidget* button1 = gtk_button_new_with_label(_("Clear"));
    gtk_widget_set_size_request(button1, 57, 25);
    gtk_widget_set_valign(button1, GTK_ALIGN_CENTER);
    g_signal_connect(button1, "clicked", G_CALLBACK(OnClear), this);
    gtk_box_append(GTK_BOX(panel1), button1);

    gtk_box_append(GTK_BOX(column), scroller);
    gtk_box_append(GTK_BOX(column), panel1);
    gtk_window_set_child(window_, column);

    // Copied before the observer is set, so that older lines stand above those the observer
    // brings.
    for (const ConsoleLine& line : Console().Lines()) Append(line);
    Console().SetObserver([this](const ConsoleLine* line) {
        if (line)
            Append(*line);
        else
            gtk_text_buffer_set_text(buffer_, "", 0);
    });
}

TFormConsole::~TFormConsole() {
    // First of all, as the observer captures this: a line logged after the window is gone would be
    // written to a dead buffer.
    Console().SetObserver(nullptr);
    gtk_window_destroy(window_);
    g_object_unref(window_);
}

// GTK 4 leaves stacking to the compositor; a console that belongs to the
// main window stays above it, which is what "always on top" is for here.
void TFormConsole::Show(GtkWindow* owner) {
    if (owner) gtk_window_set_transient_for(window_, owner);
    gtk_window_present(window_);
}

void TFormConsole::Button1Click() {
    Console().Clear();
}

// The tag's name is also its colour: 0xFF8000 gives "#FF8000", used for the lookup and as the
// foreground. A tag is made once for each colour and belongs to the buffer's table, so the caller
// does not free it.
GtkTextTag* TFormConsole::TagFor(unsigned rgb) {
    char name[16];
    std::snprintf(name, sizeof name, "#%06X", rgb & 0xFFFFFF);
    GtkTextTagTable* table = gtk_text_buffer_get_tag_table(buffer_);
    if (GtkTextTag* tag = gtk_text_tag_table_lookup(table, name)) return tag;
    return gtk_text_buffer_create_tag(buffer_, name, "foreground", name, nullptr);
}

void TFormConsole::Append(const ConsoleLine& line) {
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer_, &end);
    std::string text = line.text + "\n";
    gtk_text_buffer_insert_with_tags(buffer_, &end, text.c_str(), -1, TagFor(RgbOfColor(line.color)),
                                     nullptr);
}

}  // namespace qrv
