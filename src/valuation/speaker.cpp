/*
 * Describes a speaker by the formants of his vowels and puts two speakers on a common scale.
 * VowelFrames narrows a span to the vowel itself; BuildSpeaker measures those frames at several
 * ceilings, keeps the ceiling with the steadiest formants and stores a mean and spread per vowel,
 * and AddToSpeaker merges later recordings at that same ceiling. Normalisations then derives for
 * each speaker the mean and spread of F1 and F2 that turn Hz into z-scores, and VowelMismatch
 * compares the vowels on that scale. The label "*" marks voiced sound pooled without a known vowel
 * and is kept out of comparisons between speakers.
 */
#include "valuation/speaker.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace qrv::valuation {

namespace {

// A vowel's frames at one ceiling, summed.
struct Sums {
    // Each formant has its own count because F3 may be missing: with 10 frames of which 6 have an
    // F3, its mean divides by 6.
    double frames = 0, sum[3] = {0, 0, 0}, squares[3] = {0, 0, 0}, count[3] = {0, 0, 0};
    double logSpread = 0;  // squared deviations of ln F1 and ln F2 from the span's own mean
    double durationMs = 0;
    int spans = 0;
};

// The formants of a span's vowel frames; false when fewer than two were found.
struct SpanFormants {
    std::vector<FormantPoint> points;
    double durationMs = 0;
};

SpanFormants MeasureSpan(const FormantTracker& tracker, const Analysis& a, const VowelSpan& span) {
    SpanFormants result;
    const std::vector<int> frames = VowelFrames(a, span.from, span.to);
    if (frames.empty()) return result;
    // VowelFrames returns consecutive frames, so first and last give the length: 12 frames at a 10
    // ms hop are 120 ms. It is the whole vowel's length, though only the middle is measured.
    result.durationMs = (frames.back() - frames.front() + 1) * a.hopMs;
    // The middle of the vowel: its edges are the neighbours' transitions.
    const size_t n = frames.size(), first = n / 5, last = std::max(first + 1, n - n / 5);
    // Ten frames give 2 to 7; fewer than five are all used, as n / 5 is then 0. At least one frame
    // is tried.
    for (size_t i = first; i < last; ++i) {
        const FormantPoint p = tracker.At(FrameCentreMs(a, frames[i]));
        if (p.found) result.points.push_back(p);
    }
    return result;
}

// A span without formants adds nothing, not even its duration, so the mean duration covers
// measured spans only. The points must have F1 and F2 above zero, which MeasureSpan ensures, as
// their logarithms are taken.
void Add(Sums& sums, const SpanFormants& span) {
    if (span.points.empty()) return;
    // The deviations are from this span's own mean, so that two differently spoken examples of a
    // vowel do not count as unsteadiness. Logarithms make a 10 % wobble weigh the same in F1 as in
    // F2.
    double logMean[2] = {0, 0};
    for (const FormantPoint& p : span.points)
        for (int k = 0; k < 2; ++k) logMean[k] += std::log(p.hz[k]) / static_cast<double>(span.points.size());
    for (const FormantPoint& p : span.points) {
        sums.frames += 1;
        for (int k = 0; k < 3; ++k) {
            if (p.hz[k] <= 0) continue;
            sums.sum[k] += p.hz[k];
            sums.squares[k] += p.hz[k] * p.hz[k];
            sums.count[k] += 1;
        }
        for (int k = 0; k < 2; ++k) sums.logSpread += std::pow(std::log(p.hz[k]) - logMean[k], 2);
    }
    sums.durationMs += span.durationMs;
    ++sums.spans;
}

VowelStats StatsOf(const std::string& label, const Sums& s) {
    VowelStats v;
    v.label = label;
    v.frames = s.frames;
    for (int k = 0; k < 3; ++k) {
        if (s.count[k] <= 0) continue;
        v.mean[k] = s.sum[k] / s.count[k];
        // The mean of the squares less the square of the mean: 500 and 600 Hz give 305,000 -
        // 302,500 = 2,500, a spread of 50. Rounding can take the difference just below zero, hence
        // the max.
        v.spread[k] = std::sqrt(std::max(0.0, s.squares[k] / s.count[k] - v.mean[k] * v.mean[k]));
    }
    v.durationMs = s.spans ? s.durationMs / s.spans : 0;
    return v;
}

// Takes its own copy, as nth_element reorders the values. For an even count the median is the
// upper of the middle two: four values give index 2. Nothing to choose from gives 0.
double Quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    const size_t k = std::min(values.size() - 1, static_cast<size_t>(q * static_cast<double>(values.size())));
    std::nth_element(values.begin(), values.begin() + static_cast<long>(k), values.end());
    return values[k];
}

std::pair<double, double> SpanTimes(const Analysis& a, const VowelSpan& span) {
    // Reaches past the centre of the span's last frame. With a 10 ms hop, a span of frames 20 to
    // 35 gives 200 to 390 ms.
    return {span.from * a.hopMs, (span.to + 1) * a.hopMs + 30};
}

}  // namespace

// Returns one unbroken run of frames round the loudest vowel-like frame in [from, to), or nothing
// when no frame there is voiced. Limits outside the recording are cut back to it.
std::vector<int> VowelFrames(const Analysis& a, int from, int to) {
    from = std::max(0, from);
    to = std::min(to, static_cast<int>(a.frames.size()));
    const auto frame = [&](int i) -> const Frame& { return a.frames[static_cast<size_t>(i)]; };
    // How much of a frame's sound lies where vowels are strong: a voiced
    // closure or a nasal murmur has its energy below, and a fricative that
    // passes for voiced has little where the first formant is.
    auto share = [&](int i) { return frame(i).vowelBandDb - frame(i).levelDb; };
    auto voiced = [&](int i) {
        return frame(i).analysed && frame(i).voiced && frame(i).firstFormantDb > frame(i).vowelBandDb - 15;
    };
    // The best share in the span sets the standard, so the test adapts to the voice and the
    // microphone: candidates must come within 8 dB of it.
    double topShare = -1e9;
    for (int i = from; i < to; ++i)
        if (voiced(i)) topShare = std::max(topShare, share(i));
    auto candidate = [&](int i) { return voiced(i) && share(i) > topShare - 8; };
    int peak = -1;
    // Among equally loud frames the earliest is the peak.
    for (int i = from; i < to; ++i)
        if (candidate(i) && (peak < 0 || frame(i).vowelBandDb > frame(peak).vowelBandDb)) peak = i;
    if (peak < 0) return {};
    // With a peak at -20 dB, the run goes on while the frames stay above -32 dB.
    const double band = frame(peak).vowelBandDb - 12;
    auto vowel = [&](int i) { return candidate(i) && frame(i).vowelBandDb > band; };
    // The peak passes the test itself, so the run has at least one frame. It stops at the first
    // frame that fails on each side, even if later ones would pass.
    int begin = peak, end = peak;
    while (begin > from && vowel(begin - 1)) --begin;
    while (end + 1 < to && vowel(end + 1)) ++end;
    std::vector<int> frames;
    for (int i = begin; i <= end; ++i) frames.push_back(i);
    return frames;
}

// Gives spans to measure when the vowels are not known: each run of voiced frames within the
// speech, labelled "*", in order of time.
std::vector<VowelSpan> VoiceSpans(const Analysis& a, const Settings& settings) {
    std::vector<VowelSpan> spans;
    const SpeechBounds bounds = FindSpeech(a, settings);
    if (!bounds.Found()) return spans;
    for (int i = bounds.voicedFrom; i < bounds.voicedTo;) {
        const Frame& f = a.frames[static_cast<size_t>(i)];
        if (!f.analysed || !f.voiced) {
            ++i;
            continue;
        }
        int j = i;
        while (j < bounds.voicedTo && a.frames[static_cast<size_t>(j)].analysed &&
               a.frames[static_cast<size_t>(j)].voiced)
            ++j;
        // Runs under five frames (50 ms at a 10 ms hop) are dropped as too short for a steady
        // vowel. The end j is one past the last frame.
        if (j - i >= 5) spans.push_back({"*", i, j});
        // Frame i passed the same test as the inner loop's, so j is at least i + 1 and the loop
        // moves on.
        i = j;
    }
    return spans;
}

double MedianPitch(const Analysis& a, int from, int to) {
    std::vector<double> pitches;
    from = std::max(0, from);
    to = std::min(to, static_cast<int>(a.frames.size()));
    for (int i = from; i < to; ++i) {
        const Frame& f = a.frames[static_cast<size_t>(i)];
        if (f.analysed && f.voiced && f.pitchHz > 0) pitches.push_back(f.pitchHz);
    }
    return Quantile(pitches, 0.5);
}

// The pitch comes first, from the vowel frames of all recordings, because it sets the base ceiling
// and the lowest F1 accepted. Without any pitch the speaker is returned as it was constructed,
// with no vowels.
SpeakerStats BuildSpeaker(const std::vector<SpeakerRecording>& recordings, const Settings& settings) {
    SpeakerStats speaker;
    std::vector<double> pitches;
    for (const SpeakerRecording& r : recordings) {
        if (!r.analysis) continue;
        for (const VowelSpan& span : r.spans)
            for (int i : VowelFrames(*r.analysis, span.from, span.to))
                if (const double p = r.analysis->frames[static_cast<size_t>(i)].pitchHz; p > 0)
                    pitches.push_back(p);
    }
    if (pitches.empty()) return speaker;
    speaker.pitch = Quantile(pitches, 0.5);
    const double base = DefaultCeiling(speaker.pitch);
    double bestSpread = 0;
    std::map<std::string, Sums> best;
    for (int step = 0; step < settings.ceilingSteps; ++step) {
        // The default settings give factors of 0.8, 0.9, 1, 1.1 and 1.2, so a base of 5,000 Hz is
        // tried from 4,000 to 6,000.
        const double factor = settings.ceilingSteps > 1
                                  ? settings.ceilingLow + (settings.ceilingHigh - settings.ceilingLow) *
                                                              step / (settings.ceilingSteps - 1)
                                  : 1.0;
        const double ceiling = base * factor;
        std::map<std::string, Sums> vowels;
        double spread = 0, frames = 0, effective = 0;
        for (const SpeakerRecording& r : recordings) {
            if (!r.analysis || r.spans.empty()) continue;
            const auto [fromMs, toMs] = std::make_pair(SpanTimes(*r.analysis, r.spans.front()).first,
                                                       SpanTimes(*r.analysis, r.spans.back()).second);
            // One tracker covers everything from the first span's start to the last span's end, so
            // a recording's spans must be in order of time; frames outside that stretch would
            // yield no formants.
            const FormantTracker tracker(r.samples, r.count, r.rate, ceiling, fromMs, toMs,
                                         FormantFloor(speaker.pitch));
            // The ceiling really used, which is lower than the one asked for when the recording's
            // rate is too low.
            effective = tracker.Ceiling();
            for (const VowelSpan& span : r.spans) {
                const SpanFormants measured = MeasureSpan(tracker, *r.analysis, span);
                Sums& sums = vowels[span.label];
                // The sums of a label grow over several spans, so the difference is this span's
                // share.
                const double before = sums.logSpread;
                Add(sums, measured);
                spread += sums.logSpread - before;
                frames += static_cast<double>(measured.points.size());
            }
        }
        // With so few frames the spread would be small by chance and could win.
        if (frames < 3) continue;
        // Per frame, so that a ceiling is not punished for finding formants in more frames.
        spread /= frames;
        // A rate too low for this ceiling gives the same measurements as the one before.
        if (best.empty() || spread < bestSpread) {
            bestSpread = spread;
            best = std::move(vowels);
            speaker.ceiling = effective;
        }
    }
    // The map runs in the order of the labels, so when there are more vowels than the limit, the
    // first in that order are kept.
    for (const auto& [label, sums] : best)
        if (sums.frames > 0 && speaker.vowels.size() < kMaxSpeakerVowels)
            speaker.vowels.push_back(StatsOf(label, sums));
    speaker.recordings = static_cast<int>(recordings.size());
    if (speaker.vowels.empty()) speaker.ceiling = 0;
    return speaker;
}

// Measures at the speaker's stored ceiling and does not look for a better one: formants found at
// different ceilings could not be averaged together.
void AddToSpeaker(SpeakerStats& speaker, const SpeakerRecording& recording, double maxFrames) {
    if (speaker.Empty() || !recording.analysis || recording.spans.empty()) return;
    const Analysis& a = *recording.analysis;
    const FormantTracker tracker(recording.samples, recording.count, recording.rate, speaker.ceiling,
                                 SpanTimes(a, recording.spans.front()).first,
                                 SpanTimes(a, recording.spans.back()).second, FormantFloor(speaker.pitch));
    for (const VowelSpan& span : recording.spans) {
        Sums sums;
        Add(sums, MeasureSpan(tracker, a, span));
        if (sums.frames <= 0) continue;
        const VowelStats added = StatsOf(span.label, sums);
        auto it = std::find_if(speaker.vowels.begin(), speaker.vowels.end(),
                               [&](const VowelStats& v) { return v.label == span.label; });
        if (it == speaker.vowels.end()) {
            if (speaker.vowels.size() >= kMaxSpeakerVowels) continue;
            speaker.vowels.push_back(added);
            continue;
        }
        // The two groups merged, the old one's weight first held to its limit.
        VowelStats& v = *it;
        // Keeps the statistics open to change. With a limit of 60, a vowel of 100 old frames and
        // 20 new ones counts the old as 40, so the new recording weighs a third. If the new frames
        // alone reach the limit, the old ones count nothing.
        const double old = std::min(v.frames, std::max(0.0, maxFrames - added.frames));
        const double total = old + added.frames;
        for (int k = 0; k < 3; ++k) {
            if (added.mean[k] <= 0) continue;
            // A formant not found until now, usually F3, is taken over whole, as there is nothing
            // to average it with.
            if (v.mean[k] <= 0) {
                v.mean[k] = added.mean[k];
                v.spread[k] = added.spread[k];
                continue;
            }
            // The spread is turned back into a mean square (spread squared plus mean squared),
            // which can be averaged. The merged spread thus also takes in the distance between the
            // two means.
            const double mean = (old * v.mean[k] + added.frames * added.mean[k]) / total;
            const double square =
                (old * (v.spread[k] * v.spread[k] + v.mean[k] * v.mean[k]) +
                 added.frames * (added.spread[k] * added.spread[k] + added.mean[k] * added.mean[k])) /
                total;
            v.mean[k] = mean;
            v.spread[k] = std::sqrt(std::max(0.0, square - mean * mean));
        }
        v.durationMs = (old * v.durationMs + added.frames * added.durationMs) / total;
        v.frames = std::min(maxFrames, total);
    }
    ++speaker.recordings;
}

namespace {

// labels limits the vowels used; null takes them all. The result stays invalid when no vowel has
// both F1 and F2.
Norm NormOver(const SpeakerStats& speaker, const std::vector<std::string>* labels) {
    Norm norm;
    std::vector<const VowelStats*> used;
    for (const VowelStats& v : speaker.vowels) {
        if (v.mean[0] <= 0 || v.mean[1] <= 0) continue;
        if (labels && std::find(labels->begin(), labels->end(), v.label) == labels->end()) continue;
        used.push_back(&v);
    }
    // Labelled vowels, each one counted once, when there are a few; the
    // pooled voice otherwise.
    size_t labelled = 0;
    for (const VowelStats* v : used) labelled += v->label != "*";
    // The pooled voice contains the same vowels again, weighted by how often they were spoken, so
    // it gives way once three labelled ones exist.
    if (labelled >= 3)
        used.erase(
            std::remove_if(used.begin(), used.end(), [](const VowelStats* v) { return v->label == "*"; }),
            used.end());
    if (used.empty()) return norm;
    for (int k = 0; k < 2; ++k) {
        double mean = 0;
        for (const VowelStats* v : used) mean += v->mean[k] / static_cast<double>(used.size());
        double variance = 0;
        // The spread of the vowels' means plus the spread within each vowel. Means of 400 and 600
        // with spreads of 50 give 10,000 + 2,500, a spread of about 112 Hz.
        for (const VowelStats* v : used)
            variance += (std::pow(v->mean[k] - mean, 2) + v->spread[k] * v->spread[k]) /
                        static_cast<double>(used.size());
        norm.mean[k] = mean;
        // At least a tenth of the mean, as z-scores divide by it: a single very steady vowel would
        // otherwise give a spread near zero.
        norm.spread[k] = std::sqrt(std::max(variance, 0.01 * mean * mean));
    }
    norm.valid = true;
    return norm;
}

}  // namespace

Norm NormOf(const SpeakerStats& speaker) {
    return NormOver(speaker, nullptr);
}

// Both speakers should be averaged over the same vowels. If only one of them had spoken the open
// vowels, his mean F1 would be higher for that reason alone, and his z-scores would shift. With
// too few in common, each norm uses whatever that speaker has.
void Normalisations(const SpeakerStats& model, const SpeakerStats& learner, int minShared, Norm& modelNorm,
                    Norm& learnerNorm) {
    std::vector<std::string> shared;
    for (const VowelStats& m : model.vowels)
        if (m.label != "*" && m.mean[0] > 0)
            for (const VowelStats& l : learner.vowels)
                if (l.label == m.label && l.mean[0] > 0) shared.push_back(m.label);
    if (static_cast<int>(shared.size()) >= minShared) {
        modelNorm = NormOver(model, &shared);
        learnerNorm = NormOver(learner, &shared);
        return;
    }
    modelNorm = NormOf(model);
    learnerNorm = NormOf(learner);
}

// The root mean square distance between the speakers' shared vowels in z-scores. -1 means unknown:
// a norm is invalid or fewer than three vowels are shared.
double VowelMismatch(const SpeakerStats& model, const SpeakerStats& learner, const Norm& modelNorm,
                     const Norm& learnerNorm) {
    if (!modelNorm.valid || !learnerNorm.valid) return -1;
    double sum = 0;
    int count = 0;
    for (const VowelStats& m : model.vowels) {
        if (m.label == "*" || m.mean[0] <= 0 || m.mean[1] <= 0) continue;
        for (const VowelStats& l : learner.vowels) {
            if (l.label != m.label || l.mean[0] <= 0 || l.mean[1] <= 0) continue;
            for (int k = 0; k < 2; ++k)
                sum += std::pow((m.mean[k] - modelNorm.mean[k]) / modelNorm.spread[k] -
                                    (l.mean[k] - learnerNorm.mean[k]) / learnerNorm.spread[k],
                                2);
            ++count;
        }
    }
    // The sum holds both formants but is divided by the vowels alone, so a difference of 1 in F1
    // and in F2 throughout gives 1.41.
    return count >= 3 ? std::sqrt(sum / count) : -1;
}

Norm PopulationNorm(double ceiling) {
    // Averages over the English vowels of adult speakers (American English,
    // twelve vowels, the spread of the vowels' means and of their tokens).
    Norm norm;
    // The boundary lies halfway between the two default ceilings, 5,000 and 5,500 Hz.
    const bool women = ceiling >= 5250;
    norm.mean[0] = women ? 615 : 523;
    norm.mean[1] = women ? 1761 : 1511;
    norm.spread[0] = women ? 157 : 125;
    norm.spread[1] = women ? 600 : 485;
    norm.valid = true;
    return norm;
}

}  // namespace qrv::valuation
