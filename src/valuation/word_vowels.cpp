#include "valuation/word_vowels.h"

#include "valuation/caches.h"

#include <algorithm>
#include <cmath>

namespace qrv::valuation {

namespace {

// Speech beyond the found ends that the decoder still sees (a consonant's
// release); what it is given is taken for the word's phones alone.
constexpr double kMarginMs = 40;

struct Found {
    std::vector<std::pair<int, int>> vowels;  // frames of the analysis
    std::vector<double> goodness;             // NaN: none
};

// The word's vowels in one utterance's speech.
Found VowelsOf(const TWave& wave, int rate, const Analysis& a, SpeechBounds speech, PhoneAligner& aligner,
               const std::vector<std::string>& phones) {
    Found found;
    if (!speech.Found() || rate <= 0 || !wave.Samples || wave.SampleCount <= 0) return found;
    // Only the speech is decoded: the decoder's time grows with the length.
    const double fromMs = std::max(0.0, speech.from * a.hopMs - kMarginMs);
    const double toMs = FrameCentreMs(a, speech.to) + kMarginMs;
    const long first = std::clamp<long>(std::lround(fromMs / 1000 * rate), 0, wave.SampleCount);
    const long last = std::clamp<long>(std::lround(toMs / 1000 * rate), first, wave.SampleCount);
    const std::vector<int16_t> samples = ToDecoderRate(wave.Samples + first, last - first, rate);
    const std::vector<PhoneSpan> forced = aligner.Align(samples, phones);
    if (forced.size() != phones.size()) return found;
    const std::vector<PhoneSpan> open = aligner.AlignOpenVowels(samples, phones);
    const double startMs = 1000.0 * first / rate;
    const double frameMs = 10;  // the decoder's frames
    for (size_t i = 0; i < forced.size(); ++i) {
        if (!PhoneAligner::IsVowel(phones[i])) continue;
        const PhoneSpan& f = forced[i];
        const int from = static_cast<int>(std::lround((startMs + f.from * frameMs) / a.hopMs));
        const int to = static_cast<int>(std::lround((startMs + f.to * frameMs) / a.hopMs));
        found.vowels.push_back({std::max(0, from), std::min(to, static_cast<int>(a.frames.size()))});
        // The vowel's score per frame against the best phone's there; the
        // two paths may split the word a little differently.
        double goodness = std::nan("");
        if (open.size() == forced.size()) {
            const PhoneSpan& o = open[i];
            goodness = std::min(0.0, static_cast<double>(f.score) / std::max(1, f.to - f.from) -
                                         static_cast<double>(o.score) / std::max(1, o.to - o.from));
        }
        found.goodness.push_back(goodness);
    }
    return found;
}

// The model's, kept for the next attempt at the same word.
const Found& ModelVowels(const TWave& model, int rate, const Analysis& a, SpeechBounds speech,
                         PhoneAligner& aligner, const std::vector<std::string>& phones) {
    struct Entry {
        uint64_t hash = 0;
        int32_t count = -1;
        int rate = 0;
        std::vector<std::string> phones;
        Found found;
    };
    static Entry last;
    const uint64_t hash = WaveHash(&model);
    if (last.hash != hash || last.count != model.SampleCount || last.rate != rate || last.phones != phones)
        last =
            Entry{hash, model.SampleCount, rate, phones, VowelsOf(model, rate, a, speech, aligner, phones)};
    return last.found;
}

}  // namespace

void LocateVowels(Comparison& c, const TWave& model, int modelRate, const TWave& user, int userRate,
                  PhoneAligner& aligner, const std::vector<std::string>& phones) {
    c.learnerVowels.clear();
    c.goodness.clear();
    c.modelVowels.clear();
    size_t vowels = 0;
    for (const std::string& p : phones) vowels += PhoneAligner::IsVowel(p);
    if (vowels == 0 || vowels != c.segments.size()) return;
    // Against how well the model's own vowel fits: a model speaker's accent
    // is not the learner's fault.
    const Found& own = ModelVowels(model, modelRate, c.model, c.modelSpeech, aligner, phones);
    const bool same = modelRate == userRate && model.SampleCount == user.SampleCount &&
                      std::equal(model.Samples, model.Samples + model.SampleCount, user.Samples);
    Found learner = same ? own : VowelsOf(user, userRate, c.user, c.userSpeech, aligner, phones);
    if (learner.vowels.size() != vowels) return;
    for (size_t i = 0; i < learner.goodness.size(); ++i) {
        const double reference =
            i < own.goodness.size() && std::isfinite(own.goodness[i]) ? own.goodness[i] : 0;
        if (std::isfinite(learner.goodness[i]))
            learner.goodness[i] = std::min(0.0, learner.goodness[i] - reference);
    }
    if (own.vowels.size() == vowels) c.modelVowels = own.vowels;
    c.learnerVowels = std::move(learner.vowels);
    c.goodness = std::move(learner.goodness);
}

}  // namespace qrv::valuation
