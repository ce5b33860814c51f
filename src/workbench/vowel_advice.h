// Which way a learner's vowel is to move: his vowel against the model's in
// each one's own vowel space (F1 and F2 as z-scores, as the scoring library
// compares them) and its length against the word's, turned into one short
// line of advice in Russian. Nothing here draws; the vowel chart shows the
// same places (vowel_chart.h).
#pragma once

#include <string>
#include <vector>

namespace qrv {

// One vowel of a valued attempt.
struct VowelMeasure {
    bool measured = false;        // the learner's vowel had formants to measure
    double modelZ[2] = {0, 0};    // F1, F2 of the model's vowel in the model's vowel space
    double learnerZ[2] = {0, 0};  // of the learner's vowel in his own
    // The learner's vowel's share of his word against the model's; 0: not known.
    double lengthRatio = 0;
    // The library's judgement behind the mark (VowelJudgement): the mark,
    // how far the vowel is with all the mark weighs, and up to where it is
    // a right one; the chart and the advice follow it when it is known.
    bool judged = false;
    int mark = -1;
    double distance = 0, fineDistance = 0;
};

// The mark from which a vowel is a right one: the advice says it is in
// place and the chart's dot lies in the target region.
constexpr int kFineMark = 7;
// The target region's radius for a judged vowel, else radius.
double JudgedRadius(const VowelMeasure& measure, double radius);
// Where the chart shows the learner's vowel: in the direction of his
// formants from the model's, at the judgement's distance when there is one.
void ChartPoint(const VowelMeasure& measure, double (&z)[2]);

// A vowel of the course's model speaker, in the model's vowel space.
struct CoursePoint {
    std::string label;
    double z[2] = {0, 0};
};

// The target region's radius (z) around the model's vowel: where the right
// vowel of a learner lands, given how far apart he and the model say the
// same vowels (mismatch, z; below 0: not known, before his calibration).
double TargetRadius(double mismatch);
// A learner's vowel shorter than this has no measurement to go by.
constexpr double kShortestMeasurableMs = 30;

// The long vowels of the long/short pairs, the short ones, the rounded
// vowels; labels in IPA as the course marks them.
bool LongOfPair(const std::string& label);
bool ShortOfPair(const std::string& label);
bool RoundedVowel(const std::string& label);
// A vowel of two qualities (eɪ, aʊ, ...): measured at its middle, it has no
// place of its own on the chart and is never named as the closest.
bool Diphthong(const std::string& label);

enum class AdviceKind {
    Fine,        // within the target region and of the right length
    Move,        // something to change
    Unmeasured,  // no formants (whispered, too short, clipped)
};

struct VowelAdvice {
    AdviceKind kind = AdviceKind::Unmeasured;
    int height = 0;         // +1: the tongue higher (too open); -1: the mouth wider, the tongue lower
    int front = 0;          // +1: the tongue further forward; -1: further back
    bool rounding = false;  // round the lips (a rounded target said too far forward)
    int length = 0;         // +1: longer; -1: shorter
    std::string closest;    // another vowel of the course the sound is closest to; "" none
    std::string text;       // the line, in Russian
    bool operator==(const VowelAdvice&) const = default;
};

// The advice for a vowel labelled target. A judged vowel is in place when
// its mark is kFineMark or more; another outside the region of radius (z)
// around the model's vowel. Out of place, each axis along which the
// learner's offset mostly lies (within 60 degrees of it) gets its direction
// and the course vowel nearest to the learner's is named when it is not
// the target. The length is advised on
// for the vowels of the long/short pairs only.
VowelAdvice AdviseVowel(const std::string& target, const VowelMeasure& measure,
                        const std::vector<CoursePoint>& course, double radius);

}  // namespace qrv
