/*
 * Finds a spot for each label in turn, scoring a candidate box by the pixels it hides. A candidate
 * that scores zero is taken at once; otherwise the candidates are moved inside the area and scored
 * again, and if none is free then, the area is scanned. Each chosen box joins the reserved ones,
 * so earlier calls get the better places, and marks must be reserved before the labels that are to
 * avoid them.
 */
#include "workbench/label_place.h"

#include <algorithm>
#include <climits>

namespace qrv {

// Edges are half-open: a box at x 0 of width 10 and one at x 10 only touch.
bool Overlap(const TextBox& a, const TextBox& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

namespace {

long SharedArea(const TextBox& a, const TextBox& b) {
    const long w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const long h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

}  // namespace

long LabelPlacer::Covered(const TextBox& box) const {
    long covered = 0;
    for (const TextBox& taken : taken_) covered += SharedArea(box, taken);
    // What lies outside the area counts as covered too, and worse.
    const long outside = static_cast<long>(box.width) * box.height - SharedArea(box, area_);
    // A 10 x 10 box with 2 columns outside and nothing reserved under it scores 4 * 20 = 80.
    return covered + 4 * outside;
}

TextBox LabelPlacer::Inside(TextBox box) const {
    // The max keeps clamp's upper bound from falling below the lower when the box is wider than
    // the area; such a box goes to the left edge.
    box.x = std::clamp(box.x, area_.x, std::max(area_.x, area_.x + area_.width - box.width));
    box.y = std::clamp(box.y, area_.y, std::max(area_.y, area_.y + area_.height - box.height));
    return box;
}

TextBox LabelPlacer::Place(const std::vector<TextBox>& places) {
    if (places.empty()) return {};
    for (const TextBox& place : places) {
        if (Covered(place) != 0) continue;
        taken_.push_back(place);
        return place;
    }
    // None is free: the free place nearest the first, wherever it is in the
    // area; when there is none, the place that covers least.
    const TextBox& wanted = places.front();
    TextBox best;
    long least = LONG_MAX, nearest = LONG_MAX;
    for (const TextBox& place : places) {
        const TextBox moved = Inside(place);
        const long covered = Covered(moved);
        if (covered < least) {
            least = covered;
            best = moved;
        }
    }
    if (least > 0) {
        constexpr int kStep = 2;
        for (int y = area_.y; y + wanted.height <= area_.y + area_.height; y += kStep)
            for (int x = area_.x; x + wanted.width <= area_.x + area_.width; x += kStep) {
                const long dx = x - wanted.x, dy = y - wanted.y;
                const long distance = dx * dx + dy * dy;
                // Squared distances are enough to compare. On a tie the spot found earlier stays.
                if (distance >= nearest) continue;
                TextBox place = wanted;
                place.x = x;
                place.y = y;
                if (Covered(place) != 0) continue;
                nearest = distance;
                best = place;
            }
    }
    taken_.push_back(best);
    return best;
}

std::vector<TextBox> LabelPlacer::Around(int x, int y, int r, int width, int height,
                                         const std::string& text) {
    std::vector<TextBox> places;
    // Close to the mark first; where that is taken, a little farther out.
    for (int gap : {2, 2 + height / 2, 2 + height}) {
        const int right = x + r + gap, left = x - r - gap - width;
        // The + 1 leaves as many blank rows above the mark as below: with y 50, r 3, gap 2 and
        // height 12 the label covers rows 34 to 45, the mark starts at 47.
        const int above = y - r - gap - height + 1, below = y + r + gap;
        const int middle = y - height / 2, centre = x - width / 2;
        for (auto [px, py] : {std::pair{right, middle},
                              {left, middle},
                              {centre, above},
                              {centre, below},
                              {right, above},
                              {right, below},
                              {left, above},
                              {left, below}})
            places.push_back({px, py, width, height, text});
    }
    return places;
}

}  // namespace qrv
