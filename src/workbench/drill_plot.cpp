/*
 * Draws two charts side by side: the share of right answers per round on the left, the marks per
 * vowel on the right. LayoutDrillProgress turns the data into panels, columns and points without
 * touching a bitmap; DrawDrillProgress paints that layout and can report where each text landed.
 * Both place values through ValueY, so points and grid lines share one scale. Each panel is
 * painted as frame, legend, then series, which puts the curves on top of the grid.
 */
#include "workbench/drill_plot.h"

#include <algorithm>
#include <cmath>

namespace qrv {

namespace {

constexpr uint32_t kHeardRgb = 0x2060D0, kGridRgb = 0xB0B0B0, kAxisRgb = 0x606060, kBackground = 0xFFFFFF;
constexpr uint32_t kVowelRgb[] = {0xD03020, 0x20A040, 0xC08000, 0x8040C0, 0x00A0A0};
// Each panel: its legend's band at the top (one line of 8-point text from
// y 2), the value labels left of it, the round or attempt numbers under it.
constexpr int kMarginLeft = 28, kMarginRight = 6, kMarginTop = 27, kMarginBottom = 16, kGap = 14;
constexpr int kLegendTop = 2;

int Round(double value) {
    return static_cast<int>(std::lround(value));
}

// Spaces count columns evenly, the first on left and the last on right: 3 columns from 28 to 100
// give 28, 64 and 100. A single column goes to the middle, which also avoids dividing by n - 1 =
// 0; a count of 0 gives an empty list.
std::vector<int> Spread(size_t count, int left, int right) {
    std::vector<int> x;
    const int n = static_cast<int>(count);
    for (int i = 0; i < n; ++i)
        x.push_back(n == 1 ? (left + right) / 2
                           : left + Round(static_cast<double>(i) * (right - left) / (n - 1)));
    return x;
}

// Bitmap rows grow downwards, so 0 lies on panel.bottom and top on panel.top. With a panel from 27
// to 127, a value of 5 out of 10 lands on row 77.
int ValueY(const PlotPanel& panel, double value, double top) {
    return panel.bottom - Round(value * (panel.bottom - panel.top) / top);
}

}  // namespace

DrillProgressLayout LayoutDrillProgress(const HearingAndSaying& data, int width, int height) {
    DrillProgressLayout layout;
    layout.width = width;
    layout.height = height;
    const int half = (width - kGap) / 2;
    for (PlotPanel* panel : {&layout.hearing, &layout.saying}) {
        // The right panel is measured from the right edge, so an odd pixel widens the gap. A width
        // of 400 gives half = 193 and origins 0 and 207; the left plot area then runs from 28 to
        // 186, the right one from 235 to 393.
        const int origin = panel == &layout.hearing ? 0 : width - half;
        panel->left = origin + kMarginLeft;
        // In a picture too small for its margins the panel shrinks to a single column or row
        // instead of turning inside out.
        panel->right = std::max(panel->left, origin + half - 1 - kMarginRight);
        panel->top = kMarginTop;
        panel->bottom = std::max(panel->top, height - 1 - kMarginBottom);
    }
    const size_t rounds = std::min(data.shares.size(), kDrillPlotLast);
    // The newest rounds are shown. Points keep their index in the full data, while x counts from
    // the first one shown.
    const size_t firstRound = data.shares.size() - rounds;
    layout.hearing.x = Spread(rounds, layout.hearing.left, layout.hearing.right);
    layout.heard = PlotSeries{"", 0, kHeardRgb, {}};
    for (size_t i = 0; i < rounds; ++i) {
        // Rounded to a whole percent before it is placed, so the point's height agrees with its
        // stored value: a share of 0.666 is kept and drawn as 67.
        const int percent = Round(std::clamp(data.shares[firstRound + i], 0.0, 1.0) * 100);
        layout.heard.points.push_back({static_cast<int>(firstRound + i), percent, layout.hearing.x[i],
                                       ValueY(layout.hearing, percent, 100)});
    }
    const size_t marks = std::min(data.marks.size(), kDrillPlotLast);
    const size_t firstMark = data.marks.size() - marks;
    layout.saying.x = Spread(marks, layout.saying.left, layout.saying.right);
    for (size_t v = 0; v < data.vowels.size(); ++v) {
        // Colours go by the vowel's place in the list and repeat after the table's end, so the
        // sixth vowel has the first one's colour. A vowel without marks still gets a series, and
        // with it a legend entry.
        PlotSeries series{data.vowels[v], 0, kVowelRgb[v % std::size(kVowelRgb)], {}};
        for (size_t i = 0; i < marks; ++i) {
            const HearingAndSaying::Mark& mark = data.marks[firstMark + i];
            // All vowels share one row of columns, one per attempt. A vowel's points therefore
            // leave gaps where other vowels were marked, and its line runs straight across them.
            if (mark.vowel != data.vowels[v]) continue;
            const int value = std::clamp(mark.mark, 0, 10);
            series.points.push_back({static_cast<int>(firstMark + i), value, layout.saying.x[i],
                                     ValueY(layout.saying, value, 10)});
        }
        layout.said.push_back(std::move(series));
    }
    return layout;
}

TBitmap DrawDrillProgress(const DrillProgressLayout& layout, const BitmapFont& font, ProgressTexts* texts) {
    TBitmap picture(layout.width, layout.height, kBackground);
    ProgressTexts drawn;
    // Nothing can be drawn on an empty bitmap; texts is then left untouched.
    if (picture.Empty()) return picture;
    BitmapFont small = font;
    auto text = [&](std::vector<TextBox>& into, int x, int y, const std::string& what, uint32_t rgb) {
        small.rgb = rgb;
        picture.TextOut(x, y, what, small, kBackground);
        into.push_back({x, y, picture.TextWidth(what, small), picture.TextHeight(what, small), what});
    };
    auto frame = [&](const PlotPanel& panel, const std::vector<std::pair<double, std::string>>& grid,
                     double top, const std::string& empty, bool any) {
        for (const auto& [value, label] : grid) {
            const int y = ValueY(panel, value, top);
            picture.SetPen(kGridRgb, value == 0 ? PenStyle::Solid : PenStyle::Dotted);
            picture.Line(panel.left, y, panel.right, y);
            small.rgb = kAxisRgb;
            // Labels end 3 pixels left of the axis, and a label too wide for the margin starts at
            // the picture's edge.
            const int x = std::max(0, panel.left - 3 - picture.TextWidth(label, small));
            text(drawn.axis, x, y - picture.TextHeight(label, small) / 2, label, kAxisRgb);
        }
        picture.SetPen(kAxisRgb, PenStyle::Solid);
        picture.Line(panel.left, panel.top, panel.left, panel.bottom);
        // Far enough left that the first number always passes the spacing test.
        int lastEnd = -1000;
        const int n = static_cast<int>(panel.x.size());
        for (int i = 0; i < n; ++i) {
            const std::string number = std::to_string(i + 1);
            small.rgb = kAxisRgb;
            const int width = picture.TextWidth(number, small);
            const int x = panel.x[static_cast<size_t>(i)] - width / 2;
            // A number closer than 4 pixels to the one before is skipped, except the last, which
            // is drawn in any case so the newest column stays labelled.
            if (x < lastEnd + 4 && i != n - 1) continue;
            text(drawn.axis, x, panel.bottom + 3, number, kAxisRgb);
            lastEnd = x + width;
        }
        if (!any) {
            small.rgb = kAxisRgb;
            const int x = (panel.left + panel.right - picture.TextWidth(empty, small)) / 2;
            text(drawn.names, x, (panel.top + panel.bottom) / 2 - 6, empty, kAxisRgb);
        }
    };
    // A title, then a swatch and a label for each entry; what would run off
    // the panel is left out.
    using Entries = std::vector<std::pair<std::string, uint32_t>>;
    auto legend = [&](const PlotPanel& panel, const std::string& title, const Entries& entries) {
        int x = panel.left;
        small.rgb = kAxisRgb;
        text(drawn.legend, x, kLegendTop, title, kAxisRgb);
        x += picture.TextWidth(title, small) + 6;
        for (const auto& [label, rgb] : entries) {
            small.rgb = rgb;
            const int width = 9 + picture.TextWidth(label, small);
            // The 9 is a swatch of 7 pixels and a gap of 2. An entry may reach into the right
            // margin; the first that does not fit ends the legend, even if a later one is shorter.
            if (x + width > panel.right + kMarginRight) break;
            picture.FillRect(x, kLegendTop + 4, 7, 7, rgb);
            picture.TextOut(x + 9, kLegendTop, label, small, kBackground);
            // Recorded here rather than through text, because the box has to take in the swatch as
            // well as the label.
            drawn.legend.push_back({x, kLegendTop, width, picture.TextHeight(label, small), label});
            x += width + 8;
        }
    };
    auto series = [&](const PlotSeries& s) {
        picture.SetPen(s.rgb, PenStyle::Solid);
        // Lines come first, so the 5 by 5 squares centred on the points cover their ends. A single
        // point has no line and shows as a square alone.
        for (size_t k = 1; k < s.points.size(); ++k)
            picture.Line(s.points[k - 1].x, s.points[k - 1].y, s.points[k].x, s.points[k].y);
        for (const PlotPoint& point : s.points) picture.FillRect(point.x - 2, point.y - 2, 5, 5, s.rgb);
    };

    frame(layout.hearing, {{0, "0"}, {50, "50"}, {100, "100"}}, 100, "раундов пока нет",
          !layout.heard.points.empty());
    legend(layout.hearing, "слышу:", {{"верно, %", kHeardRgb}});
    series(layout.heard);

    bool anyMark = false;
    Entries entries;
    for (const PlotSeries& s : layout.said) {
        // Gathered before the frame is drawn, since the frame writes the "no marks yet" text when
        // no vowel has a point.
        anyMark = anyMark || !s.points.empty();
        entries.emplace_back("[" + s.label + "]", s.rgb);
    }
    frame(layout.saying, {{0, "0"}, {5, "5"}, {10, "10"}}, 10, "оценок пока нет", anyMark);
    legend(layout.saying, "говорю:", entries);
    for (const PlotSeries& s : layout.said) series(s);
    if (texts) *texts = std::move(drawn);
    return picture;
}

}  // namespace qrv
