#include "valuation/comparison.h"

#include "valuation/caches.h"
#include "valuation/state.h"

#include <algorithm>
#include <cmath>

namespace qrv::valuation {

// Where the learner's vowel is to be looked for: between the ends of the
// neighbouring vowels as the alignment places them; a word of one vowel,
// the whole utterance. What the alignment of two different voices gets
// wrong inside a word then does not move the vowel.
std::pair<int, int> LearnerRegion(const Comparison& c, int from, int to, double widen) {
    if (c.alignment.empty() || !c.userSpeech.Found()) return {0, 0};
    int low = c.userSpeech.from, high = c.userSpeech.to;
    for (const auto& [f, t] : c.segments) {
        if (t <= from && t > 0) low = std::max(low, c.alignment[static_cast<size_t>(t - 1)] + 1);
        if (f >= to && f < static_cast<int>(c.alignment.size()))
            high = std::min(high, c.alignment[static_cast<size_t>(f)]);
    }
    const int alignedFrom = c.alignment[static_cast<size_t>(from)];
    const int alignedTo = c.alignment[static_cast<size_t>(to - 1)] + 1;
    if (high - low < alignedTo - alignedFrom) return {alignedFrom, alignedTo};
    if (widen < 0) return {low, high};
    const int margin = static_cast<int>(std::lround(widen * (alignedTo - alignedFrom)));
    return {std::max(low, alignedFrom - margin), std::min(high, alignedTo + margin)};
}

int RateOf(const TWave* wave) {
    if (wave->Fmt.SampleRate == 0) return 22050;
    return wave->Fmt.SampleRate > static_cast<uint32_t>(kMaxRate) ? 0
                                                                  : static_cast<int>(wave->Fmt.SampleRate);
}

int FrameOf(double ms, double hopMs) {
    return static_cast<int>(std::lround(ms / hopMs));
}

std::pair<int, int> SegmentFrames(const VowelTag& tag, const Analysis& a) {
    const int from = std::clamp(FrameOf(tag.SegStartMs, a.hopMs), 0, static_cast<int>(a.frames.size()));
    const int to = std::clamp(FrameOf(tag.SegEndMs, a.hopMs), from, static_cast<int>(a.frames.size()));
    return {from, to};
}

Comparison Compare(const Analysis& model, const Analysis& user, const Settings& s) {
    Comparison c;
    c.model = model;
    c.user = user;
    c.modelSpeech = FindSpeech(c.model, s);
    c.userSpeech = FindSpeech(c.user, s);
    if (!c.modelSpeech.Found() || !c.userSpeech.Found()) return c;
    // Aligned roughly as they are, the speaker's warp found on that
    // alignment, aligned again with it; once more if the warp then moves.
    c.alignment = Align(c.model, c.modelSpeech, c.user, c.userSpeech, 0, s, 4);
    c.warp = BestWarp(c.model, c.modelSpeech, c.user, c.alignment, s);
    c.alignment = Align(c.model, c.modelSpeech, c.user, c.userSpeech, c.warp, s);
    if (const int again = BestWarp(c.model, c.modelSpeech, c.user, c.alignment, s); again != c.warp) {
        c.warp = again;
        c.alignment = Align(c.model, c.modelSpeech, c.user, c.userSpeech, c.warp, s);
    }
    c.tempo = static_cast<double>(c.userSpeech.to - c.userSpeech.from) /
              std::max(1, c.modelSpeech.to - c.modelSpeech.from);
    return c;
}

// A voice too loud for
// the microphone's level): its waveform's flat peaks make prediction find
// formants that are not there, while the envelopes hardly change.
bool Clipped(const TWave& wave, int rate, const Analysis& a, SpeechBounds speech) {
    if (!speech.Found() || rate <= 0) return false;
    const long from =
        std::clamp<long>(std::lround(speech.voicedFrom * a.hopMs / 1000 * rate), 0, wave.SampleCount);
    const long to = std::clamp<long>(std::lround(FrameCentreMs(a, speech.voicedTo) / 1000 * rate), from,
                                     wave.SampleCount);
    double peak = 0;
    for (long i = from; i < to; ++i) peak = std::max(peak, std::fabs(wave.Samples[i]));
    if (peak <= 0) return false;
    long flat = 0;
    for (long i = from + 1; i < to; ++i)
        flat += std::fabs(wave.Samples[i]) >= 0.98 * peak && wave.Samples[i] == wave.Samples[i - 1];
    return flat > (to - from) / 200;
}

// Men's F3 in the vowels of American English (the averages the
// population norms come from).
constexpr double kMenF3Hz = 2500;

// The formant trackers of both utterances' speech and the two vowel spaces.
void PrepareFormants(Comparison& c, const TWave& model, const TWave& user, const State& state) {
    const Settings& s = state.settings;
    if (!c.modelSpeech.Found() || !c.userSpeech.Found()) return;
    const double modelPitch = MedianPitch(c.model, c.modelSpeech.voicedFrom, c.modelSpeech.voicedTo);
    const double userPitch = MedianPitch(c.user, c.userSpeech.voicedFrom, c.userSpeech.voicedTo);
    const double modelCeiling =
        state.modelSpeaker.Empty() ? DefaultCeiling(modelPitch) : state.modelSpeaker.ceiling;
    const bool haveModel = !state.modelSpeaker.Empty(), haveLearner = !state.learnerSpeaker.Empty();
    // Before the learner's calibration his voice is taken as the model's
    // with a vocal tract as much longer or shorter as the envelopes' warp
    // says: a woman or a child against a man's model is not marked as a man.
    const bool fromModel = !haveLearner && haveModel && s.priorNorm == 1;
    const double ratio = std::pow(2.0, static_cast<double>(c.warp) / kGridStepsPerOctave);
    const double userCeiling = haveLearner ? state.learnerSpeaker.ceiling
                               : fromModel ? std::clamp(modelCeiling * ratio, 3500.0, 8000.0)
                                           : DefaultCeiling(userPitch);
    c.modelFormants = ModelTracker(model, state.modelRate, modelCeiling, c.modelSpeech.from * c.model.hopMs,
                                   FrameCentreMs(c.model, c.modelSpeech.to), FormantFloor(modelPitch));
    c.userFormants = std::make_shared<FormantTracker>(
        user.Samples, user.SampleCount, state.userRate, userCeiling, c.userSpeech.from * c.user.hopMs,
        FrameCentreMs(c.user, c.userSpeech.to), FormantFloor(userPitch));
    if (haveModel && haveLearner) {
        Normalisations(state.modelSpeaker, state.learnerSpeaker, s.sharedVowels, c.modelNorm, c.userNorm);
        c.mismatch = VowelMismatch(state.modelSpeaker, state.learnerSpeaker, c.modelNorm, c.userNorm);
    } else if (fromModel) {
        c.modelNorm = NormOf(state.modelSpeaker);
        c.userNorm = c.modelNorm;
        for (int k = 0; k < 2; ++k) {
            c.userNorm.mean[k] *= ratio;
            c.userNorm.spread[k] *= ratio;
        }
    } else {
        c.modelNorm = haveModel ? NormOf(state.modelSpeaker) : PopulationNorm(c.modelFormants->Ceiling());
        c.userNorm = haveLearner ? NormOf(state.learnerSpeaker) : PopulationNorm(c.userFormants->Ceiling());
    }
    if (!haveLearner && s.priorNorm == 2) {
        // The learner's vocal tract from his own F3, which moves least
        // with the vowel: a woman's or a child's lies higher than a man's.
        std::vector<double> f3;
        for (int i : VowelFrames(c.user, c.userSpeech.voicedFrom, c.userSpeech.voicedTo))
            if (const FormantPoint p = c.userFormants->At(FrameCentreMs(c.user, i)); p.found && p.hz[2] > 0)
                f3.push_back(p.hz[2]);
        if (f3.size() >= 3) {
            std::nth_element(f3.begin(), f3.begin() + static_cast<long>(f3.size() / 2), f3.end());
            const double scale = std::clamp(f3[f3.size() / 2] / kMenF3Hz, 0.85, 1.45);
            c.userNorm = PopulationNorm(5000);
            for (int k = 0; k < 2; ++k) {
                c.userNorm.mean[k] *= scale;
                c.userNorm.spread[k] *= scale;
            }
        }
    }
    c.calibrated = haveLearner;
    c.userClipped = Clipped(user, state.userRate, c.user, c.userSpeech);
}

}  // namespace qrv::valuation
