#include "workbench/vowel_advice.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qrv {

namespace {

// Measured by bench/vowel-chart-thresholds on the trials of
// bench_valuation_eval (learner voices of espeak-ng, flite and festival
// against espeak-ng, flite and festival models, both words of 48 minimal
// pairs, twelve channel conditions): the radius at which as many right
// vowels fall outside the region as wrong ones inside (16 % each with the
// learner's calibration, 29 % before it), growing with the speakers'
// mismatch as the right vowels' spread does.
constexpr double kRadiusBase = 0.50, kRadiusPerMismatch = 1.0, kRadiusUnknown = 0.97;
// An axis is advised on when the offset lies within 60 degrees of it: on
// the axes where the model's own two vowels lie apart, 73.5 % of wrong
// vowels are told the way to the right one and 1.7 % the wrong way (45
// degrees: 52 % and 1.4 %).
const double kAxisShare = std::cos(60 * M_PI / 180);
// The length ratios below and above which 10 % of the right long and
// short vowels lie (the vowel where the alignment puts it, its share of the
// word against the model's).
constexpr double kLongerBelow = 0.51, kShorterAbove = 1.27;

// The code points of a UTF-8 label.
std::vector<char32_t> CodePoints(const std::string& text) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        char32_t value = extra == 0 ? c : c & (0x3F >> extra);
        size_t k = 1;
        for (; k <= static_cast<size_t>(extra) && i + k < text.size(); ++k)
            value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(value);
        i += k;
    }
    return out;
}

constexpr char32_t kLengthMark = U'ː';

bool VowelLetter(char32_t c) {
    static const std::u32string letters = U"aeiouyæɑɒɔəɜɛɪʊʌɐɚɝøœɨʉɯɤɘɵ";
    return letters.find(c) != std::u32string::npos;
}

// The label's vowel letters, the length mark left out; empty when anything
// else is in it.
std::u32string Letters(const std::string& label) {
    std::u32string letters;
    for (char32_t c : CodePoints(label)) {
        if (c == kLengthMark) continue;
        if (!VowelLetter(c)) return {};
        letters += c;
    }
    return letters;
}

bool OneOf(const std::string& label, std::initializer_list<const char*> labels) {
    return std::any_of(labels.begin(), labels.end(), [&](const char* l) { return label == l; });
}

double Distance(const double a[2], const double b[2]) {
    return std::hypot(a[0] - b[0], a[1] - b[1]);
}

bool Finite(const VowelMeasure& m) {
    return std::isfinite(m.modelZ[0]) && std::isfinite(m.modelZ[1]) && std::isfinite(m.learnerZ[0]) &&
           std::isfinite(m.learnerZ[1]);
}

// The course vowel nearest to the learner's, the model's own vowel among
// the target's; "" when that is the target.
std::string Closest(const std::string& target, const VowelMeasure& m,
                    const std::vector<CoursePoint>& course) {
    std::string nearest = target;
    double best = Distance(m.learnerZ, m.modelZ);
    for (const CoursePoint& p : course) {
        if (Diphthong(p.label) || !std::isfinite(p.z[0]) || !std::isfinite(p.z[1])) continue;
        const double d = Distance(m.learnerZ, p.z);
        if (d < best) {
            best = d;
            nearest = p.label;
        }
    }
    return nearest == target ? std::string() : nearest;
}

std::string Text(const VowelAdvice& a) {
    if (a.kind == AdviceKind::Unmeasured) return "не удалось измерить гласный";
    if (a.kind == AdviceKind::Fine) return "гласный на месте";
    std::vector<std::string> parts;
    if (a.height != 0 || a.front != 0) {
        std::vector<std::string> tongue;
        if (a.height > 0) tongue.push_back("выше");
        if (a.height < 0) tongue.push_back("ниже");
        if (a.front > 0) tongue.push_back("дальше вперёд");
        if (a.front < 0) tongue.push_back("дальше назад");
        std::string line = a.height < 0 ? "рот шире, язык " : "язык ";
        line += tongue[0];
        if (tongue.size() > 1) line += " и " + tongue[1];
        parts.push_back(line);
    }
    if (a.rounding) parts.push_back("округлите губы");
    if (a.length > 0) parts.push_back("тяните гласный дольше");
    if (a.length < 0) parts.push_back("гласный короче");
    // Judged out of place at the model's own formants (its sound fits
    // another vowel better): nothing to point at but the model.
    if (parts.empty() && a.closest.empty()) return "повторите гласный, как в образце";
    if (parts.empty()) return "похоже на [" + a.closest + "]";
    std::string text = a.closest.empty() ? std::string() : "похоже на [" + a.closest + "]: ";
    for (size_t i = 0; i < parts.size(); ++i) text += (i ? ", " : "") + parts[i];
    return text;
}

}  // namespace

double TargetRadius(double mismatch) {
    if (!std::isfinite(mismatch) || mismatch < 0) return kRadiusUnknown;
    return kRadiusBase * (1 + kRadiusPerMismatch * mismatch);
}

bool LongOfPair(const std::string& label) {
    return OneOf(label, {"iː", "uː", "ɔː", "ɑː", "ɜː"});
}

bool ShortOfPair(const std::string& label) {
    return OneOf(label, {"ɪ", "ʊ", "ɒ", "ʌ", "ə"});
}

bool RoundedVowel(const std::string& label) {
    const std::u32string letters = Letters(label);
    return letters.size() == 1 && std::u32string(U"uoyɒɔʊøœʉɵ").find(letters[0]) != std::u32string::npos;
}

bool Diphthong(const std::string& label) {
    return Letters(label).size() >= 2;
}

double JudgedRadius(const VowelMeasure& measure, double radius) {
    return measure.judged && measure.fineDistance > 0 ? measure.fineDistance : radius;
}

void ChartPoint(const VowelMeasure& measure, double (&z)[2]) {
    z[0] = measure.learnerZ[0];
    z[1] = measure.learnerZ[1];
    if (!measure.judged || !std::isfinite(measure.distance)) return;
    const double d[2] = {measure.learnerZ[0] - measure.modelZ[0], measure.learnerZ[1] - measure.modelZ[1]};
    const double offset = std::hypot(d[0], d[1]);
    // A vowel at its own model's place but judged further (its sound fits
    // another vowel better) is drawn straight below, towards the open vowels.
    const double unit[2] = {offset > 1e-9 ? d[0] / offset : 1, offset > 1e-9 ? d[1] / offset : 0};
    for (int k = 0; k < 2; ++k) z[k] = measure.modelZ[k] + unit[k] * measure.distance;
}

VowelAdvice AdviseVowel(const std::string& target, const VowelMeasure& measure,
                        const std::vector<CoursePoint>& course, double radius) {
    VowelAdvice advice;
    if (!measure.measured || !Finite(measure)) {
        advice.text = Text(advice);
        return advice;
    }
    const double d[2] = {measure.learnerZ[0] - measure.modelZ[0], measure.learnerZ[1] - measure.modelZ[1]};
    const double offset = std::hypot(d[0], d[1]);
    const bool outOfPlace = measure.judged ? measure.mark < kFineMark : offset > radius;
    if (outOfPlace) {
        // A higher F1 is a more open vowel, a lower F2 one further back.
        if (std::fabs(d[0]) >= kAxisShare * offset) advice.height = d[0] > 0 ? 1 : -1;
        if (std::fabs(d[1]) >= kAxisShare * offset) advice.front = d[1] < 0 ? 1 : -1;
        if (offset < 1e-6) advice.height = advice.front = 0;  // no way to name
        // Spread lips raise F2 as a tongue further forward does.
        advice.rounding = advice.front < 0 && RoundedVowel(target);
        advice.closest = Closest(target, measure, course);
    }
    // A judged vowel's length is advised on only when its mark is low: the
    // mark does not weigh it, and a right vowel is never told to change.
    if (measure.lengthRatio > 0 && std::isfinite(measure.lengthRatio) && (!measure.judged || outOfPlace)) {
        if (LongOfPair(target) && measure.lengthRatio < kLongerBelow) advice.length = 1;
        if (ShortOfPair(target) && measure.lengthRatio > kShorterAbove) advice.length = -1;
    }
    advice.kind = advice.height || advice.front || advice.length ? AdviceKind::Move : AdviceKind::Fine;
    if (measure.judged) advice.kind = outOfPlace ? AdviceKind::Move : AdviceKind::Fine;
    if (advice.kind == AdviceKind::Fine) advice.closest.clear();
    advice.text = Text(advice);
    return advice;
}

}  // namespace qrv
