// The advice for a vowel: which way the learner's vowel is to move from
// where it lies against the model's, the lips of a rounded vowel, the
// length of the long/short pairs, the course vowel it sounds like.
#include "workbench/vowel_advice.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qrv {
namespace {

// The model's vowels of a course (z-scores of his vowel space).
const std::vector<CoursePoint> kCourse = {
    {"iː", {-1.8, 2.1}}, {"ɪ", {-1.0, 1.3}},   {"e", {0.5, 0.9}},   {"æ", {1.8, -0.1}},  {"ʌ", {0.4, 0.0}},
    {"ɑː", {1.2, -0.7}}, {"uː", {-1.0, -0.6}}, {"ʊ", {-0.3, -1.0}}, {"eɪ", {-0.5, 1.4}},
};

const std::vector<CoursePoint> kNone;

VowelMeasure At(double modelF1, double modelF2, double learnerF1, double learnerF2, double length = 1) {
    VowelMeasure m;
    m.measured = true;
    m.modelZ[0] = modelF1;
    m.modelZ[1] = modelF2;
    m.learnerZ[0] = learnerF1;
    m.learnerZ[1] = learnerF2;
    m.lengthRatio = length;
    return m;
}

TEST(VowelAdvice, TableOfCases) {
    const double radius = 0.5;
    struct Case {
        const char* what;
        const char* target;
        VowelMeasure measure;
        AdviceKind kind;
        int height, front;
        bool rounding;
        int length;
        const char* closest;
        const char* text;
        const std::vector<CoursePoint>& course = kNone;
    } const cases[] = {
        // Directions: the learner's offset from the model's vowel, F1 up is
        // more open (the tongue is to go higher), F2 down further back.
        {"too open", "e", At(0.5, 0.9, 1.3, 0.9), AdviceKind::Move, 1, 0, false, 0, "", "язык выше"},
        {"too close", "e", At(0.5, 0.9, -0.3, 0.9), AdviceKind::Move, -1, 0, false, 0, "",
         "рот шире, язык ниже"},
        {"too far back", "e", At(0.5, 0.9, 0.5, 0.1), AdviceKind::Move, 0, 1, false, 0, "",
         "язык дальше вперёд"},
        {"too far forward", "ʌ", At(0.4, 0.0, 0.4, 0.8), AdviceKind::Move, 0, -1, false, 0, "",
         "язык дальше назад"},
        {"open and back: both, within 60 degrees of each axis", "e", At(0.5, 0.9, 1.1, 0.3), AdviceKind::Move,
         1, 1, false, 0, "", "язык выше и дальше вперёд"},
        {"close and forward", "ʌ", At(0.4, 0.0, -0.2, 0.6), AdviceKind::Move, -1, -1, false, 0, "",
         "рот шире, язык ниже и дальше назад"},
        {"mostly open: the other axis is left alone", "e", At(0.5, 0.9, 1.4, 0.5), AdviceKind::Move, 1, 0,
         false, 0, "", "язык выше"},
        // Rounding: a rounded target said too far forward has spread lips.
        {"a rounded vowel too far forward", "uː", At(-1.0, -0.6, -1.0, 0.2), AdviceKind::Move, 0, -1, true, 0,
         "", "язык дальше назад, округлите губы"},
        {"a rounded vowel too far back: no lips", "ʊ", At(-0.3, -1.0, -0.3, -1.9), AdviceKind::Move, 0, 1,
         false, 0, "", "язык дальше вперёд"},
        {"an unrounded vowel too far forward: no lips", "ɑː", At(1.2, -0.7, 1.2, 0.05), AdviceKind::Move, 0,
         -1, false, 0, "", "язык дальше назад"},
        // Length, for the long/short pairs.
        {"a long vowel too short", "ɑː", At(1.2, -0.7, 1.2, -0.7, 0.4), AdviceKind::Move, 0, 0, false, 1, "",
         "тяните гласный дольше"},
        {"a long vowel long enough", "ɑː", At(1.2, -0.7, 1.2, -0.7, 0.6), AdviceKind::Fine, 0, 0, false, 0,
         "", "гласный на месте"},
        {"a short vowel too long", "ʌ", At(0.4, 0.0, 0.4, 0.0, 1.4), AdviceKind::Move, 0, 0, false, -1, "",
         "гласный короче"},
        {"a long vowel said longer: no advice", "iː", At(-1.8, 2.1, -1.8, 2.1, 1.8), AdviceKind::Fine, 0, 0,
         false, 0, "", "гласный на месте"},
        {"a vowel of no pair: length not judged", "e", At(0.5, 0.9, 0.5, 0.9, 0.3), AdviceKind::Fine, 0, 0,
         false, 0, "", "гласный на месте"},
        {"length not known", "iː", At(-1.8, 2.1, -1.8, 2.1, 0), AdviceKind::Fine, 0, 0, false, 0, "",
         "гласный на месте"},
        // Within the region nothing moves, not even the naming of a
        // course vowel that happens to lie nearer.
        {"within the region", "e", At(0.5, 0.9, 0.8, 0.6), AdviceKind::Fine, 0, 0, false, 0, "",
         "гласный на месте", kCourse},
        {"within the region, too short", "iː", At(-1.8, 2.1, -1.5, 2.2, 0.3), AdviceKind::Move, 0, 0, false,
         1, "", "тяните гласный дольше"},
        // The course vowel nearest to the learner's, when not the target.
        {"sounds like another vowel of the course", "iː", At(-1.8, 2.1, -1.0, 1.35, 0.45), AdviceKind::Move,
         1, 1, false, 1, "ɪ", "похоже на [ɪ]: язык выше и дальше вперёд, тяните гласный дольше", kCourse},
        {"nearest to the target's own point", "iː", At(-1.5, 1.8, -2.0, 2.5), AdviceKind::Move, -1, -1, false,
         0, "", "рот шире, язык ниже и дальше назад", kCourse},
        {"a diphthong is never named", "e", At(0.5, 0.9, -0.5, 1.4), AdviceKind::Move, -1, 0, false, 0, "ɪ",
         "похоже на [ɪ]: рот шире, язык ниже", kCourse},
    };
    for (const Case& c : cases) {
        const VowelAdvice a = AdviseVowel(c.target, c.measure, c.course, radius);
        EXPECT_EQ(a.kind, c.kind) << c.what;
        EXPECT_EQ(a.height, c.height) << c.what;
        EXPECT_EQ(a.front, c.front) << c.what;
        EXPECT_EQ(a.rounding, c.rounding) << c.what;
        EXPECT_EQ(a.length, c.length) << c.what;
        EXPECT_EQ(a.closest, c.closest) << c.what;
        EXPECT_EQ(a.text, c.text) << c.what;
    }
}

// A vowel that could not be measured gets its line and nothing else, also
// when what came back is no number.
TEST(VowelAdvice, UnmeasuredVowel) {
    VowelMeasure whispered;  // nothing measured: all zero
    VowelMeasure broken = At(0.5, 0.9, std::nan(""), 0.9, 0.3);
    for (const VowelMeasure& m : {whispered, broken}) {
        const VowelAdvice a = AdviseVowel("iː", m, kCourse, 0.5);
        EXPECT_EQ(a.kind, AdviceKind::Unmeasured);
        EXPECT_EQ(a.text, "не удалось измерить гласный");
        EXPECT_EQ(a.height, 0);
        EXPECT_EQ(a.length, 0);
        EXPECT_EQ(a.closest, "");
    }
}

TEST(VowelAdvice, RegionAndVowelKinds) {
    EXPECT_DOUBLE_EQ(TargetRadius(-1), 0.97);  // before the learner's calibration
    EXPECT_DOUBLE_EQ(TargetRadius(0), 0.5);
    EXPECT_DOUBLE_EQ(TargetRadius(0.6), 0.8);
    EXPECT_DOUBLE_EQ(TargetRadius(std::nan("")), 0.97);
    for (const char* v : {"uː", "ʊ", "ɔː", "ɒ"}) EXPECT_TRUE(RoundedVowel(v)) << v;
    for (const char* v : {"iː", "ɪ", "e", "æ", "ʌ", "ɑː", "ɜː", "ə", "əʊ", "I", ""})
        EXPECT_FALSE(RoundedVowel(v)) << v;
    for (const char* v : {"eɪ", "aɪ", "ɔɪ", "əʊ", "aʊ", "ɪə", "eə", "ʊə"}) EXPECT_TRUE(Diphthong(v)) << v;
    for (const char* v : {"iː", "ɜː", "æ", "I@", "Default"}) EXPECT_FALSE(Diphthong(v)) << v;
    EXPECT_TRUE(LongOfPair("ɔː"));
    EXPECT_FALSE(LongOfPair("ɒ"));
    EXPECT_TRUE(ShortOfPair("ɒ"));
    EXPECT_FALSE(ShortOfPair("e"));
}

}  // namespace
}  // namespace qrv

namespace qrv {
namespace {

VowelMeasure Judged(double learnerF1, double learnerF2, int mark, double distance, double length = 1) {
    VowelMeasure m;
    m.measured = true;
    m.modelZ[0] = 0.5;
    m.modelZ[1] = 0.9;
    m.learnerZ[0] = learnerF1;
    m.learnerZ[1] = learnerF2;
    m.lengthRatio = length;
    m.judged = true;
    m.mark = mark;
    m.distance = distance;
    m.fineDistance = 1.0;
    return m;
}

// The mark, the advice and the chart are one judgement: a vowel marked as
// right is in place and its dot within the region, whatever its formants
// alone would say; one marked low is told to move and its dot lies outside.
TEST(VowelAdvice, TheMarkDecides) {
    struct Case {
        const char* what;
        VowelMeasure measure;
        AdviceKind kind;
        const char* text;
    } const cases[] = {
        {"a right mark though the formants lie off", Judged(1.3, 0.9, 8, 0.6), AdviceKind::Fine,
         "гласный на месте"},
        {"a right mark and a long vowel: no length advice", Judged(0.6, 0.9, 9, 0.2, 3.0), AdviceKind::Fine,
         "гласный на месте"},
        {"a low mark near the target: the way still named", Judged(0.8, 0.9, 5, 1.4), AdviceKind::Move,
         "язык выше"},
        {"a low mark at the model's own formants", Judged(0.5, 0.9, 3, 2.0), AdviceKind::Move,
         "повторите гласный, как в образце"},
        {"a low mark and too long", Judged(0.5, 0.9, 4, 1.5, 3.0), AdviceKind::Move, "гласный короче"},
    };
    for (const Case& c : cases) {
        const VowelAdvice advice = AdviseVowel("ɪ", c.measure, {}, 0.1);
        EXPECT_EQ(advice.kind, c.kind) << c.what;
        EXPECT_EQ(advice.text, c.text) << c.what;
        double z[2];
        ChartPoint(c.measure, z);
        const double fromTarget = std::hypot(z[0] - c.measure.modelZ[0], z[1] - c.measure.modelZ[1]);
        EXPECT_NEAR(fromTarget, c.measure.distance, 1e-9) << c.what;
        EXPECT_EQ(fromTarget <= JudgedRadius(c.measure, 0.1), c.kind == AdviceKind::Fine) << c.what;
    }
}

TEST(VowelAdvice, WithoutAJudgementTheFormantsDecide) {
    VowelMeasure m = Judged(1.3, 0.9, 8, 0.6);
    m.judged = false;
    EXPECT_EQ(AdviseVowel("e", m, {}, 0.5).kind, AdviceKind::Move);
    double z[2];
    ChartPoint(m, z);
    EXPECT_EQ(z[0], 1.3);
    EXPECT_EQ(z[1], 0.9);
    EXPECT_EQ(JudgedRadius(m, 0.5), 0.5);
}

}  // namespace
}  // namespace qrv
