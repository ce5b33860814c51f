// Hearing and saying side by side: the share of a contrast's words heard
// right in each round of its listening drill, and beside it the marks the
// learner got for the same vowels when he said them. Laid out apart from the
// drawing, so that it can be checked without fonts.
#pragma once

#include "platform/bitmap.h"
#include "workbench/progress_plot.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qrv {

struct HearingAndSaying {
    std::vector<double> shares;       // per round, 0 ... 1, oldest first
    std::vector<std::string> vowels;  // the contrast's, in its order
    struct Mark {
        int64_t timeMs = 0;
        std::string vowel;
        int mark = 0;  // 0 ... 10
    };
    std::vector<Mark> marks;  // of the contrast's vowels, oldest first
};

struct PlotPanel {
    int left = 0, top = 0, right = 0, bottom = 0;  // the plot area, inclusive
    std::vector<int> x;                            // per round or per mark
};

struct DrillProgressLayout {
    int width = 0, height = 0;
    PlotPanel hearing, saying;
    PlotSeries heard;              // the share in percent, a point a round
    std::vector<PlotSeries> said;  // a series a vowel, in the contrast's order
};

// At most this many of the latest rounds and marks are shown.
constexpr size_t kDrillPlotLast = 30;

// The two panels side by side on width x height: hearing on the left (0 to
// 100 % right), saying on the right (marks 0 to 10, each vowel a line in the
// order the marks were given, so that the lines show which came first).
DrillProgressLayout LayoutDrillProgress(const HearingAndSaying& data, int width, int height);
// Draws it; the legend of each panel along its top, "раундов пока нет" and
// "оценок пока нет" in an empty one. texts gets where the texts went.
TBitmap DrawDrillProgress(const DrillProgressLayout& layout, const BitmapFont& font,
                          ProgressTexts* texts = nullptr);

}  // namespace qrv
