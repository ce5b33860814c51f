/*
 * Turns the kept attempts of one word into a chart, with marks running upward and attempts from
 * left to right in list order. LayoutProgress does the arithmetic first: pixel positions, one
 * series per line and the indexes of the best and last attempts. DrawProgress paints that layout,
 * and ProgressSummary puts the same two attempts into words. Both use the layout's indexes on the
 * history, so they must be given the history from which the layout was made. No state is kept
 * between calls.
 */
#include "workbench/progress_plot.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>

namespace qrv {

namespace {

constexpr uint32_t kCommonRgb = 0x000000, kGridRgb = 0xB0B0B0, kAxisRgb = 0x606060, kBestRgb = 0x008000,
                   kBackground = 0xFFFFFF;
constexpr uint32_t kVowelRgb[] = {0xD03020, 0x2060D0, 0x20A040, 0xC08000, 0x8040C0, 0x00A0A0};
// The top margin holds the legend's band (from y 2, one line of 8-point
// text) and half of the top mark's label under it.
constexpr int kMarginLeft = 22, kMarginRight = 8, kMarginTop = 27, kMarginBottom = 16;
constexpr int kLegendTop = 2;

// Segments that are not vowels to mark.
bool Unmarked(const std::string& label) {
    return label.empty() || label == " " || label == "Default";
}

// The cast cuts toward zero, so half is added away from zero first: 2.5 gives 3 and -2.5 gives -3.
int Round(double value) {
    return static_cast<int>(value < 0 ? value - 0.5 : value + 0.5);
}

}  // namespace

ProgressLayout LayoutProgress(const AttemptHistory& history, int width, int height) {
    ProgressLayout layout;
    layout.width = width;
    layout.height = height;
    layout.left = kMarginLeft;
    // A picture of 440 by 200 gets a plot from x 22 to 431 and from y 27 to 183. In a picture
    // smaller than its margins the limits collapse onto left and top instead of crossing over.
    layout.right = std::max(layout.left, width - 1 - kMarginRight);
    layout.top = kMarginTop;
    layout.bottom = std::max(layout.top, height - 1 - kMarginBottom);
    const auto& attempts = history.attempts;
    const int n = static_cast<int>(attempts.size());
    for (const Attempt& attempt : attempts) {
        // The scale can only grow from its starting value, to fit the highest mark of any attempt.
        // Negative marks, which mean no mark, cannot affect it.
        layout.topMark = std::max(layout.topMark, attempt.common);
        for (const VowelMark& vowel : attempt.vowels) layout.topMark = std::max(layout.topMark, vowel.mark);
    }
    // A single attempt goes in the middle, which also avoids dividing by n - 1 = 0. Three attempts
    // between 22 and 431 land at 22, 227 and 431.
    for (int i = 0; i < n; ++i)
        layout.attemptX.push_back(
            n == 1 ? (layout.left + layout.right) / 2
                   : layout.left + Round(static_cast<double>(i) * (layout.right - layout.left) / (n - 1)));
    // Mark 0 lies on the bottom line and topMark on the top one. With limits 27 and 183 and a
    // topMark of 10, mark 5 falls at 183 - 78 = 105. DrawProgress repeats this formula for its
    // grid and rings, so the two must change together or the points leave the grid.
    auto y = [&](int mark) {
        return layout.bottom -
               Round(static_cast<double>(mark) * (layout.bottom - layout.top) / layout.topMark);
    };

    // Series 0 is the common mark, present even without points. Its empty label and its index set
    // it apart from the vowels when drawing.
    layout.series.push_back(PlotSeries{"", 0, kCommonRgb, {}});
    std::map<std::pair<std::string, int>, size_t> seriesOf;  // (label, which of that label) -> series
    for (int i = 0; i < n; ++i) {
        const Attempt& attempt = attempts[static_cast<size_t>(i)];
        if (attempt.common >= 0)
            layout.series[0].points.push_back({i, attempt.common, layout.attemptX[i], y(attempt.common)});
        std::map<std::string, int> seen;
        for (const VowelMark& vowel : attempt.vowels) {
            if (Unmarked(vowel.label)) continue;
            // The count restarts with each attempt, so the second "a" of a word has the key (a, 1)
            // every time and keeps its own line, apart from the first "a".
            auto key = std::make_pair(vowel.label, seen[vowel.label]++);
            auto found = seriesOf.find(key);
            if (found == seriesOf.end()) {
                // The common series is not counted, so the first vowel takes colour 0 and the
                // seventh takes colour 0 again. The map entry is made before the push, while
                // size() still equals the new series' index.
                const size_t colour = (layout.series.size() - 1) % std::size(kVowelRgb);
                found = seriesOf.emplace(key, layout.series.size()).first;
                layout.series.push_back(PlotSeries{vowel.label, key.second, kVowelRgb[colour], {}});
            }
            // A vowel without a mark has its series, and so its legend entry, but no point here.
            // The line then joins the marked attempts on either side.
            if (vowel.mark >= 0)
                layout.series[found->second].points.push_back(
                    {i, vowel.mark, layout.attemptX[i], y(vowel.mark)});
        }
    }
    for (int i = 0; i < n; ++i) {
        const int common = attempts[static_cast<size_t>(i)].common;
        // On a tie the later attempt wins: common marks 7, 9, 9 make index 2 the best. With no
        // common mark at all, best stays negative, which the drawing and the summary test for.
        if (common >= 0 && (layout.best < 0 || common >= attempts[static_cast<size_t>(layout.best)].common))
            layout.best = i;
    }
    // An empty history gives -1, the sign for no last attempt.
    layout.last = n - 1;
    return layout;
}

// If texts is given, it receives the box and wording of the text drawn, grouped as axis, legend
// and names. It is left untouched when the picture has no area.
TBitmap DrawProgress(const ProgressLayout& layout, const AttemptHistory& history, const BitmapFont& font,
                     ProgressTexts* texts) {
    TBitmap picture(layout.width, layout.height, kBackground);
    ProgressTexts drawn;
    if (picture.Empty()) return picture;
    // A copy whose colour is changed as the drawing goes on. The text helper refers to it, so the
    // colour must be set before each group of labels.
    BitmapFont small = font;
    auto y = [&](int mark) {
        return layout.bottom -
               Round(static_cast<double>(mark) * (layout.bottom - layout.top) / layout.topMark);
    };
    auto text = [&](std::vector<TextBox>& into, int x, int ty, const std::string& what) {
        picture.TextOut(x, ty, what, small, kBackground);
        into.push_back({x, ty, picture.TextWidth(what, small), picture.TextHeight(what, small), what});
    };
    // Grid and axis labels.
    small.rgb = kAxisRgb;
    std::vector<int> gridMarks = {0, 5, 10};
    // Adds a line for a topMark other than 10: a topMark of 12 gives lines at 0, 5, 10 and 12.
    if (layout.topMark != 10) gridMarks.push_back(layout.topMark);
    for (int mark : gridMarks) {
        picture.SetPen(kGridRgb, mark == 0 ? PenStyle::Solid : PenStyle::Dotted);
        picture.Line(layout.left, y(mark), layout.right, y(mark));
        const std::string label = std::to_string(mark);
        text(drawn.axis, 2, y(mark) - picture.TextHeight(label, small) / 2, label);
    }
    picture.SetPen(kAxisRgb, PenStyle::Solid);
    picture.Line(layout.left, layout.top, layout.left, layout.bottom);
    const int n = static_cast<int>(layout.attemptX.size());
    int lastLabelEnd = -1000;
    for (int i = 0; i < n; ++i) {
        const std::string number = std::to_string(i + 1);
        const int textWidth = picture.TextWidth(number, small);
        const int x = layout.attemptX[static_cast<size_t>(i)] - textWidth / 2;
        // A number closer than 4 pixels to the one drawn before it is skipped. The last attempt is
        // exempt, so its number is shown however crowded the axis is.
        if (x < lastLabelEnd + 4 && i != n - 1) continue;
        text(drawn.axis, x, layout.bottom + 3, number);
        lastLabelEnd = x + textWidth;
    }
    // The legend along the top, in its own band; entries that would run off
    // the picture are left out.
    int legendBottom = kLegendTop;
    int x = layout.left;
    for (const PlotSeries& series : layout.series) {
        small.rgb = series.rgb;
        std::string label = series.label.empty() ? "общая" : series.label;
        // Occurrences count from 0, so the second "a" is shown as "a 2" and the first stays plain.
        if (series.occurrence > 0) label += " " + std::to_string(series.occurrence + 1);
        const int width = 9 + picture.TextWidth(label, small);
        // The legend stops at the first entry that does not fit, even if a later one is shorter.
        if (x + width > layout.width) break;
        picture.FillRect(x, kLegendTop + 4, 7, 7, series.rgb);
        picture.TextOut(x + 9, kLegendTop, label, small, kBackground);
        const int height = picture.TextHeight(label, small);
        drawn.legend.push_back({x, kLegendTop, width, height, label});
        legendBottom = std::max(legendBottom, kLegendTop + height);
        x += width + 8;
    }
    // The best and the last attempt named beside their common mark, clear of
    // every mark, ring and each other, inside the plot below the legend;
    // drawn under the lines so that no point is hidden, rings round them
    // after the lines.
    LabelPlacer names({layout.left + 1, legendBottom + 1, layout.width - layout.left - 1,
                       layout.bottom - legendBottom - 1, ""});
    // An attempt without a common mark is placed on the bottom line. This can befall the last
    // attempt, but not the best.
    auto markOf = [&](int attempt, int& px, int& py) {
        const int common = history.attempts[static_cast<size_t>(attempt)].common;
        px = layout.attemptX[static_cast<size_t>(attempt)];
        py = common >= 0 ? y(common) : layout.bottom;
    };
    for (size_t s = 0; s < layout.series.size(); ++s) {
        // These sizes must match those passed to drawSeries below, or names could cover the edges
        // of the squares.
        const int box = s == 0 ? 7 : 5;
        const std::vector<PlotPoint>& points = layout.series[s].points;
        for (const PlotPoint& point : points)
            names.Reserve({point.x - box / 2, point.y - box / 2, box, box, ""});
        // The lines between them too, which would cross a name out.
        for (size_t k = 1; k < points.size(); ++k) {
            // About one small box for every 3 pixels of the longer direction: a line going 30
            // across and 12 down has 11 steps and so 10 boxes. The ends are left out, as their
            // squares are already reserved.
            const int steps =
                std::max(std::abs(points[k].x - points[k - 1].x), std::abs(points[k].y - points[k - 1].y)) /
                    3 +
                1;
            for (int j = 1; j < steps; ++j) {
                const int x = points[k - 1].x + (points[k].x - points[k - 1].x) * j / steps;
                const int ly = points[k - 1].y + (points[k].y - points[k - 1].y) * j / steps;
                names.Reserve({x - 1, ly - 1, 3, 3, ""});
            }
        }
    }
    for (int attempt : {layout.best, layout.last}) {
        if (attempt < 0) continue;
        int px = 0, py = 0;
        markOf(attempt, px, py);
        names.Reserve({px - 5, py - 5, 11, 11, ""});
    }
    auto name = [&](int attempt, const std::string& label) {
        if (attempt < 0) return;
        int px = 0, py = 0;
        markOf(attempt, px, py);
        small.rgb = kBestRgb;
        const int w = picture.TextWidth(label, small), h = picture.TextHeight(label, small);
        // Above or under the mark first, then beside it.
        std::vector<TextBox> places = LabelPlacer::Around(px, py, 5, w, h, label);
        // The places are handled in rings of eight, so their number must be a multiple of eight.
        // In each ring the first four change from a b c d to c d a b, and the other four keep
        // their order.
        for (auto ring = places.begin(); ring != places.end(); ring += 8)
            std::rotate(ring, ring + 2, ring + 4);
        const TextBox at = names.Place(places);
        text(drawn.names, at.x, at.y, label);
    };
    // One attempt that is both gets a single joint name. For an empty history both indexes are -1,
    // and name returns at once.
    if (layout.best == layout.last) {
        name(layout.last, "лучшая и последняя");
    } else {
        name(layout.best, "лучшая");
        name(layout.last, "последняя");
    }
    // Thickness comes from repeating the line one pixel higher and lower: 3 draws offsets -1, 0
    // and 1, while 1 draws only 0. A series with one point shows just its square.
    auto drawSeries = [&](const PlotSeries& series, int thickness, int box) {
        picture.SetPen(series.rgb, PenStyle::Solid);
        for (size_t k = 1; k < series.points.size(); ++k)
            for (int d = -(thickness / 2); d <= thickness / 2; ++d)
                picture.Line(series.points[k - 1].x, series.points[k - 1].y + d, series.points[k].x,
                             series.points[k].y + d);
        for (const PlotPoint& point : series.points)
            picture.FillRect(point.x - box / 2, point.y - box / 2, box, box, series.rgb);
    };
    // The common mark wide under the vowels: a vowel marked like the word
    // runs inside the black line, not hidden by it.
    if (!layout.series.empty()) drawSeries(layout.series[0], 3, 7);
    for (size_t s = 1; s < layout.series.size(); ++s) drawSeries(layout.series[s], 1, 5);

    picture.SetPen(kBestRgb, PenStyle::Solid);
    for (int attempt : {layout.best, layout.last}) {
        if (attempt < 0) continue;
        int px = 0, py = 0;
        markOf(attempt, px, py);
        picture.Line(px - 5, py - 5, px + 5, py - 5);
        picture.Line(px - 5, py + 5, px + 5, py + 5);
        picture.Line(px - 5, py - 5, px - 5, py + 5);
        picture.Line(px + 5, py - 5, px + 5, py + 5);
    }
    if (texts) *texts = std::move(drawn);
    return picture;
}

// The time is given in the machine's local zone, with the milliseconds dropped. localtime_r fills
// the local struct, so no static buffer is shared between threads.
std::string AttemptTimeText(int64_t timeMs) {
    const std::time_t seconds = static_cast<std::time_t>(timeMs / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%d.%m.%Y %H:%M:%S", &local);
    return text;
}

// Without attempts the text is empty, and without any common mark the sentence on the best is left
// out. An attempt that is both best and last is described twice.
std::string ProgressSummary(const ProgressLayout& layout, const AttemptHistory& history) {
    if (layout.last < 0) return "";
    auto describe = [&](int attempt) {
        const Attempt& a = history.attempts[static_cast<size_t>(attempt)];
        return (a.common >= 0 ? std::to_string(a.common) : std::string("без оценки")) + " (" +
               AttemptTimeText(a.timeMs) + ")";
    };
    std::string text = layout.best >= 0 ? "Лучшая: " + describe(layout.best) + ". " : std::string();
    return text + "Последняя: " + describe(layout.last) + ".";
}

}  // namespace qrv
