#include "workbench/vowel_chart.h"

#include <algorithm>
#include <cmath>

namespace qrv {

namespace {

constexpr uint32_t kBackground = 0xFFFFFF, kFrameRgb = 0xA0A8B8, kCaptionRgb = 0x7A8290, kPointRgb = 0x59606C,
                   kRegionRgb = 0xD4EED8, kRegionEdgeRgb = 0x2E8B57, kAttemptRgb = 0x2F6FD0,
                   kLatestRgb = 0xC8102E;
// A line of 8-point text above and below the plot for the captions.
constexpr int kMarginSide = 3, kMarginTopBottom = 14;
// The quadrilateral's corners (F1, F2 in z) round the learners' vowels of
// bench_valuation_eval (their 1st and 99th percentiles: F1 -1.85 ... 2.21,
// F2 -1.50 ... 2.51), the open front corner where the open vowels lie.
constexpr double kCorners[4][2] = {{-2.2, 2.5}, {-2.2, -2.0}, {2.2, -2.0}, {2.2, 0.6}};

int Round(double value) {
    return static_cast<int>(std::lround(value));
}

}  // namespace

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
    layout.right = std::max(layout.left, width - 1 - kMarginSide);
    layout.top = kMarginTopBottom;
    layout.bottom = std::max(layout.top, height - 1 - kMarginTopBottom);
    for (const auto& corner : kCorners) layout.frame.push_back(ChartPlace(layout, corner[0], corner[1]));
    layout.label = input.target;
    if (input.haveTarget && std::isfinite(input.modelZ[0]) && std::isfinite(input.modelZ[1])) {
        layout.target = true;
        layout.centre = ChartPlace(layout, input.modelZ[0], input.modelZ[1]);
        const double radius = std::max(0.0, input.radius);
        layout.radiusX = Round(radius / (2 * kChartZ) * (layout.right - layout.left));
        layout.radiusY = Round(radius / (2 * kChartZ) * (layout.bottom - layout.top));
    }
    for (const CoursePoint& p : input.course) {
        if (Diphthong(p.label) || !std::isfinite(p.z[0]) || !std::isfinite(p.z[1])) continue;
        bool outside = false;
        const ChartPixel at = ChartPlace(layout, p.z[0], p.z[1], &outside);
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
        dot.latest = i + 1 == input.attempts.size();
        layout.dots.push_back(dot);
    }
    return layout;
}

TBitmap DrawVowelChart(const VowelChartLayout& layout, const BitmapFont& font) {
    TBitmap picture(layout.width, layout.height, kBackground);
    if (picture.Empty()) return picture;
    BitmapFont small = font;
    // A text whose middle lies in the target region is on a box of its
    // colour: no hole in the region.
    auto inRegion = [&](int x, int y) {
        if (!layout.target || layout.radiusX <= 0 || layout.radiusY <= 0) return false;
        const double dx = static_cast<double>(x - layout.centre.x) / layout.radiusX;
        const double dy = static_cast<double>(y - layout.centre.y) / layout.radiusY;
        return dx * dx + dy * dy <= 1;
    };
    auto text = [&](int x, int y, const std::string& what, uint32_t rgb, bool bold = false) {
        small.rgb = rgb;
        small.bold = bold;
        const int w = picture.TextWidth(what, small), h = picture.TextHeight(what, small);
        picture.TextOut(x, y, what, small, inRegion(x + w / 2, y + h / 2) ? kRegionRgb : kBackground);
    };
    // Which way is which, in the advice's own words, around the plot.
    small.rgb = kCaptionRgb;
    const int middleX = (layout.left + layout.right) / 2;
    const std::string up = "↑ выше", down = "↓ ниже", forward = "← вперёд", back = "назад →";
    text(layout.left, 0, forward, kCaptionRgb);
    text(middleX - picture.TextWidth(up, small) / 2, 0, up, kCaptionRgb);
    text(layout.right + 1 - picture.TextWidth(back, small), 0, back, kCaptionRgb);
    text(middleX - picture.TextWidth(down, small) / 2, layout.bottom + 1, down, kCaptionRgb);

    // The target region under everything else.
    if (layout.target && layout.radiusX > 0 && layout.radiusY > 0) {
        const int rx = layout.radiusX, ry = layout.radiusY;
        for (int dy = -ry; dy <= ry; ++dy) {
            const double share = 1 - static_cast<double>(dy * dy) / (ry * ry);
            const int half = Round(rx * std::sqrt(std::max(0.0, share)));
            picture.FillRect(layout.centre.x - half, layout.centre.y + dy, 2 * half + 1, 1, kRegionRgb);
        }
        picture.SetPen(kRegionEdgeRgb, PenStyle::Solid);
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
    // The course's vowels: a small square and the label beside it; the
    // target's own is the region's.
    for (const VowelChartLayout::Point& p : layout.points) {
        if (layout.target && p.label == layout.label) continue;
        picture.FillRect(p.at.x - 1, p.at.y - 1, 3, 3, kPointRgb);
        small.bold = false;
        const int h = picture.TextHeight(p.label, small);
        text(p.at.x + 3, p.at.y - h / 2, p.label, kPointRgb);
    }
    if (layout.target) {
        small.bold = true;
        const int w = picture.TextWidth(layout.label, small), h = picture.TextHeight(layout.label, small);
        picture.FillRect(layout.centre.x - 1, layout.centre.y - 1, 3, 3, kRegionEdgeRgb);
        // Above the region, or under it where the captions' band would be.
        int y = layout.centre.y - layout.radiusY - h;
        if (y < layout.top) y = layout.centre.y + layout.radiusY + 1;
        text(layout.centre.x - w / 2, y, layout.label, kRegionEdgeRgb, true);
    }
    // Which way to move: a dotted line from the latest dot outside the
    // region to the region's edge.
    if (layout.target && layout.radiusX > 0 && layout.radiusY > 0 && !layout.dots.empty() &&
        layout.dots.back().latest) {
        const ChartPixel& at = layout.dots.back().at;
        const double dx = at.x - layout.centre.x, dy = at.y - layout.centre.y;
        const double reach = std::hypot(dx / layout.radiusX, dy / layout.radiusY);
        if (reach > 1) {
            picture.SetPen(kLatestRgb, PenStyle::Dotted);
            picture.Line(at.x, at.y, layout.centre.x + Round(dx / reach),
                         layout.centre.y + Round(dy / reach));
        }
    }
    // The attempts' numbers beside their dots, then the dots over them (a
    // number's box never hides a dot), the latest last and largest.
    auto half = [](const VowelChartLayout::Dot& dot) { return dot.latest ? 3 : 2; };
    for (const VowelChartLayout::Dot& dot : layout.dots) {
        if (dot.number <= 0) continue;
        const std::string number = std::to_string(dot.number);
        small.bold = dot.latest;
        const int w = picture.TextWidth(number, small), h = picture.TextHeight(number, small);
        int x = dot.at.x + half(dot) + 3;
        if (x + w > layout.width) x = dot.at.x - half(dot) - 3 - w;
        text(x, std::max(0, dot.at.y - h + 2), number, dot.latest ? kLatestRgb : kAttemptRgb, dot.latest);
    }
    for (const VowelChartLayout::Dot& dot : layout.dots) {
        const uint32_t rgb = dot.latest ? kLatestRgb : kAttemptRgb;
        const int r = half(dot);
        picture.FillRect(dot.at.x - r, dot.at.y - r, 2 * r + 1, 2 * r + 1, rgb);
        if (!dot.latest) continue;
        picture.SetPen(rgb, PenStyle::Solid);
        const int ring = r + 2;
        picture.Line(dot.at.x - ring, dot.at.y - ring, dot.at.x + ring, dot.at.y - ring);
        picture.Line(dot.at.x - ring, dot.at.y + ring, dot.at.x + ring, dot.at.y + ring);
        picture.Line(dot.at.x - ring, dot.at.y - ring, dot.at.x - ring, dot.at.y + ring);
        picture.Line(dot.at.x + ring, dot.at.y - ring, dot.at.x + ring, dot.at.y + ring);
    }
    return picture;
}

}  // namespace qrv
