/*
 * Shows a valuation as a summary line above a table. The window is built once by the constructor
 * and refilled by each Show, which puts a new grid in place of the last one. Closing it only hides
 * it, so the same object can show the next report until its destructor ends the window.
 */
#include "course/valuation_window.h"

#include "platform/translation.h"

#include <cstdio>

namespace qrv {

std::string ValuationSummary(const ValuationReport& report) {
    if (!report.valued) return _("No recording has been valued yet.");
    char numbers[160];
    // The format is translated, so a translation must keep the order and types of its four
    // conversions. The temporary of std::to_string lives until the call is over, which keeps its
    // c_str() valid. A common mark below 0 means none and prints as "-".
    std::snprintf(numbers, sizeof numbers, _("sound type %d, user offset %.0f ms, scale %.2f, common mark %s"),
                  report.soundType, report.userOffset, report.scale,
                  report.common < 0 ? "-" : std::to_string(report.common).c_str());
    // The model name is joined outside the fixed buffer, so its length does not matter there.
    return report.modelName + ": " + numbers;
}

TValuationWindow::TValuationWindow(GtkWindow* owner) {
    window_ = GTK_WINDOW(gtk_window_new());
    // GTK holds a reference of its own to a top-level window. This second one keeps window_ a
    // valid pointer even if GTK destroys the window first.
    g_object_ref_sink(window_);
    gtk_window_set_title(window_, _("Valuation"));
    gtk_window_set_transient_for(window_, owner);
    gtk_window_set_hide_on_close(window_, TRUE);
    gtk_window_set_default_size(window_, 420, 480);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_widget_set_margin_start(box, 8);
    gtk_widget_set_margin_end(box, 8);
    gtk_widget_set_margin_top(box, 8);
    gtk_widget_set_margin_bottom(box, 8);
    summary_ = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(summary_), 0);
    gtk_label_set_wrap(GTK_LABEL(summary_), TRUE);
    scroller_ = gtk_scrolled_window_new();
    gtk_widget_set_vexpand(scroller_, TRUE);
    gtk_box_append(GTK_BOX(box), summary_);
    gtk_box_append(GTK_BOX(box), scroller_);
    gtk_window_set_child(window_, box);
}

TValuationWindow::~TValuationWindow() {
    // Destroying makes GTK drop its reference; only then is the one taken in the constructor given
    // back.
    gtk_window_destroy(window_);
    g_object_unref(window_);
}

void TValuationWindow::Show(const ValuationReport& report) {
    gtk_label_set_text(GTK_LABEL(summary_), ValuationSummary(report).c_str());
    const std::vector<ReportRow> rows = ValuationReportRows(report);
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(grid), 16);
    gtk_grid_set_row_spacing(GTK_GRID(grid), 2);
    const char* headings[] = {"Hz / segment", "model / ms", "user / mark"};
    for (int column = 0; column < 3; ++column) {
        GtkWidget* label = gtk_label_new(nullptr);
        std::string markup = std::string("<b>") + headings[column] + "</b>";
        // The headings are constants without markup characters, so unlike the cells below they
        // need no escaping.
        gtk_label_set_markup(GTK_LABEL(label), markup.c_str());
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        gtk_grid_attach(GTK_GRID(grid), label, column, 0, 1, 1);
    }
    for (size_t row = 0; row < rows.size(); ++row) {
        const std::vector<std::string>& cells = rows[row].cells;
        const bool segmentRow = rows[row].segment;  // starts a block and stands out
        for (size_t column = 0; column < cells.size(); ++column) {
            GtkWidget* label = gtk_label_new(nullptr);
            if (segmentRow) {
                // Cell text goes into markup here, where a bare "<" or "&" would make the label's
                // text unparsable. The escaped copy belongs to the caller and has to be freed.
                char* escaped = g_markup_escape_text(cells[column].c_str(), -1);
                std::string markup = std::string("<b>") + escaped + "</b>";
                g_free(escaped);
                gtk_label_set_markup(GTK_LABEL(label), markup.c_str());
            } else {
                gtk_label_set_text(GTK_LABEL(label), cells[column].c_str());
            }
            // Labels in the first column start at the left; the other columns are right-aligned so
            // that their figures line up.
            gtk_label_set_xalign(GTK_LABEL(label), column == 0 ? 0.0f : 1.0f);
            // Grid row 0 holds the headings, so report row 0 goes to grid row 1.
            gtk_grid_attach(GTK_GRID(grid), label, static_cast<int>(column), static_cast<int>(row) + 1, 1, 1);
        }
    }
    // Setting the child releases the grid of the previous report, so tables do not pile up.
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller_), grid);
    gtk_window_present(window_);
}

bool TValuationWindow::Showing() const {
    return gtk_widget_get_visible(GTK_WIDGET(window_));
}

}  // namespace qrv
