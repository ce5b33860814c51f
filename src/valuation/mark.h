// A segment's mark: how far the learner's vowel is from the model's, and
// the rows of the mark window.
#pragma once

#include "valuation/state.h"

namespace qrv::valuation {

// Where the library keeps its measurements in a segment's Own values.
enum Own {
    kOwnEnvelope = 0,     // envelope distance (10 dB units)
    kOwnWarpRatio = 1,    // the learner's vocal tract against the model's
    kOwnVoicedPairs = 2,  // share of the model's voiced frames the learner voiced too
    kOwnFormants = 3,     // formant distance in z-scores; -1: none measured
    kOwnLengthRatio = 4,  // the vowel's relative length, learner's against model's
    kOwnLengthTerm = 5,   // what that length costs
    kOwnDistance = 6,     // the distance the mark comes from
    kOwnMismatch = 7,     // how far apart the two speakers say the same vowels
    kOwnModelZ = 8,       // F1, F2 z-scores at the middle, model (8, 9) and learner (10, 11)
    kOwnLearnerZ = 10,
    kOwnModelHz = 12,  // F1, F2 in Hz (12, 13) and (14, 15)
    kOwnLearnerHz = 14,
    kOwnModelMs = 16,  // the vowel's length, model and learner
    kOwnLearnerMs = 17,
    kOwnMeasured = 18,  // 1 when 8 ... 17 hold a measurement
    kOwnTempo = 19,     // the learner's speech length against the model's
    kOwnGoodness = 20,  // the acoustic model's goodness of the vowel (0 or below); 1: none
    kOwnFine = 21,      // the distance up to which the mark is a right vowel's
};

// The mark of model frames [from, to) against the learner's frames they
// are aligned with; fills the segment's rows and Own values.
int32_t Mark(const Comparison& c, int from, int to, VowelTag& tag, const Settings& s);
// The distance at which the mark is 7 (rounded up from 6.5): a right vowel's.
double FineDistance(bool calibrated, const Settings& s);

// A segment's mark: from the whole comparison of the last FillDebugForm
// when there is one, otherwise the two parts as whole utterances.
int32_t Value(const State& state, const TWave* model, const TWave* user, VowelTag* tag);

}  // namespace qrv::valuation
