// What the scorer measures of speech: per 10 ms frame the level, voicing,
// formants and band energies; speech start; and the alignment of two
// utterances by dynamic time warping.
#pragma once

#include <vector>

namespace qrv::valuation {

struct Settings {
    int bands = 16;  // rows of a segment: band energies
    double bandLowHz = 100;
    double bandHighHz = 5000;
    double sigma = 0.5;           // distance at which the mark falls to 10 * e^-1
    double durationWeight = 0.2;  // distance per unit of log duration ratio
    double voicing = 0.45;        // autocorrelation a voiced frame reaches
    int lpcOrder = 12;
};

struct Frame {
    double levelDb = -120;  // RMS below full scale
    bool voiced = false;
    double f1 = 0, f2 = 0, f3 = 0;  // Hz, 0 when not found
    std::vector<double> bands;      // dB, one per band
    std::vector<double> lpc;        // prediction polynomial of a voiced frame (1, a1 ... ap)
    int lpcRate = 0;
    std::vector<double> lpcDb;  // its envelope, dB, on 129 points from 0 to lpcRate / 2
};

// The spectral envelope of a voiced frame in dB at the Bark points
// 1.5, 2 ... 16, its frequency axis scaled by ratio (the speaker's vocal
// tract relative to the model's), mean removed.
std::vector<double> Envelope(const Frame& frame, double ratio);
double BarkToHz(double bark);

struct Analysis {
    int rate = 0;
    double hopMs = 10;
    std::vector<Frame> frames;
    double floorDb = -120;  // the quietest tenth
    double peakDb = -120;
};

Analysis Analyse(const double* samples, int count, int rate, const Settings& settings);
// The first frame index where speech begins (after silence, breath and
// clicks), or -1 when there is none.
int SpeechStart(const Analysis& a);
int SpeechEnd(const Analysis& a);
// For every frame of a, the matching frame of b (within their speech).
std::vector<int> Align(const Analysis& a, const Analysis& b);
double Bark(double hz);
// Band edges in Hz: bands + 1 values.
std::vector<double> BandEdges(const Settings& settings);

}  // namespace qrv::valuation
