// What the scorer knows of a speaker's voice: the formants of each of his
// vowels, measured from recordings of him, and the prediction ceiling that
// suits his vocal tract. Two speakers' vowels are compared in z-scores of
// each one's own vowel space (Lobanov), over the vowels both have spoken
// where there are enough of them, so that a longer or shorter vocal tract,
// a wider or narrower vowel space and a different synthesizer or person do
// not count, the vowel does.
#pragma once

#include "valuation/acoustics.h"
#include "valuation/formants.h"

#include <string>
#include <vector>

namespace qrv::valuation {

struct VowelStats {
    std::string label;  // the vowel's label; "*" for voice found without labels
    double frames = 0;
    double mean[3] = {0, 0, 0};    // F1, F2, F3 (Hz)
    double spread[3] = {0, 0, 0};  // standard deviation within the vowel (Hz)
    double durationMs = 0;         // mean length
};

struct SpeakerStats {
    double ceiling = 0;  // Hz; 0: none measured
    double pitch = 0;    // median of the voiced frames (Hz)
    int recordings = 0;
    std::vector<VowelStats> vowels;
    bool Empty() const { return vowels.empty() || ceiling <= 0; }
};

// At most this many vowels are kept (the exported record's size).
constexpr size_t kMaxSpeakerVowels = 32;

// A stretch of a recording's frames that is one vowel.
struct VowelSpan {
    std::string label;
    int from = 0, to = 0;  // frames, to one past the end
};

// One recording of the speaker, analysed, with its vowels. Without spans
// the stretches of voice are found in it (and pooled as "*").
struct SpeakerRecording {
    const double* samples = nullptr;
    int count = 0, rate = 0;
    const Analysis* analysis = nullptr;
    std::vector<VowelSpan> spans;
};

// The frames of a span that are the vowel itself: voiced, analysed, loud in
// the band where vowels are strong (300 ... 3,000 Hz) and nasal murmurs weak.
std::vector<int> VowelFrames(const Analysis& a, int from, int to);
// The stretches of voice of a recording without labels, as spans "*".
std::vector<VowelSpan> VoiceSpans(const Analysis& a, const Settings& settings);

// The median pitch of the voiced frames (0 without any).
double MedianPitch(const Analysis& a, int from, int to);

// Measures every recording at ceilings from 0.8 to 1.2 times the default of
// the voice's pitch and keeps the one whose vowels spread least.
SpeakerStats BuildSpeaker(const std::vector<SpeakerRecording>& recordings, const Settings& settings);

// Adds the vowels of one more recording at the speaker's ceiling; each
// vowel's weight stays within maxFrames, so that what he says most does not
// crowd out the rest.
void AddToSpeaker(SpeakerStats& speaker, const SpeakerRecording& recording, double maxFrames);

// A speaker's vowel space: the mean and spread of F1 and F2.
struct Norm {
    double mean[2] = {0, 0}, spread[2] = {1, 1};
    bool valid = false;
};

// The two speakers' norms over the vowels both have when there are at least
// minShared of them, otherwise each over all of his own.
void Normalisations(const SpeakerStats& model, const SpeakerStats& learner, int minShared, Norm& modelNorm,
                    Norm& learnerNorm);
Norm NormOf(const SpeakerStats& speaker);

// How far apart the two speakers say the same vowels: the RMS distance, in
// their own z-scores, of the means of the vowels both have (-1 with fewer
// than three). A learner of the model's own make says them alike; another
// accent or another voice's make does not, and the mark allows for it.
double VowelMismatch(const SpeakerStats& model, const SpeakerStats& learner, const Norm& modelNorm,
                     const Norm& learnerNorm);

// What is known of speakers never measured: the vowel spaces of adult men's
// and women's voices (the ceiling's choice says which).
Norm PopulationNorm(double ceiling);

}  // namespace qrv::valuation
