// How a learner's whole utterance lines up with the model's: both analysed,
// their speech found, aligned frame by frame, with the formants of both and
// each speaker's vowel space.
#pragma once

#include <valuation/valuation.h>

#include "valuation/acoustics.h"
#include "valuation/formants.h"
#include "valuation/speaker.h"

#include <memory>
#include <utility>
#include <vector>

namespace qrv::valuation {

// How a learner's whole utterance lines up with the model's.
struct Comparison {
    Analysis model, user;
    SpeechBounds modelSpeech, userSpeech;
    std::vector<int> alignment;  // model frame -> learner frame
    int warp = 0;                // learner's grid steps per model step
    double tempo = 1;            // learner speech length / model speech length
    // The formants of both utterances' speech, and each speaker's vowel space.
    std::shared_ptr<const FormantTracker> modelFormants, userFormants;
    Norm modelNorm, userNorm;
    bool calibrated = false;   // the learner's vowel space is his own, not that of voices in general
    bool userClipped = false;  // the learner's speech is cut off at its peaks
    double mismatch = -1;      // how far apart the two say the same vowels (z-scores), -1: not known
    std::vector<std::pair<int, int>> segments;  // the model's vowels, frames [from, to)
    // Per segment, what the acoustic model found of the learner's vowel:
    // his frames [from, to) (empty when none) and its goodness (NaN: none).
    std::vector<std::pair<int, int>> learnerVowels;
    std::vector<double> goodness;
    // The model's vowels as the acoustic model finds them (frames of its
    // analysis), so that both are measured alike.
    std::vector<std::pair<int, int>> modelVowels;
};

// Where the learner's vowel of model frames [from, to) is to be looked for
// (frames of his analysis).
std::pair<int, int> LearnerRegion(const Comparison& c, int from, int to, double widen);

// The wave's own rate; one it cannot have (above what a 32-bit int holds)
// becomes 0 and is not analysed.
int RateOf(const TWave* wave);
int FrameOf(double ms, double hopMs);
// The model frames of a segment.
std::pair<int, int> SegmentFrames(const VowelTag& tag, const Analysis& a);

Comparison Compare(const Analysis& model, const Analysis& user, const Settings& s);

// Whether a recording's speech was cut off at the top.
bool Clipped(const TWave& wave, int rate, const Analysis& a, SpeechBounds speech);

}  // namespace qrv::valuation
