// The debug view of the last valuation: per segment its label, time and
// mark, then the rows of measured values, so that a teacher can see why a
// mark was given.
#pragma once

#include "workbench/valuation_marks.h"

#include <gtk/gtk.h>

namespace qrv {

class TValuationWindow {
public:
    explicit TValuationWindow(GtkWindow* owner);
    ~TValuationWindow();
    TValuationWindow(const TValuationWindow&) = delete;
    TValuationWindow& operator=(const TValuationWindow&) = delete;

    void Show(const ValuationReport& report);
    bool Showing() const;

private:
    GtkWindow* window_;
    GtkWidget* summary_;
    GtkWidget* scroller_;
};

// The line above the table.
std::string ValuationSummary(const ValuationReport& report);

}  // namespace qrv
