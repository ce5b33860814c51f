// Formants by linear prediction: the sound resampled to twice a ceiling
// (the highest formant looked for), Burg's method over a Gaussian window,
// the formants from the roots of the predictor.
#pragma once

#include <complex>
#include <map>
#include <vector>

namespace qrv::valuation {

struct FormantPoint {
    double hz[3] = {0, 0, 0};         // F1, F2, F3; 0 where none was found
    double bandwidth[3] = {0, 0, 0};  // Hz
    bool found = false;               // F1 and F2 at least
};

// samples [from, to) of count at rate, resampled to outRate (either way).
std::vector<double> Resample(const double* samples, long from, long to, long count, int rate, int outRate);

// The ceiling for a voice of this pitch: 5,000 Hz for men's voices, 5,500
// for women's and children's.
double DefaultCeiling(double pitchHz);
// The lowest F1 looked for in a voice of this pitch.
double FormantFloor(double pitchHz);

// A stretch of sound ready for formant measurements at one ceiling.
class FormantTracker {
public:
    FormantTracker() = default;
    // samples [fromMs, toMs) (with a margin) are resampled once. Poles
    // below floorHz are the voice's first harmonics, not its F1.
    FormantTracker(const double* samples, int count, int rate, double ceilingHz, double fromMs, double toMs,
                   double floorHz);
    FormantPoint At(double ms) const;
    double Ceiling() const { return ceiling_; }
    bool Empty() const { return x_.empty(); }

private:
    struct Candidate {
        double hz, bandwidth;
    };
    std::vector<Candidate> Candidates(long start) const;
    std::vector<double> x_;                          // pre-emphasised, at rate_
    std::vector<double> window_;                     // the Gaussian window
    mutable std::map<long, FormantPoint> measured_;  // by window start: a model is measured again and again
    mutable std::vector<std::complex<double>> lastRoots_;  // of the frame measured last: the next one's seeds
    int rate_ = 0;
    double ceiling_ = 0, floor_ = 0;
    double startMs_ = 0;  // time of x_[0]
};

}  // namespace qrv::valuation
