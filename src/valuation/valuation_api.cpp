// The scoring library: marks a learner's vowels against the model's.
//
// Both whole utterances are analysed in 10 ms frames; the speech is found at
// both ends of each (so that silence, breath, hiss or a click before or after
// the word never enters the comparison) and the learner's speech is aligned
// with the model's by dynamic time warping. A segment is marked by how far
// the learner's vowel is from the model's in each speaker's own vowel space:
// F1 and F2 by linear prediction at the speaker's own ceiling, at the
// vowel's start, middle and end, as z-scores of the speaker's vowels
// (Lobanov; the statistics come from the program: the model's from its
// sound base, the learner's from his calibration, or those of voices in
// general before it). To that distance add the envelopes' (the spectral
// envelopes of the telephone band on a log-frequency axis, level and tilt
// taken out, the learner's axis scaled to the model's vocal tract), which
// voices of one make share, and the vowel's relative length; the whole is
// measured against how far apart the two speakers say the same vowels. The
// mark falls from 10 to 0 around markCentre. The rows shown in the mark
// window are the band energies of the segment.
#include <valuation/valuation.h>

#include "valuation/caches.h"
#include "valuation/comparison.h"
#include "valuation/mark.h"
#include "valuation/settings.h"
#include "valuation/speaker_records.h"
#include "valuation/state.h"
#include "valuation/word_vowels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace qrv::valuation {
namespace {

State& Shared() {
    static State state;
    return state;
}
std::mutex g_mutex;

}  // namespace
}  // namespace qrv::valuation

using namespace qrv::valuation;

extern "C" {

void LoadFilters(const char* fileName) {
    try {
        std::lock_guard<std::mutex> lock(g_mutex);
        Load(fileName, Shared().settings);
    } catch (...) {
    }
}

void PrepareData(const TWave* model, const TWave* user, int32_t, int32_t* userOffset) {
    if (!userOffset) return;
    try {
        std::lock_guard<std::mutex> lock(g_mutex);
        State& state = Shared();
        *userOffset = 0;
        if (!model || !user || !model->Samples || !user->Samples) return;
        state.modelRate = RateOf(model);
        state.userRate = RateOf(user);
        // Copies: the second look-up may take the first one's place in the cache.
        const Analysis ma = Cached(model, state.modelRate, state.settings);
        const Analysis ua = Cached(user, state.userRate, state.settings);
        SpeechBounds m = FindSpeech(ma, state.settings), u = FindSpeech(ua, state.settings);
        if (!m.Found() || !u.Found()) return;
        // Where the voice begins in each: the learner's breath or hiss
        // before it does not move the window. Never before the recording's start.
        const double ms = u.voicedFrom * ua.hopMs - m.voicedFrom * ma.hopMs;
        *userOffset = std::max(0, static_cast<int32_t>(std::lround(ms)));
    } catch (...) {
        *userOffset = 0;
    }
}

void FillDebugForm(const TWave* model, const TWave* user, VowelTag* vowels, int32_t count, int32_t, double) {
    try {
        // What a failure leaves is cleared under the same lock as the work.
        std::lock_guard<std::mutex> lock(g_mutex);
        State& state = Shared();
        state.haveWhole = false;
        try {
            if (!model || !user || !model->Samples || !user->Samples || model->SampleCount <= 0 ||
                user->SampleCount <= 0)
                return;
            state.modelRate = RateOf(model);
            state.userRate = RateOf(user);
            const Analysis ma = Cached(model, state.modelRate, state.settings);
            const Analysis& ua = Cached(user, state.userRate, state.settings);
            state.whole = Compare(ma, ua, state.settings);
            for (int32_t i = 0; vowels && i < count; ++i)
                if (vowels[i].SegEndMs > vowels[i].SegStartMs)
                    state.whole.segments.push_back(SegmentFrames(vowels[i], state.whole.model));
            PrepareFormants(state.whole, *model, *user, state);
            if (state.aligner && !state.phones.empty())
                LocateVowels(state.whole, *model, state.modelRate, *user, state.userRate, *state.aligner,
                             state.phones);
            state.userSamples.assign(user->Samples, user->Samples + user->SampleCount);
            state.haveWhole = true;
        } catch (...) {
            state.haveWhole = false;
        }
    } catch (...) {
    }
}

int32_t ValuationVowel(const TWave* model, const TWave* user, VowelTag* tag) {
    if (!tag) return VALUATION_NOT_VALUED;
    try {
        std::lock_guard<std::mutex> lock(g_mutex);
        tag->Mark = Value(Shared(), model, user, tag);
    } catch (...) {
        tag->Mark = VALUATION_NOT_VALUED;
    }
    return tag->Mark;
}

int32_t MarkCommon(const VowelTag* vowels, int32_t count) {
    if (!vowels || count <= 0) return VALUATION_NOT_VALUED;
    int sum = 0, valued = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (vowels[i].Mark < 0) continue;
        sum += std::min(10, vowels[i].Mark);
        ++valued;
    }
    return valued ? static_cast<int32_t>(std::lround(static_cast<double>(sum) / valued))
                  : VALUATION_NOT_VALUED;
}

// The library keeps no window of its own: what it measured is in the mark
// window's rows.
void ShowForm(void*, void*) {}

int32_t SpeakerStatistics(const TSpeakerRecording* recordings, int32_t count, TSpeakerStats* stats) {
    if (!stats) return 0;
    try {
        Export(SpeakerStats{}, *stats);
        if (!recordings || count <= 0) return 0;
        std::lock_guard<std::mutex> lock(g_mutex);
        const Settings& s = Shared().settings;
        // Analyses kept for the length of the call: the recordings point at them.
        std::vector<std::unique_ptr<Analysis>> analyses;
        std::vector<SpeakerRecording> measured;
        for (int32_t r = 0; r < count; ++r) {
            const TSpeakerRecording& in = recordings[r];
            if (!in.Wave || !in.Wave->Samples || in.Wave->SampleCount <= 0) continue;
            const int rate = RateOf(in.Wave);
            if (rate == 0) continue;
            analyses.push_back(
                std::make_unique<Analysis>(Analyse(in.Wave->Samples, in.Wave->SampleCount, rate, s)));
            SpeakerRecording recording{
                in.Wave->Samples, in.Wave->SampleCount, rate, analyses.back().get(), {}};
            const bool segments = in.Segments && in.SegmentCount > 0;
            if (segments && in.Model && in.Model->Samples && in.Model->SampleCount > 0 &&
                RateOf(in.Model) > 0) {
                const Analysis model = Analyse(in.Model->Samples, in.Model->SampleCount, RateOf(in.Model), s);
                Comparison c = Compare(model, *analyses.back(), s);
                for (int32_t i = 0; i < in.SegmentCount; ++i)
                    c.segments.push_back(SegmentFrames(in.Segments[i], c.model));
                for (int32_t i = 0; i < in.SegmentCount; ++i) {
                    const auto [from, to] = c.segments[static_cast<size_t>(i)];
                    if (to <= from || c.alignment.empty()) continue;
                    const auto [low, high] = LearnerRegion(c, from, to, s.regionWiden);
                    if (high > low) recording.spans.push_back({LabelAt(in.Labels, i), low, high});
                }
            } else if (segments) {
                for (int32_t i = 0; i < in.SegmentCount; ++i) {
                    const auto [from, to] = SegmentFrames(in.Segments[i], *analyses.back());
                    if (to > from) recording.spans.push_back({LabelAt(in.Labels, i), from, to});
                }
            } else {
                recording.spans = VoiceSpans(*analyses.back(), s);
            }
            if (!recording.spans.empty()) measured.push_back(std::move(recording));
        }
        const SpeakerStats speaker = BuildSpeaker(measured, s);
        Export(speaker, *stats);
        return static_cast<int32_t>(stats->VowelCount);
    } catch (...) {
        Export(SpeakerStats{}, *stats);
        return 0;
    }
}

int32_t AddValuedVowels(TSpeakerStats* learner, const VowelTag* segments, const char* const* labels,
                        int32_t count, int32_t minimumMark) {
    if (!learner || !segments || count <= 0) return 0;
    try {
        std::lock_guard<std::mutex> lock(g_mutex);
        const State& state = Shared();
        if (!state.haveWhole || state.whole.alignment.empty()) return 0;
        SpeakerStats speaker;
        if (!Import(learner, speaker)) speaker = SpeakerStats{};
        const Comparison& c = state.whole;
        SpeakerRecording recording{state.userSamples.data(),
                                   static_cast<int>(state.userSamples.size()),
                                   state.userRate,
                                   &c.user,
                                   {}};
        for (int32_t i = 0; i < count; ++i) {
            if (segments[i].Mark < minimumMark || segments[i].Mark > 10) continue;
            const auto [from, to] = SegmentFrames(segments[i], c.model);
            if (to <= from) continue;
            const auto [low, high] = LearnerRegion(c, from, to, state.settings.regionWiden);
            if (high > low) recording.spans.push_back({LabelAt(labels, i), low, high});
        }
        if (recording.spans.empty()) return 0;
        if (speaker.Empty())
            speaker = BuildSpeaker({recording}, state.settings);
        else
            AddToSpeaker(speaker, recording, state.settings.attemptFrames);
        Export(speaker, *learner);
        return static_cast<int32_t>(recording.spans.size());
    } catch (...) {
        return 0;
    }
}

int32_t UseSpeakers(const TSpeakerStats* model, const TSpeakerStats* learner) {
    try {
        std::lock_guard<std::mutex> lock(g_mutex);
        State& state = Shared();
        int32_t taken = 0;
        if (Import(model, state.modelSpeaker) && Usable(state.modelSpeaker))
            taken |= 1;
        else
            state.modelSpeaker = SpeakerStats{};
        if (Import(learner, state.learnerSpeaker) && Usable(state.learnerSpeaker))
            taken |= 2;
        else
            state.learnerSpeaker = SpeakerStats{};
        return taken;
    } catch (...) {
        return 0;
    }
}

int32_t AlignedSegment(const VowelTag* tag, double* fromMs, double* toMs) {
    if (!tag || !fromMs || !toMs) return 0;
    *fromMs = *toMs = 0;
    try {
        std::lock_guard<std::mutex> lock(g_mutex);
        const State& state = Shared();
        const Comparison& c = state.whole;
        if (!state.haveWhole || c.alignment.empty()) return 0;
        const auto [from, to] = SegmentFrames(*tag, c.model);
        if (to <= from) return 0;
        *fromMs = c.alignment[static_cast<size_t>(from)] * c.user.hopMs;
        *toMs = (c.alignment[static_cast<size_t>(to - 1)] + 1) * c.user.hopMs;
        return 1;
    } catch (...) {
        return 0;
    }
}

int32_t VowelMeasures(const VowelTag* tag, TVowelMeasures* measures) {
    if (!tag || !measures) return 0;
    std::memset(measures, 0, sizeof *measures);
    if (tag->Mark < 0 || tag->Own[kOwnMeasured] != 1) return 0;
    for (int k = 0; k < 2; ++k) {
        measures->ModelZ[k] = tag->Own[kOwnModelZ + k];
        measures->LearnerZ[k] = tag->Own[kOwnLearnerZ + k];
        measures->ModelHz[k] = tag->Own[kOwnModelHz + k];
        measures->LearnerHz[k] = tag->Own[kOwnLearnerHz + k];
    }
    measures->ModelMs = tag->Own[kOwnModelMs];
    measures->LearnerMs = tag->Own[kOwnLearnerMs];
    return 1;
}

int32_t VowelSpace(TVowelSpace* space) {
    if (!space || space->Size != sizeof(TVowelSpace)) return 0;
    std::memset(space, 0, sizeof *space);
    space->Size = sizeof *space;
    try {
        std::lock_guard<std::mutex> lock(g_mutex);
        const State& state = Shared();
        const Comparison& c = state.whole;
        if (!state.haveWhole || !c.modelSpeech.Found() || !c.userSpeech.Found()) return 0;
        space->ModelSpeechMs = (c.modelSpeech.to - c.modelSpeech.from) * c.model.hopMs;
        space->LearnerSpeechMs = (c.userSpeech.to - c.userSpeech.from) * c.user.hopMs;
        space->Mismatch = c.mismatch;
        // The model's vowels only where its own statistics gave the norm:
        // what is known of voices in general has no vowels of this voice.
        if (state.modelSpeaker.Empty() || !c.modelNorm.valid) return 1;
        for (const VowelStats& v : state.modelSpeaker.vowels) {
            if (space->VowelCount >= VALUATION_SPEAKER_VOWELS) break;
            if (v.label == "*" || v.mean[0] <= 0 || v.mean[1] <= 0) continue;
            TVowelPoint& p = space->Vowels[space->VowelCount++];
            CopyLabel(v.label, p.Label);
            for (int k = 0; k < 2; ++k) {
                p.Z[k] = (v.mean[k] - c.modelNorm.mean[k]) / c.modelNorm.spread[k];
                p.SpreadZ[k] = v.spread[k] / c.modelNorm.spread[k];
            }
            p.DurationMs = v.durationMs;
            p.Frames = v.frames;
        }
        return 1;
    } catch (...) {
        std::memset(space, 0, sizeof *space);
        space->Size = sizeof *space;
        return 0;
    }
}

int32_t VowelJudgement(const VowelTag* tag, double* distance, double* fineDistance) {
    if (!tag || !distance || !fineDistance) return 0;
    *distance = *fineDistance = 0;
    if (tag->Mark < 0 || tag->Own[kOwnMeasured] != 1 || !std::isfinite(tag->Own[kOwnDistance])) return 0;
    *distance = tag->Own[kOwnDistance];
    *fineDistance = tag->Own[kOwnFine];
    return *fineDistance > 0 ? 1 : 0;
}

int32_t UseWord(const char* word) {
    try {
        std::lock_guard<std::mutex> lock(g_mutex);
        State& state = Shared();
        state.phones.clear();
        if (!state.alignerTried) {
            state.alignerTried = true;
            std::string why;
            state.aligner = PhoneAligner::Open(PhoneAligner::InstalledModel(), why);
            if (!state.aligner)
                std::fprintf(
                    stderr,
                    "valuation: %s (pocketsphinx-en-us); the vowels are found by the alignment of the "
                    "two recordings alone\n",
                    why.c_str());
        }
        if (!state.aligner) return -1;
        if (!word) return 0;
        // A phrase: its words' phones one after another.
        std::string text = word, item;
        for (char& ch : text)
            if (ch == '.' || ch == ',' || ch == '!' || ch == '?' || ch == ';' || ch == ':') ch = ' ';
        std::istringstream words(text);
        while (words >> item) {
            const std::vector<std::string> phones = state.aligner->Pronounce(item);
            if (phones.empty()) {
                state.phones.clear();
                return 0;
            }
            state.phones.insert(state.phones.end(), phones.begin(), phones.end());
        }
        return state.phones.empty() ? 0 : 1;
    } catch (...) {
        return 0;
    }
}

}  // extern "C"
