// What the scorer measures of speech: per 10 ms frame the level, voicing,
// band energies and a smooth spectral envelope on a log-frequency grid;
// where the speech is; and the alignment of two utterances by dynamic time
// warping.
#pragma once

#include <vector>

namespace qrv::valuation {

struct Settings {
    int bands = 16;  // rows of a segment: band energies
    double bandLowHz = 100;
    double bandHighHz = 5000;
    double sigma = 0.5;         // distance at which the mark falls to 10 * e^-1
    double durationWeight = 0;  // distance per unit of log duration ratio
    double voicing = 0.45;      // normalised autocorrelation a voiced frame reaches
    int lpcOrder = 12;
    // The band the envelopes are compared in: about what a telephone passes.
    double envelopeLowHz = 250;
    double envelopeHighHz = 3400;
    double tiltRemoval = 1;      // 1: a straight line (a microphone's tilt) is taken out of each envelope
    double dynamicRangeDb = 30;  // envelope values further below the frame's peak are raised to it
    double warpMaxRatio = 1.41;  // the largest vocal-tract (or pitch-shift) ratio looked for, either way
    double warpPenalty = 0.2;    // distance (10 dB units) that the largest warp costs in its search
    double speechRangeDb = 35;   // speech lies within this of the loudest frame
    double speechTailMs = 250;   // unvoiced sound kept beyond the voiced part (a final consonant)
    // The speaker's prediction ceiling is looked for from ceilingLow to
    // ceilingHigh times the default of his pitch, in ceilingSteps steps.
    double ceilingLow = 0.8, ceilingHigh = 1.2;
    int ceilingSteps = 5;
    double regionWiden = 0;  // the learner's vowel is looked for this share of its aligned length beyond it
    // The mark's distance: the envelopes', the formants' (z-scores) and the length's.
    double envelopeWeight = 0;
    double formantWeight = 1;
    // The mark's curve, from the distances of right and wrong vowels of
    // speakers it was not chosen on: 9 at markHigh, 1 at markLow, straight
    // between and on beyond, within 0 ... 10.
    double markHigh = 0.695, markLow = 2.13;
    double priorMarkHigh = 0.76, priorMarkLow = 2.15;  // before the learner's calibration
    // What the acoustic model's goodness of the vowel (its score per frame
    // against the best phone's, less the model's own; 0 or below) adds to
    // the distance, per unit; after and before the learner's calibration.
    double goodnessWeight = 0.01, priorGoodnessWeight = 0.01;
    // Before the learner's calibration his vowel space is that of voices in
    // general (0), the model's scaled by the two vocal tracts' ratio the
    // envelopes' warp says (1), or that of men's voices scaled by how high
    // the learner's own F3 lies (2).
    int priorNorm = 1;
    double mismatchWeight = 0;     // distances are divided by 1 + this times the speakers' mismatch
    double priorMismatch = 0.5;    // the mismatch taken before the learner's calibration
    double formantEdgeWeight = 0;  // the quarter and three quarters points against the middle
    double f2Weight = 1;
    // Before the learner's calibration his vowel space is that of voices in
    // general, and the weights of the formants and envelopes are these.
    double priorFormantWeight = 1, priorEnvelopeWeight = 0;
    int sharedVowels = 5;       // the vowels both speakers need for a common normalisation
    double attemptFrames = 60;  // the most a vowel of the learner's statistics weighs
};

// Points of the log-frequency grid: kGridLowHz * 2^(k / kGridStepsPerOctave).
constexpr double kGridLowHz = 150;
constexpr int kGridStepsPerOctave = 24;
constexpr int kGridPoints = 122;  // up to about 5 kHz
double GridHz(int k);

struct Frame {
    double levelDb = -120;  // RMS below full scale
    bool voiced = false;
    bool analysed = false;      // false: too quiet to be speech, no spectrum
    double pitchHz = 0;         // of a voiced frame
    double vowelBandDb = -120;  // the level between 300 and 3,000 Hz, where vowels are strong
    double firstFormantDb =
        -120;  // between 250 and 1,000 Hz, where every vowel has its F1 and a fricative little
    std::vector<double> bands;    // dB, one per band (the mark window's rows)
    std::vector<float> envelope;  // dB on the grid (kGridPoints), when analysed
};

struct Analysis {
    int rate = 0;  // of the analysed (decimated) signal
    double hopMs = 10;
    double windowMs = 30;
    std::vector<Frame> frames;
    double floorDb = -120;  // the background: the quietest tenth, at most 45 dB below the peak
    double peakDb = -120;
};

// The rates a recording may have; others are not analysed (no frames).
constexpr int kMinRate = 4000;
constexpr int kMaxRate = 384000;

Analysis Analyse(const double* samples, int count, int rate, const Settings& settings);
// The time of a frame's middle in the analysed sound.
inline double FrameCentreMs(const Analysis& a, int frame) {
    return frame * a.hopMs + a.windowMs / 2;
}

// Where the speech is, in frames: the voiced part (voicedFrom, voicedTo) of
// the loudest stretch of voiced speech and its neighbours, and the whole
// utterance (from, to) with the unvoiced consonants at its ends. Short
// clicks, breath, noise and silence before or after lie outside. to is one
// past the last frame; all are -1 when there is no speech.
struct SpeechBounds {
    int from = -1, to = -1;
    int voicedFrom = -1, voicedTo = -1;
    bool Found() const { return from >= 0; }
};
SpeechBounds FindSpeech(const Analysis& a, const Settings& settings);

// The comparison of the envelopes: model grid points [low, high) against
// the learner's shifted by warp steps, both inside the band.
struct Window {
    int low = 0, high = 0;
};
Window CompareWindow(const Settings& settings, int warp);
// A frame's envelope over the window (its learner points shifted by warp,
// every stride-th point), tilt and level taken out, valleys raised.
std::vector<double> Shape(const Frame& frame, Window window, int warp, const Settings& settings,
                          int stride = 1);

// For every model frame, the matching learner frame: frames in the model's
// speech are aligned with the learner's speech, those before or after it
// with its first or last frame. Empty when either has no speech. The
// learner's envelopes are shifted by warp grid steps. The cost grows
// linearly with the lengths.
// stride: every how many grid points of the envelopes are compared.
std::vector<int> Align(const Analysis& model, SpeechBounds modelSpeech, const Analysis& user,
                       SpeechBounds userSpeech, int warp, const Settings& settings, int stride = 2);

// The warp (in grid steps) that makes the learner's voiced frames most like
// the model's frames they are aligned with: the speaker's vocal tract.
int BestWarp(const Analysis& model, SpeechBounds modelSpeech, const Analysis& user,
             const std::vector<int>& alignment, const Settings& settings);
int MaxWarpSteps(const Settings& settings);

// Band edges in Hz: bands + 1 values.
std::vector<double> BandEdges(const Settings& settings);

}  // namespace qrv::valuation
