/*
 * Turns the marks of a word's vowels into what the display needs: argument lists for page scripts
 * and coloured stretches for a strip. A mark is first reduced to a band, and that band picks both
 * the style class and the palette colour, so the two agree. The argument builders join values by
 * position, so their order is a contract with the script that receives them. Labels pass through
 * PageLabel and then Quoted before they enter script text.
 */
#include "workbench/marks.h"

#include "platform/code_page.h"
#include "platform/js_string.h"
#include "shell/phon_var.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qrv {

namespace {

// -1 -> 0, 0 ... 2 -> 1, 3 ... 5 -> 2, 6 ... 7 -> 3, 8 ... 10 -> 4.
int MarkBand(int mark) {
    // Marks outside -1 to 10 get band -1, which callers must test before using the band as an
    // index.
    if (mark == -1) return 0;
    if (mark >= 0 && mark <= 2) return 1;
    if (mark >= 3 && mark <= 5) return 2;
    if (mark >= 6 && mark <= 7) return 3;
    if (mark >= 8 && mark <= 10) return 4;
    return -1;
}

TColor OptionColor(const std::string& text, TColor fallback) {
    // An empty option means black; the fallback is not consulted for it.
    if (text.empty()) return clBlack;
    return TPhonVar::ColorFromText(text, fallback);
}

// Nearest, ties to even; what the library gives is finite, but a broken
// one must not make the page text unreadable.
long long RoundEven(double value) {
    // Converting a NaN or an infinity to an integer is undefined, so these become 0.
    if (!std::isfinite(value)) return 0;
    return static_cast<long long>(std::nearbyint(value));
}

std::string Quoted(const std::string& text) {
    return JsStringLiteral(text);
}

int Rows(const VowelTag& tag) {
    // Keeps the row loop between 1 and 20 passes, so a RowCount of 0 still gives one row.
    return std::clamp(tag.RowCount, 1, 20);
}

}  // namespace

const std::string& LabelOf(const VowelTag& tag, const LabelTable& labels) {
    // Static because the function returns a reference, which must outlive the call when the label
    // index is past the table.
    static const std::string none;
    return tag.Label < labels.size() ? labels[tag.Label] : none;
}

std::string MarkClass(int mark) {
    // Indexed by band, and the names skip m1: mark 7 is band 3 and gives m4.
    static const char* const kClasses[] = {"m0", "m2", "m3", "m4", "m5"};
    int band = MarkBand(mark);
    return band < 0 ? std::string() : kClasses[band];
}

// The order of the colours must follow the bands of MarkBand, as MarkColor uses the band as the
// index.
TMarkPalette::TMarkPalette(const TOptions& options)
    : colors_{OptionColor(options.MarkColorN, clSilver), OptionColor(options.MarkColor1, clBlack),
              OptionColor(options.MarkColor2, clBlack), OptionColor(options.MarkColor3, clBlack),
              OptionColor(options.MarkColor4, clBlack)} {}

TColor TMarkPalette::MarkColor(int mark) const {
    int band = MarkBand(mark);
    return band < 0 ? clBlack : colors_[band];
}

uint32_t TMarkPalette::MarkRgb(int mark) const {
    return RgbOfColor(MarkColor(mark));
}

std::string TMarkPalette::MarkColorText(int mark) const {
    if (!MarkShown(mark)) return "#";
    // Exactly room for the number sign, six hex digits and the closing zero; the mask below keeps
    // the digits to six.
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(MarkRgb(mark) & 0xFFFFFF));
    return text;
}

std::string PageLabel(const std::string& label, bool numericReferences) {
    // A label that is not UTF-8 comes from a base in the code page.
    const std::string utf8 = IsValidUtf8(label) ? label : SystemCodePage().ToUtf8(label);
    return numericReferences ? TPhonVar::HtmlRefsFromUtf8(utf8) : utf8;
}

std::string FillMarkArguments(const std::vector<VowelTag>& vowels, const LabelTable& labels, int k,
                              const std::string& language, bool baseUtf8, const TMarkPalette& palette) {
    // An index outside the vowels gives an empty string instead of an argument list.
    if (k < 0 || k >= static_cast<int>(vowels.size())) return {};
    std::string before, after;
    for (int i = 0; i < static_cast<int>(vowels.size()); ++i) {
        // Labels ahead of vowel k are joined into before and the later ones into after, so the
        // page can set the current one apart. With three vowels and k = 1, each side gets one
        // label.
        if (i == k) continue;
        (i < k ? before : after) += PageLabel(LabelOf(vowels[i], labels), baseUtf8);
    }
    const VowelTag& tag = vowels[k];
    const std::string& label = LabelOf(tag, labels);
    const std::string current = label == "Default" ? std::string(" ") : PageLabel(label, baseUtf8);

    std::string model = "[", user = "[", ranges = "[";
    for (int j = 0; j < Rows(tag); ++j) {
        const char* comma = j ? "," : "";
        // Rounded to even under the default rounding mode: a pair value of 0.5 gives 82.5 and is
        // sent as 82.
        model += comma + std::to_string(RoundEven(tag.Pairs[j][0] * 165));
        user += comma + std::to_string(RoundEven(tag.Pairs[j][1] * 165));
        ranges += comma + Quoted(std::to_string(RoundEven(tag.RangeFrom[j])) + " - " +
                                 std::to_string(RoundEven(tag.RangeTo[j])));
    }
    model += "]";
    user += "]";
    ranges += "]";

    return language + "," + Quoted(before) + "," + Quoted(current) + "," + Quoted(after) + "," +
           std::to_string(tag.RowCount) + "," + model + "," + user + "," + ranges + "," +
           Quoted(MarkClass(tag.Mark)) + "," + Quoted(std::to_string(tag.Mark)) + "," +
           Quoted(palette.MarkColorText(tag.Mark));
}

std::string FillMarkCommonArguments(const std::vector<VowelTag>& vowels, const LabelTable& labels, int common,
                                    const std::string& language, const TMarkPalette& palette) {
    std::string names = "[", marks = "[", colors = "[";
    for (size_t i = 0; i < vowels.size(); ++i) {
        const char* comma = i ? "," : "";
        const int mark = vowels[i].Mark;
        names += comma + Quoted(PageLabel(LabelOf(vowels[i], labels), true));
        // The two special marks go out as quoted text and the others as bare numbers, so the
        // script receives an array of mixed types.
        if (mark == VALUATION_NOT_VALUED)
            marks += comma + Quoted("-");
        else if (mark == VALUATION_NO_VOICE)
            marks += comma + Quoted(" ");
        else
            marks += comma + std::to_string(mark);
        // The special marks take black here directly and do not go through the palette.
        const bool blank = mark == VALUATION_NOT_VALUED || mark == VALUATION_NO_VOICE;
        colors += comma + Quoted(blank ? "#000000" : palette.MarkColorText(mark));
    }
    names += "]";
    marks += "]";
    colors += "]";
    std::string result =
        language + "," + std::to_string(vowels.size()) + "," + names + "," + marks + "," + colors;
    // Both endings add three arguments, so the script's parameter count stays the same. A common
    // mark of 9 gives 9, the class m5 and its colour; a negative one gives a blank, m0 and black.
    if (common >= 0)
        return result + "," + std::to_string(common) + "," + Quoted(MarkClass(common)) + "," +
               Quoted(palette.MarkColorText(common));
    return result + "," + Quoted(" ") + "," + Quoted("m0") + "," + Quoted("#000000");
}

std::vector<StripPaint> MarkStripPaints(const std::vector<VowelTag>& vowels, const LabelTable& labels,
                                        const TMarkPalette& palette, int width) {
    // Applies the change to each 8-bit channel by itself and packs them again. The result must
    // stay within 0 to 255, or it would spill into the next channel.
    auto each = [](uint32_t rgb, auto change) {
        uint32_t r = change((rgb >> 16) & 0xFF), g = change((rgb >> 8) & 0xFF), b = change(rgb & 0xFF);
        return (r << 16) | (g << 8) | b;
    };
    std::vector<StripPaint> paints;
    for (const VowelTag& tag : vowels) {
        const std::string& label = LabelOf(tag, labels);
        // Skipped vowels leave no entry, so the paints cannot be matched to the vowels by index.
        if (label == " " || !MarkShown(tag.Mark)) continue;
        StripPaint paint;
        // The label Default stands for the whole recording, so its paint spans the full width and
        // the tag's own bounds are ignored.
        const bool whole = label == "Default";
        paint.x0 = whole ? 0 : tag.StartX;
        paint.x1 = whole ? width : tag.EndX;
        paint.fill = palette.MarkRgb(tag.Mark);
        // The lower shade halves each channel and the upper one goes halfway to white: 200 becomes
        // 100 below and 227 above.
        paint.bottom = each(paint.fill, [](uint32_t c) { return c / 2; });
        paint.top = each(paint.fill, [](uint32_t c) { return c + (255 - c) / 2; });
        paints.push_back(paint);
    }
    return paints;
}

}  // namespace qrv
