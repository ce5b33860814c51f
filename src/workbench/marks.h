// Marks as pages show them: the class and colour of a mark, and the
// argument texts of the mark windows' scripts "FillMark()" and
// "FillMarkCommon()".
#pragma once

#include "shell/colors.h"

#include <valuation/valuation.h>

#include <string>
#include <vector>

namespace qrv {

struct TOptions;

// The labels of the segments; a segment's Label is its index here.
using LabelTable = std::vector<std::string>;
// The label of a segment, empty when its handle is not in the table.
const std::string& LabelOf(const VowelTag& tag, const LabelTable& labels);

// "m0" for -1, "m2" for 0 ... 2, "m3" for 3 ... 5, "m4" for 6 and 7, "m5"
// for 8 ... 10; empty for every other mark (there is no "m1").
std::string MarkClass(int mark);
// A mark that has a class and a colour.
inline bool MarkShown(int mark) {
    return mark >= -1 && mark <= 10;
}

// The colours of the marks from "/StartUp/Mark/Color_n" and "Color_1" ...
// "Color_4". Converted once: a text that is not a colour gives its warning
// once and the fallback (silver for "not valued", black otherwise); an
// absent option is black.
class TMarkPalette {
public:
    explicit TMarkPalette(const TOptions& options);
    // The colour as the options write it ($00BBGGRR or a system colour).
    TColor MarkColor(int mark) const;
    // 0xRRGGBB, system colours resolved.
    uint32_t MarkRgb(int mark) const;
    // "#RRGGBB" in upper case; "#" for a mark without a class.
    std::string MarkColorText(int mark) const;

private:
    TColor colors_[5];  // -1, 0 ... 2, 3 ... 5, 6 ... 7, 8 ... 10
};

// The text of a label as the page is to show it: with the sound base in
// UTF-8 (and always for the common mark window) every character outside
// 32 ... 160 becomes a numeric character reference; a base in the code page
// is shown as its text.
std::string PageLabel(const std::string& label, bool numericReferences);

// The arguments of "FillMark()" for segment k: the language literal as the
// page gave it, the labels before, of and after k, RowCount, the model and
// user values (x 165) and the ranges of its rows, its class, mark and colour.
// Empty when k is not a segment of the list.
std::string FillMarkArguments(const std::vector<VowelTag>& vowels, const LabelTable& labels, int k,
                              const std::string& language, bool baseUtf8, const TMarkPalette& palette);
// The arguments of "FillMarkCommon()": the language literal, the number of
// segments, their labels, marks and colours, and the common mark with its
// class and colour (" ", "m0", "#000000" when it is -1).
std::string FillMarkCommonArguments(const std::vector<VowelTag>& vowels, const LabelTable& labels, int common,
                                    const std::string& language, const TMarkPalette& palette);

// What the mark strip under the user's picture shows of one segment: its
// columns [x0, x1) filled from row 1 to the row above the last, the last
// row darker and the top row lighter. Colours are 0xRRGGBB.
struct StripPaint {
    int x0 = 0, x1 = 0;
    uint32_t fill = 0, bottom = 0, top = 0;
    bool operator==(const StripPaint&) const = default;
};
// The paints of the segments in list order: a segment labelled " " has
// none, one labelled "Default" spans the whole width, and a mark without a
// class (-2, or above 10) leaves its place blank.
std::vector<StripPaint> MarkStripPaints(const std::vector<VowelTag>& vowels, const LabelTable& labels,
                                        const TMarkPalette& palette, int width);

}  // namespace qrv
