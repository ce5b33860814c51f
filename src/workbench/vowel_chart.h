// The vowel chart: F1 and F2 in each speaker's own vowel space (z-scores,
// as the scoring library compares them), height down and front left, as
// the vowel quadrilateral is drawn; the model's vowel as the target
// region, the learner's last attempts as numbered dots (the latest the
// largest) and the course's vowels of the model speaker as small labelled
// points. The layout (where everything goes) is apart from the drawing so
// that it can be checked without fonts.
#pragma once

#include "platform/bitmap.h"
#include "workbench/label_place.h"
#include "workbench/vowel_advice.h"

#include <string>
#include <vector>

namespace qrv {

struct VowelChartInput {
    std::string target;         // the vowel's label
    bool haveTarget = false;    // the model's vowel was measured
    double modelZ[2] = {0, 0};  // F1, F2 of the model's vowel
    double radius = 0;          // of the target region, z
    std::vector<CoursePoint> course;
    struct Attempt {
        int number = 0;  // as the page lists the attempts; 0: none to show
        bool measured = false;
        double z[2] = {0, 0};  // the learner's vowel
    };
    std::vector<Attempt> attempts;  // oldest first: the last one is the latest
};

struct ChartPixel {
    int x = 0, y = 0;
    bool operator==(const ChartPixel&) const = default;
};

struct VowelChartLayout {
    int width = 0, height = 0;
    int left = 0, top = 0, right = 0, bottom = 0;  // the plot area, inclusive
    // The quadrilateral: front close, back close, back open, front open.
    std::vector<ChartPixel> frame;
    bool target = false;
    std::string label;
    ChartPixel centre;
    int radiusX = 0, radiusY = 0;
    struct Point {
        std::string label;
        ChartPixel at;
        bool operator==(const Point&) const = default;
    };
    std::vector<Point> points;  // the course's vowels, diphthongs left out
    struct Dot {
        int number = 0;
        ChartPixel at;
        bool latest = false;
        bool outside = false;  // beyond the plot: drawn at its edge
        bool operator==(const Dot&) const = default;
    };
    std::vector<Dot> dots;  // measured attempts only, oldest first
};

// The z-scores the plot spans on both axes: -kChartZ ... kChartZ (the
// corner vowels and a region around them within it).
constexpr double kChartZ = 3.0;

VowelChartLayout LayoutVowelChart(const VowelChartInput& input, int width, int height);
// Where F1 and F2 (z) lie on the layout's plot; outside it, at its edge
// (outside set).
ChartPixel ChartPlace(const VowelChartLayout& layout, double f1, double f2, bool* outside = nullptr);
// Draws the layout; the labels go where they cover no mark, no dot and no
// other label, as far as the picture has room (texts: where they went).
TBitmap DrawVowelChart(const VowelChartLayout& layout, const BitmapFont& font,
                       std::vector<TextBox>* texts = nullptr);

}  // namespace qrv
