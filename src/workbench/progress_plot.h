// The progress picture: the marks of a word's kept attempts in order, the
// common mark and each vowel's mark as a line, the best and the last attempt
// named. The layout (where every point goes) is apart from the drawing so
// that it can be checked without fonts.
#pragma once

#include "platform/bitmap.h"
#include "workbench/attempt_history.h"
#include "workbench/label_place.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qrv {

struct PlotPoint {
    int attempt = 0;  // index into the history's attempts
    int mark = 0;
    int x = 0, y = 0;
    bool operator==(const PlotPoint&) const = default;
};

struct PlotSeries {
    std::string label;   // "" for the common mark
    int occurrence = 0;  // 1: the second vowel of this label in the word, ...
    uint32_t rgb = 0;
    std::vector<PlotPoint> points;  // only the valued attempts
};

struct ProgressLayout {
    int width = 0, height = 0;
    int left = 0, top = 0, right = 0, bottom = 0;  // the plot area, inclusive
    int topMark = 10;                              // the mark at the top line
    std::vector<int> attemptX;                     // per attempt
    std::vector<PlotSeries> series;                // the common mark first, then the vowels
    int best = -1, last = -1;                      // attempts; -1: none
};

// The kept attempts laid out on a picture of width x height. The best is
// the highest common mark (the later one of equals); vowels are told apart
// by their label and which of that label they are in the word.
ProgressLayout LayoutProgress(const AttemptHistory& history, int width, int height);
// Where the drawing put its texts: the legend's entries (swatch and text)
// along the top, the axis labels (marks at the left, attempt numbers at the
// bottom) and the names of the best and the last attempt.
struct ProgressTexts {
    std::vector<TextBox> legend, axis, names;
};
// Draws the layout; the labels are in font. The legend has a band of its
// own above the plot, clear of the axis labels; the vowels' lines are drawn
// over the common mark's wider one, so that a vowel marked like the whole
// word still shows.
TBitmap DrawProgress(const ProgressLayout& layout, const AttemptHistory& history, const BitmapFont& font,
                     ProgressTexts* texts = nullptr);
// "Лучшая: 8 (20.12.2026 07:10). Последняя: 6 (20.12.2026 07:12)." in local time; "" without attempts.
std::string ProgressSummary(const ProgressLayout& layout, const AttemptHistory& history);
// An attempt's time as the pages show it: "20.12.2026 07:10:05", local time.
std::string AttemptTimeText(int64_t timeMs);

}  // namespace qrv
