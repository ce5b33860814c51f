// The standard way of comparing vowels across speakers, measured beside the
// scoring library: F1 and F2 at the vowel's middle by Burg's linear
// prediction (the sound resampled to twice the ceiling, 5,000 Hz for men's
// voices and 5,500 Hz for women's, five formants, a 25 ms Gaussian window,
// pre-emphasis from 50 Hz, as phoneticians' tools do), turned into z-scores
// per speaker (Lobanov: each speaker's own mean and spread over his vowels);
// the score of a learner's vowel is minus its distance to the model's.
// It shares no code with the library.
#pragma once

#include <vector>

namespace qrv::bench {

struct FormantPoint {
    double f1 = 0, f2 = 0;
    bool found = false;
};

// F1 and F2 at timeMs of the samples.
FormantPoint MeasureFormants(const std::vector<double>& samples, int rate, double timeMs, double ceilingHz);

// Mean and spread of F1 and F2 over a speaker's vowels.
struct LobanovStats {
    double mean[2] = {0, 0}, spread[2] = {1, 1};
    int count = 0;
};
LobanovStats LobanovOf(const std::vector<FormantPoint>& vowels);

// Minus the distance of the two vowels, each in its speaker's z-scores;
// a vowel that was not measured scores far below every measured one.
double StandardScore(const FormantPoint& model, const LobanovStats& modelStats, const FormantPoint& learner,
                     const LobanovStats& learnerStats);

}  // namespace qrv::bench
