/*
 * Turns a valued vowel, the learner's attempts and the course's vowels into a small formant chart,
 * in two stages. LayoutVowelChart converts z-scores to pixels through ChartPlace and decides which
 * marks exist; DrawVowelChart works only in those pixels and never sees a z-score. F1 grows
 * downward and F2 grows to the left, so the open vowels lie at the bottom and the front ones at
 * the left. Drawing goes from back to front, and the text boxes it wrote can be handed back to the
 * caller.
 */
#include "workbench/vowel_chart.h"

#include "workbench/label_place.h"

#include <algorithm>
#include <cmath>

namespace qrv {

namespace {

// A label is written in the colour of the mark it belongs to, so the target, the latest attempt,
// the older ones and the course's vowels stay distinguishable where labels crowd.
constexpr uint32_t kBackground = 0xFFFFFF, kFrameRgb = 0xA0A8B8, kCaptionRgb = 0x7A8290, kPointRgb = 0x59606C,
                   kRegionRgb = 0xD4EED8, kRegionEdgeRgb = 0x2E8B57, kAttemptRgb = 0x2F6FD0,
                   kLatestRgb = 0xC8102E;
// A line of 8-point text above and below the plot for the captions.
constexpr int kMarginSide = 3, kMarginTopBottom = 14;
// The quadrilateral's corners (F1, F2 in z) round the learners' vowels of
// bench_valuation_eval (their 1st and 99th percentiles: F1 -1.85 ... 2.21,
// F2 -1.50 ... 2.51), the open front corner where the open vowels lie.
constexpr double kCorners[4][2] = {{-2.2, 2.5}, {-2.2, -2.0}, {2.2, -2.0}, {2.2, 0.6}};

// Halves round away from zero, so offsets of -2.5 and 2.5 become -3 and 3 and the region comes out
// symmetric about its centre.
int Round(double value) {
    return static_cast<int>(std::lround(value));
}

}  // namespace

// The plot spans -kChartZ to kChartZ on both axes: F2 at +kChartZ is the left edge, F1 at -kChartZ
// the top one, and (0, 0) the middle. Values beyond are pulled to the nearest edge and reported
// through outside, which may be null. Both values must be finite, as clamping does not remove a
// NaN; the layout checks this before calling.
ChartPixel ChartPlace(const VowelChartLayout& layout, double f1, double f2, bool* outside) {
    const double cf1 = std::clamp(f1, -kChartZ, kChartZ), cf2 = std::clamp(f2, -kChartZ, kChartZ);
    if (outside) *outside = cf1 != f1 || cf2 != f2;
    return {layout.left + Round((kChartZ - cf2) / (2 * kChartZ) * (layout.right - layout.left)),
            layout.top + Round((cf1 + kChartZ) / (2 * kChartZ) * (layout.bottom - layout.top))};
}

VowelChartLayout LayoutVowelChart(const VowelChartInput& input, int width, int height) {
    VowelChartLayout layout;
    layout.width = width;
    layout.height = height;
    layout.left = kMarginSide;
    // The edges are inclusive pixels: a width of 200 gives 3 to 196. A picture narrower than its
    // margins collapses to a single column instead of turning left and right round.
    layout.right = std::max(layout.left, width - 1 - kMarginSide);
    layout.top = kMarginTopBottom;
    layout.bottom = std::max(layout.top, height - 1 - kMarginTopBottom);
    // ChartPlace reads the four edges, so they must be set before this first use of it.
    for (const auto& corner : kCorners) layout.frame.push_back(ChartPlace(layout, corner[0], corner[1]));
    layout.label = input.target;
    if (input.haveTarget && std::isfinite(input.modelZ[0]) && std::isfinite(input.modelZ[1])) {
        layout.target = true;
        layout.centre = ChartPlace(layout, input.modelZ[0], input.modelZ[1]);
        // A negative radius, or a NaN, becomes 0: the target then keeps its centre mark and label
        // but has no region.
        const double radius = std::max(0.0, input.radius);
        // The axes are scaled separately, so a circle in z is an ellipse in pixels unless the plot
        // is square. A radius of half kChartZ gives radiusX a quarter of the plot's width.
        layout.radiusX = Round(radius / (2 * kChartZ) * (layout.right - layout.left));
        layout.radiusY = Round(radius / (2 * kChartZ) * (layout.bottom - layout.top));
    }
    for (const CoursePoint& p : input.course) {
        if (Diphthong(p.label) || !std::isfinite(p.z[0]) || !std::isfinite(p.z[1])) continue;
        bool outside = false;
        const ChartPixel at = ChartPlace(layout, p.z[0], p.z[1], &outside);
        // A course vowel beyond the plot is dropped, as at the edge it would mark a false place;
        // an attempt is kept there, with its outside flag set.
        if (!outside) layout.points.push_back({p.label, at});
    }
    // Only measured vowels have a place: one that was not is never a dot
    // at the middle of the chart.
    for (size_t i = 0; i < input.attempts.size(); ++i) {
        const VowelChartInput::Attempt& a = input.attempts[i];
        if (!a.measured || !std::isfinite(a.z[0]) || !std::isfinite(a.z[1])) continue;
        VowelChartLayout::Dot dot;
        dot.number = a.number;
        dot.at = ChartPlace(layout, a.z[0], a.z[1], &dot.outside);
        // Compared with the attempts given, not the dots kept: when the newest attempt was not
        // measured, no dot is the latest and an older one is not passed off as it. A latest dot is
        // therefore the last in dots.
        dot.latest = i + 1 == input.attempts.size();
        layout.dots.push_back(dot);
    }
    return layout;
}

TBitmap DrawVowelChart(const VowelChartLayout& layout, const BitmapFont& font, std::vector<TextBox>* texts) {
    TBitmap picture(layout.width, layout.height, kBackground);
    // On this early return texts is left as it was.
    if (picture.Empty()) return picture;
    BitmapFont small = font;
    // The vowels' labels and the attempts' numbers a point larger than the
    // captions: they are what the learner reads.
    BitmapFont labelFont = font;
    labelFont.sizePoints = font.sizePoints + 1;
    std::vector<TextBox> drawn;
    // A text whose middle lies in the target region is on a box of its
    // colour: no hole in the region.
    auto inRegion = [&](int x, int y) {
        if (!layout.target || layout.radiusX <= 0 || layout.radiusY <= 0) return false;
        const double dx = static_cast<double>(x - layout.centre.x) / layout.radiusX;
        const double dy = static_cast<double>(y - layout.centre.y) / layout.radiusY;
        return dx * dx + dy * dy <= 1;
    };
    // The font is shared and changed here, so each call sets colour and weight anew. The weight
    // must be the one the box was measured with, or the text will not match its box.
    auto write = [&](const TextBox& box, BitmapFont& with, uint32_t rgb, bool bold) {
        with.rgb = rgb;
        with.bold = bold;
        picture.TextOut(box.x, box.y, box.text, with,
                        inRegion(box.x + box.width / 2, box.y + box.height / 2) ? kRegionRgb : kBackground);
        drawn.push_back(box);
    };
    auto measure = [&](const std::string& what, BitmapFont& with, bool bold) {
        with.bold = bold;
        return TextBox{0, 0, picture.TextWidth(what, with), picture.TextHeight(what, with), what};
    };
    LabelPlacer labels({0, 0, layout.width, layout.height, ""});
    // Which way is which, in the advice's own words, around the plot.
    const int middleX = (layout.left + layout.right) / 2;
    const std::string up = "↑ выше", down = "↓ ниже", forward = "← вперёд", back = "назад →";
    auto caption = [&](const std::string& what, int x, int y) {
        TextBox box = measure(what, small, false);
        // An x of -1 centres the caption on the plot and -2 ends it at the right edge; another
        // value is its left edge.
        box.x = x == -1 ? middleX - box.width / 2 : x == -2 ? layout.right + 1 - box.width : x;
        box.y = y;
        labels.Reserve(box);
        write(box, small, kCaptionRgb, false);
    };
    caption(forward, layout.left, 0);
    caption(up, -1, 0);
    caption(back, -2, 0);
    caption(down, -1, layout.bottom + 1);

    // The target region under everything else.
    if (layout.target && layout.radiusX > 0 && layout.radiusY > 0) {
        const int rx = layout.radiusX, ry = layout.radiusY;
        // One row at a time: with rx 20 and ry 10, the row 6 below the centre has share 1 - 36/100
        // = 0.64, half 20 * 0.8 = 16, and is 33 pixels wide.
        for (int dy = -ry; dy <= ry; ++dy) {
            const double share = 1 - static_cast<double>(dy * dy) / (ry * ry);
            const int half = Round(rx * std::sqrt(std::max(0.0, share)));
            picture.FillRect(layout.centre.x - half, layout.centre.y + dy, 2 * half + 1, 1, kRegionRgb);
        }
        picture.SetPen(kRegionEdgeRgb, PenStyle::Solid);
        // Enough steps that each spans at most about a pixel and a half, so the chords look like a
        // curve; the last one ends at the starting point and closes it.
        const int steps = std::max(24, 4 * (rx + ry));
        ChartPixel previous{layout.centre.x + rx, layout.centre.y};
        for (int k = 1; k <= steps; ++k) {
            const double angle = 2 * M_PI * k / steps;
            const ChartPixel at{layout.centre.x + Round(rx * std::cos(angle)),
                                layout.centre.y + Round(ry * std::sin(angle))};
            picture.Line(previous.x, previous.y, at.x, at.y);
            previous = at;
        }
    }
    picture.SetPen(kFrameRgb, PenStyle::Solid);
    for (size_t k = 0; k < layout.frame.size(); ++k) {
        const ChartPixel& a = layout.frame[k];
        const ChartPixel& b = layout.frame[(k + 1) % layout.frame.size()];
        picture.Line(a.x, a.y, b.x, b.y);
    }
    // Every mark and dot is kept clear of the labels; the target's own
    // course vowel is the region's.
    auto shown = [&](const VowelChartLayout::Point& p) {
        return !(layout.target && p.label == layout.label);
    };
    auto half = [](const VowelChartLayout::Dot& dot) { return dot.latest ? 3 : 2; };
    // The half size of all that is drawn for a dot, the latest one's ring included. It must grow
    // with the ring below, or labels may be put over it.
    auto reach = [&](const VowelChartLayout::Dot& dot) { return half(dot) + (dot.latest ? 2 : 0); };
    // All marks are reserved before the first label is placed, because a label is drawn as soon as
    // it has its place and cannot move afterwards.
    for (const VowelChartLayout::Point& p : layout.points)
        if (shown(p)) labels.Reserve({p.at.x - 1, p.at.y - 1, 3, 3, ""});
    if (layout.target) labels.Reserve({layout.centre.x - 1, layout.centre.y - 1, 3, 3, ""});
    for (const VowelChartLayout::Dot& dot : layout.dots) {
        const int r = reach(dot);
        labels.Reserve({dot.at.x - r, dot.at.y - r, 2 * r + 1, 2 * r + 1, ""});
    }
    for (const VowelChartLayout::Point& p : layout.points) {
        if (!shown(p)) continue;
        picture.FillRect(p.at.x - 1, p.at.y - 1, 3, 3, kPointRgb);
    }
    // Which way to move: a dotted line from the latest dot outside the
    // region to the region's edge.
    if (layout.target && layout.radiusX > 0 && layout.radiusY > 0 && !layout.dots.empty() &&
        layout.dots.back().latest) {
        const ChartPixel& at = layout.dots.back().at;
        const double dx = at.x - layout.centre.x, dy = at.y - layout.centre.y;
        // The distance in region radii, 1 being the edge. With radii 20 and 10, an offset of (24,
        // 16) gives hypot(1.2, 1.6) = 2, and dividing by it ends the line at (12, 8), on the edge.
        const double distance = std::hypot(dx / layout.radiusX, dy / layout.radiusY);
        if (distance > 1) {
            picture.SetPen(kLatestRgb, PenStyle::Dotted);
            picture.Line(at.x, at.y, layout.centre.x + Round(dx / distance),
                         layout.centre.y + Round(dy / distance));
        }
    }
    // The labels, the most wanted placed first: the target's above or under
    // its region (or beside it), the attempts' numbers (the latest first),
    // the course's vowels.
    if (layout.target) {
        picture.FillRect(layout.centre.x - 1, layout.centre.y - 1, 3, 3, kRegionEdgeRgb);
        TextBox box = measure(layout.label, labelFont, true);
        const int w = box.width, h = box.height, cx = layout.centre.x, cy = layout.centre.y;
        // The first four boxes lie just clear of the region: with cy 100, radiusY 10 and a height
        // of 12, the upper one fills rows 78 to 89 and the region starts at 90. The spots close
        // round the centre mark come after them.
        std::vector<TextBox> places = {{cx - w / 2, cy - layout.radiusY - h, w, h, box.text},
                                       {cx - w / 2, cy + layout.radiusY + 1, w, h, box.text},
                                       {cx + layout.radiusX + 2, cy - h / 2, w, h, box.text},
                                       {cx - layout.radiusX - 2 - w, cy - h / 2, w, h, box.text}};
        const std::vector<TextBox> around = LabelPlacer::Around(cx, cy, 1, w, h, box.text);
        places.insert(places.end(), around.begin(), around.end());
        write(labels.Place(places), labelFont, kRegionEdgeRgb, true);
    }
    for (auto dot = layout.dots.rbegin(); dot != layout.dots.rend(); ++dot) {
        // An attempt without a positive number still gets its dot, only no label.
        if (dot->number <= 0) continue;
        const TextBox box = measure(std::to_string(dot->number), labelFont, dot->latest);
        write(labels.Place(LabelPlacer::Around(dot->at.x, dot->at.y, reach(*dot) + 1, box.width, box.height,
                                               box.text)),
              labelFont, dot->latest ? kLatestRgb : kAttemptRgb, dot->latest);
    }
    for (const VowelChartLayout::Point& p : layout.points) {
        if (!shown(p)) continue;
        const TextBox box = measure(p.label, labelFont, false);
        write(labels.Place(LabelPlacer::Around(p.at.x, p.at.y, 1, box.width, box.height, box.text)),
              labelFont, kPointRgb, false);
    }
    // The dots over everything, the latest last and largest.
    for (const VowelChartLayout::Dot& dot : layout.dots) {
        const uint32_t rgb = dot.latest ? kLatestRgb : kAttemptRgb;
        const int r = half(dot);
        picture.FillRect(dot.at.x - r, dot.at.y - r, 2 * r + 1, 2 * r + 1, rgb);
        if (!dot.latest) continue;
        // The pen may still be the dotted one of the direction line, so it is set again. The ring
        // lies 5 pixels from the centre and the square reaches 3, which leaves a gap of one pixel
        // between them.
        picture.SetPen(rgb, PenStyle::Solid);
        const int ring = r + 2;
        picture.Line(dot.at.x - ring, dot.at.y - ring, dot.at.x + ring, dot.at.y - ring);
        picture.Line(dot.at.x - ring, dot.at.y + ring, dot.at.x + ring, dot.at.y + ring);
        picture.Line(dot.at.x - ring, dot.at.y - ring, dot.at.x - ring, dot.at.y + ring);
        picture.Line(dot.at.x + ring, dot.at.y - ring, dot.at.x + ring, dot.at.y + ring);
    }
    // The boxes are in the order written: captions, target, attempts from the newest back, course
    // vowels.
    if (texts) *texts = std::move(drawn);
    return picture;
}

}  // namespace qrv
