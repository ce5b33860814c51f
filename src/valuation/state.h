// What the library keeps between its calls: its settings, the speakers the
// program handed it and the last whole comparison.
#pragma once

#include "valuation/comparison.h"
#include "valuation/phone_align.h"

#include <memory>
#include <string>

#include <vector>

namespace qrv::valuation {

// What FillDebugForm learned of the whole utterances, for the segments that follow.
struct State {
    Settings settings;
    bool haveWhole = false;
    int modelRate = 0, userRate = 0;
    Comparison whole;
    std::vector<double> userSamples;  // of the last whole comparison, for AddValuedVowels
    // The speakers of the valuations (UseSpeakers); empty: not known.
    SpeakerStats modelSpeaker, learnerSpeaker;
    // The acoustic model (opened at the first word) and the word's phones.
    std::unique_ptr<PhoneAligner> aligner;
    bool alignerTried = false;
    std::vector<std::string> phones;
};

// The formant trackers of both utterances' speech and the two vowel spaces.
void PrepareFormants(Comparison& c, const TWave& model, const TWave& user, const State& state);

}  // namespace qrv::valuation
