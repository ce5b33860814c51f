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

#include "valuation/acoustics.h"
#include "valuation/formants.h"
#include "valuation/speaker.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qrv::valuation {
namespace {

// How a learner's whole utterance lines up with the model's.
struct Comparison {
    Analysis model, user;
    SpeechBounds modelSpeech, userSpeech;
    std::vector<int> alignment;  // model frame -> learner frame
    int warp = 0;                // learner's grid steps per model step
    double tempo = 1;            // learner speech length / model speech length
    // The formants of both utterances' speech, and each speaker's vowel space.
    std::shared_ptr<const FormantTracker> modelFormants, userFormants;
    Norm modelNorm, userNorm;
    bool calibrated = false;   // the learner's vowel space is his own, not that of voices in general
    bool userClipped = false;  // the learner's speech is cut off at its peaks
    double mismatch = -1;      // how far apart the two say the same vowels (z-scores), -1: not known
    std::vector<std::pair<int, int>> segments;  // the model's vowels, frames [from, to)
};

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

// Where the library keeps its measurements in a segment's Own values.
enum Own {
    kOwnEnvelope = 0,     // envelope distance (10 dB units)
    kOwnWarpRatio = 1,    // the learner's vocal tract against the model's
    kOwnVoicedPairs = 2,  // share of the model's voiced frames the learner voiced too
    kOwnFormants = 3,     // formant distance in z-scores; -1: none measured
    kOwnLengthRatio = 4,  // the vowel's relative length, learner's against model's
    kOwnLengthTerm = 5,   // what that length costs
    kOwnDistance = 6,     // the distance the mark comes from
    kOwnMismatch = 7,     // how far apart the two speakers say the same vowels
    kOwnModelZ = 8,       // F1, F2 z-scores at the middle, model (8, 9) and learner (10, 11)
    kOwnLearnerZ = 10,
    kOwnModelHz = 12,  // F1, F2 in Hz (12, 13) and (14, 15)
    kOwnLearnerHz = 14,
    kOwnModelMs = 16,  // the vowel's length, model and learner
    kOwnLearnerMs = 17,
    kOwnMeasured = 18,  // 1 when 8 ... 17 hold a measurement
    kOwnTempo = 19,     // the learner's speech length against the model's
};

// What FillDebugForm learned of the whole utterances, for the segments that follow.
struct State {
    Settings settings;
    bool haveWhole = false;
    int modelRate = 0, userRate = 0;
    Comparison whole;
    std::vector<double> userSamples;  // of the last whole comparison, for AddValuedVowels
    // The speakers of the valuations (UseSpeakers); empty: not known.
    SpeakerStats modelSpeaker, learnerSpeaker;
};

// The analysis of a wave already analysed (PrepareData and FillDebugForm
// are handed the same two waves, and a learner's attempts the same model),
// known by a hash of all its samples.
uint64_t WaveHash(const TWave* wave) {
    uint64_t hash = 1469598103934665603ull;  // FNV-1a over the samples
    const int32_t count = std::max(0, wave->SampleCount);
    for (int32_t i = 0; i < count; ++i) {
        uint64_t bits = 0;
        std::memcpy(&bits, &wave->Samples[i], sizeof bits);
        hash = (hash ^ bits) * 1099511628211ull;
    }
    return hash;
}

const Analysis& Cached(const TWave* wave, int rate, const Settings& settings) {
    struct Entry {
        uint64_t hash = 0;
        int32_t count = -1;
        int rate = 0;
        Analysis analysis;
    };
    static Entry entries[2];
    static int next = 0;
    const uint64_t hash = WaveHash(wave);
    for (Entry& e : entries)
        if (e.hash == hash && e.count == wave->SampleCount && e.rate == rate) return e.analysis;
    Entry& e = entries[next];
    next = (next + 1) % 2;
    e.hash = hash;
    e.count = wave->SampleCount;
    e.rate = rate;
    e.analysis = Analyse(wave->Samples, std::max(0, wave->SampleCount), rate, settings);
    return e.analysis;
}

// The model's formant tracker of the attempt before, when it is the same
// model at the same ceiling (a learner tries a word again and again).
std::shared_ptr<const FormantTracker> ModelTracker(const TWave& wave, int rate, double ceiling, double fromMs,
                                                   double toMs, double floorHz) {
    struct Entry {
        uint64_t hash = 0;
        int32_t count = -1;
        int rate = 0;
        double ceiling = 0, fromMs = 0, toMs = 0, floorHz = 0;
        std::shared_ptr<const FormantTracker> tracker;
    };
    static Entry last;
    const uint64_t hash = WaveHash(&wave);
    if (last.hash == hash && last.count == wave.SampleCount && last.rate == rate && last.ceiling == ceiling &&
        last.fromMs == fromMs && last.toMs == toMs && last.floorHz == floorHz)
        return last.tracker;
    last = Entry{hash,
                 wave.SampleCount,
                 rate,
                 ceiling,
                 fromMs,
                 toMs,
                 floorHz,
                 std::make_shared<FormantTracker>(wave.Samples, wave.SampleCount, rate, ceiling, fromMs, toMs,
                                                  floorHz)};
    return last.tracker;
}

State& Shared() {
    static State state;
    return state;
}
std::mutex g_mutex;

// The wave's own rate; one it cannot have (above what a 32-bit int holds)
// becomes 0 and is not analysed.
int RateOf(const TWave* wave) {
    if (wave->Fmt.SampleRate == 0) return 22050;
    return wave->Fmt.SampleRate > static_cast<uint32_t>(kMaxRate) ? 0
                                                                  : static_cast<int>(wave->Fmt.SampleRate);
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

struct Vowel {
    std::vector<double> envelope;  // mean shape over the middle voiced frames
    int frames = 0, voicedFrames = 0;
    std::vector<double> bands;
};

void AddBands(Vowel& v, const Frame& f) {
    if (v.bands.empty()) v.bands.assign(f.bands.size(), 0);
    for (size_t b = 0; b < v.bands.size() && b < f.bands.size(); ++b) v.bands[b] += f.bands[b];
}
void AddShape(std::vector<double>& sum, const std::vector<double>& shape) {
    if (sum.empty()) sum.assign(shape.size(), 0);
    for (size_t k = 0; k < sum.size() && k < shape.size(); ++k) sum[k] += shape[k];
}
void Divide(std::vector<double>& v, int by) {
    for (double& x : v) x /= std::max(1, by);
}

void FillRows(VowelTag& tag, const Vowel& model, const Vowel& user, const Settings& s) {
    const std::vector<double> edges = BandEdges(s);
    const int rows = std::min(20, s.bands);
    auto normalise = [](const std::vector<double>& bands) {
        std::vector<double> out(bands.size(), 0);
        if (bands.empty()) return out;
        double top = *std::max_element(bands.begin(), bands.end());
        for (size_t i = 0; i < bands.size(); ++i) out[i] = std::clamp(1 + (bands[i] - top) / 50, 0.0, 1.0);
        return out;
    };
    std::vector<double> m = normalise(model.bands), u = normalise(user.bands);
    tag.RowCount = rows;
    for (int r = 0; r < 20; ++r) {
        bool used = r < rows;
        tag.Pairs[r][0] = used && r < static_cast<int>(m.size()) ? m[static_cast<size_t>(r)] : 0;
        tag.Pairs[r][1] = used && r < static_cast<int>(u.size()) ? u[static_cast<size_t>(r)] : 0;
        tag.RangeFrom[r] = used ? edges[static_cast<size_t>(r)] : 0;
        tag.RangeTo[r] = used ? edges[static_cast<size_t>(r) + 1] : 0;
    }
}

// Marks fall from 10 to 0 around markCentre, the steeper the smaller markWidth.
int MarkOf(double distance, const Settings& s) {
    return static_cast<int>(std::lround(10 / (1 + std::exp((distance - s.markCentre) / s.markWidth))));
}

// The stretches of a vowel's frames (fractions) that its start, middle and
// end are measured over.
constexpr double kStretches[3][2] = {{0.1, 0.4}, {0.25, 0.75}, {0.6, 0.9}};

size_t StretchFrom(double first, size_t n) {
    return static_cast<size_t>(std::floor(first * static_cast<double>(n)));
}
size_t StretchTo(double first, double last, size_t n) {
    return std::max(StretchFrom(first, n) + 1, static_cast<size_t>(std::ceil(last * static_cast<double>(n))));
}

// The formants of a vowel's frames that the stretches use.
std::vector<FormantPoint> Formants(const FormantTracker& tracker, const Analysis& a,
                                   const std::vector<int>& frames) {
    std::vector<FormantPoint> points(frames.size());
    const size_t from = StretchFrom(kStretches[0][0], frames.size());
    const size_t to = std::min(frames.size(), StretchTo(kStretches[2][0], kStretches[2][1], frames.size()));
    for (size_t i = from; i < to; ++i) points[i] = tracker.At(FrameCentreMs(a, frames[i]));
    return points;
}

// The median F1 and F2 of a stretch [first, last) (fractions) of a vowel's frames.
FormantPoint Median(const std::vector<FormantPoint>& frames, double first, double last) {
    std::vector<double> values[2];
    const size_t from = StretchFrom(first, frames.size()), to = StretchTo(first, last, frames.size());
    for (size_t i = from; i < to && i < frames.size(); ++i) {
        if (!frames[i].found) continue;
        values[0].push_back(frames[i].hz[0]);
        values[1].push_back(frames[i].hz[1]);
    }
    FormantPoint point;
    if (values[0].empty()) return point;
    for (int k = 0; k < 2; ++k) {
        std::nth_element(values[k].begin(), values[k].begin() + static_cast<long>(values[k].size() / 2),
                         values[k].end());
        point.hz[k] = values[k][values[k].size() / 2];
    }
    point.found = true;
    return point;
}

// The vowel's frames of a span, or its voiced ones when none stands out.
std::vector<int> Nucleus(const Analysis& a, int from, int to) {
    std::vector<int> frames = VowelFrames(a, from, to);
    if (!frames.empty()) return frames;
    for (int i = std::max(0, from); i < to && i < static_cast<int>(a.frames.size()); ++i)
        if (a.frames[static_cast<size_t>(i)].analysed && a.frames[static_cast<size_t>(i)].voiced)
            frames.push_back(i);
    return frames;
}

// The distance of the two vowels in their speakers' z-scores at a quarter,
// the half and three quarters of each; -1 when either has no formants.
double FormantDistance(const Comparison& c, int from, int to, VowelTag& tag, const Settings& s) {
    if (c.userClipped) return -1;
    if (!c.modelFormants || !c.userFormants || c.modelFormants->Empty() || c.userFormants->Empty() ||
        !c.modelNorm.valid || !c.userNorm.valid)
        return -1;
    const auto [userFrom, userTo] = LearnerRegion(c, from, to, s.regionWiden);
    const std::vector<int> m = Nucleus(c.model, from, to), u = Nucleus(c.user, userFrom, userTo);
    if (m.empty() || u.empty()) return -1;
    const std::vector<FormantPoint> mf = Formants(*c.modelFormants, c.model, m);
    const std::vector<FormantPoint> uf = Formants(*c.userFormants, c.user, u);
    // The vowel's start, middle and end, each the median of its stretch.
    const auto& stretches = kStretches;
    const double weight[3] = {s.formantEdgeWeight, 1, s.formantEdgeWeight};
    double sum = 0, weights = 0;
    for (int q = 0; q < 3; ++q) {
        const FormantPoint pm = Median(mf, stretches[q][0], stretches[q][1]);
        const FormantPoint pu = Median(uf, stretches[q][0], stretches[q][1]);
        if (!pm.found || !pu.found) continue;
        double d = 0, zm[2], zu[2];
        for (int k = 0; k < 2; ++k) {
            zm[k] = (pm.hz[k] - c.modelNorm.mean[k]) / c.modelNorm.spread[k];
            zu[k] = (pu.hz[k] - c.userNorm.mean[k]) / c.userNorm.spread[k];
            d += (k ? s.f2Weight : 1) * (zm[k] - zu[k]) * (zm[k] - zu[k]);
        }
        sum += weight[q] * d;
        weights += weight[q];
        if (q == 1) {
            for (int k = 0; k < 2; ++k) {
                tag.Own[kOwnModelZ + k] = zm[k];
                tag.Own[kOwnLearnerZ + k] = zu[k];
                tag.Own[kOwnModelHz + k] = pm.hz[k];
                tag.Own[kOwnLearnerHz + k] = pu.hz[k];
            }
            tag.Own[kOwnModelMs] = (m.back() - m.front() + 1) * c.model.hopMs;
            tag.Own[kOwnLearnerMs] = (u.back() - u.front() + 1) * c.user.hopMs;
            tag.Own[kOwnMeasured] = 1;
        }
    }
    return weights > 0 ? std::sqrt(sum / weights) : -1;
}

// The mark of model frames [from, to) against the learner's frames they
// are aligned with.
int32_t Mark(const Comparison& c, int from, int to, VowelTag& tag, const Settings& s) {
    Vowel m, u;
    from = std::clamp(from, 0, std::max(0, static_cast<int>(c.model.frames.size()) - 1));
    to = std::clamp(to, from + 1, std::max(from + 1, static_cast<int>(c.model.frames.size())));
    const bool aligned = !c.alignment.empty() && !c.model.frames.empty() && !c.user.frames.empty();
    const int userFrom = aligned ? c.alignment[static_cast<size_t>(from)] : 0;
    const int userTo = aligned ? c.alignment[static_cast<size_t>(to - 1)] + 1 : 0;
    if (aligned) {
        for (int i = from; i < to; ++i) AddBands(m, c.model.frames[static_cast<size_t>(i)]);
        for (int j = userFrom; j < userTo; ++j) AddBands(u, c.user.frames[static_cast<size_t>(j)]);
        Divide(m.bands, to - from);
        Divide(u.bands, userTo - userFrom);
    }
    FillRows(tag, m, u, s);
    if (!aligned) return VALUATION_NO_VOICE;
    // The middle of the vowel, where it is steady; each voiced model frame
    // with the voiced learner frame it is aligned with.
    const int frames = to - from;
    const int inner0 = from + frames * 15 / 100, inner1 = std::max(inner0 + 1, from + frames * 85 / 100);
    const Window window = CompareWindow(s, c.warp);
    int pairs = 0;
    for (int i = inner0; i < inner1; ++i) {
        const Frame& a = c.model.frames[static_cast<size_t>(i)];
        const Frame& b = c.user.frames[static_cast<size_t>(c.alignment[static_cast<size_t>(i)])];
        if (!a.analysed || !a.voiced) continue;
        ++m.voicedFrames;
        if (!b.analysed || !b.voiced) continue;
        AddShape(m.envelope, Shape(a, window, 0, s));
        AddShape(u.envelope, Shape(b, window, c.warp, s));
        ++pairs;
    }
    if (m.voicedFrames == 0) return VALUATION_NO_VOICE;  // the model has no vowel to compare with
    if (pairs == 0) return VALUATION_NO_VOICE;
    Divide(m.envelope, pairs);
    Divide(u.envelope, pairs);
    // The envelopes' RMS difference, in units of 10 dB.
    double envelope = 0;
    for (size_t k = 0; k < m.envelope.size() && k < u.envelope.size(); ++k)
        envelope += std::pow(m.envelope[k] - u.envelope[k], 2);
    envelope = std::sqrt(envelope / static_cast<double>(std::max<size_t>(1, m.envelope.size()))) / 10;
    const double lengthRatio =
        (static_cast<double>(std::max(1, userTo - userFrom)) / std::max(1, to - from)) / c.tempo;
    const double dLength = s.durationWeight * std::fabs(std::log(std::max(0.05, lengthRatio)));
    std::fill(std::begin(tag.Own), std::end(tag.Own), 0.0);
    const double formants = FormantDistance(c, from, to, tag, s);
    tag.Own[kOwnEnvelope] = envelope;
    tag.Own[kOwnWarpRatio] = std::pow(2.0, static_cast<double>(c.warp) / kGridStepsPerOctave);
    tag.Own[kOwnVoicedPairs] = static_cast<double>(pairs) / std::max(1, m.voicedFrames);
    tag.Own[kOwnFormants] = formants;
    tag.Own[kOwnLengthRatio] = lengthRatio;
    tag.Own[kOwnLengthTerm] = dLength;
    // The formants in each speaker's vowel space decide across voices, the
    // envelopes add what voices of one kind share; without formants the
    // envelopes alone, their sigma made the marks' centre.
    const double formantWeight = c.calibrated ? s.formantWeight : s.priorFormantWeight;
    const double envelopeWeight = c.calibrated ? s.envelopeWeight : s.priorEnvelopeWeight;
    // The distance in the units of how far apart the two speakers say the
    // same vowels: a learner of another make says even the right vowel
    // further from the model.
    const double mismatch = c.mismatch >= 0 ? c.mismatch : s.priorMismatch;
    tag.Own[kOwnDistance] = formants >= 0
                                ? std::sqrt(formantWeight * formants * formants +
                                            envelopeWeight * envelope * envelope + dLength * dLength) /
                                      (1 + s.mismatchWeight * mismatch)
                                : std::sqrt(envelope * envelope + dLength * dLength) * s.markCentre / s.sigma;
    tag.Own[kOwnTempo] = c.tempo;
    tag.Own[kOwnMismatch] = c.mismatch;
    return MarkOf(tag.Own[kOwnDistance], s);
}

Settings DefaultSettings() {
    return Settings{};
}

void Load(const char* fileName, Settings& settings) {
    settings = DefaultSettings();
    pugi::xml_document document;
    pugi::xml_parse_result parsed = fileName ? document.load_file(fileName) : pugi::xml_parse_result();
    pugi::xml_node root = document.child("filters");
    if (!parsed || !root) {
        std::fprintf(stderr, "valuation: %s: %s; using the built-in settings\n",
                     fileName ? fileName : "(no file)",
                     parsed ? "no <filters> element" : parsed.description());
        return;
    }
    // A value that is no finite number keeps the built-in one; whole numbers
    // are bounded before they become integers.
    auto number = [&](const char* name, double fallback) {
        const double value = root.child(name).attribute("value").as_double(fallback);
        return std::isfinite(value) ? value : fallback;
    };
    auto whole = [&](const char* name, int fallback, int low, int high) {
        return static_cast<int>(std::clamp(number(name, fallback), double(low), double(high)));
    };
    settings.bands = whole("bands", settings.bands, 1, 20);
    settings.bandLowHz = number("bandLowHz", settings.bandLowHz);
    settings.bandHighHz = std::max(settings.bandLowHz + 100, number("bandHighHz", settings.bandHighHz));
    settings.sigma = std::max(0.05, number("sigma", settings.sigma));
    settings.durationWeight = std::max(0.0, number("durationWeight", settings.durationWeight));
    settings.voicing = std::clamp(number("voicing", settings.voicing), 0.1, 0.95);
    settings.lpcOrder = whole("lpcOrder", settings.lpcOrder, 6, 20);
    settings.envelopeLowHz = std::clamp(number("envelopeLowHz", settings.envelopeLowHz), 150.0, 1000.0);
    settings.envelopeHighHz =
        std::clamp(number("envelopeHighHz", settings.envelopeHighHz), settings.envelopeLowHz + 500, 4800.0);
    settings.tiltRemoval = std::clamp(number("tiltRemoval", settings.tiltRemoval), 0.0, 1.0);
    settings.dynamicRangeDb = std::clamp(number("dynamicRangeDb", settings.dynamicRangeDb), 6.0, 80.0);
    settings.warpMaxRatio = std::clamp(number("warpMaxRatio", settings.warpMaxRatio), 1.0, 2.0);
    settings.warpPenalty = std::max(0.0, number("warpPenalty", settings.warpPenalty));
    settings.speechRangeDb = std::clamp(number("speechRangeDb", settings.speechRangeDb), 15.0, 60.0);
    settings.speechTailMs = std::clamp(number("speechTailMs", settings.speechTailMs), 0.0, 1000.0);
    settings.ceilingLow = std::clamp(number("ceilingLow", settings.ceilingLow), 0.5, 1.0);
    settings.ceilingHigh = std::clamp(number("ceilingHigh", settings.ceilingHigh), 1.0, 1.6);
    settings.ceilingSteps = whole("ceilingSteps", settings.ceilingSteps, 1, 15);
    settings.regionWiden = std::clamp(number("regionWiden", settings.regionWiden), 0.0, 5.0);
    settings.markCentre = std::clamp(number("markCentre", settings.markCentre), 0.05, 10.0);
    settings.mismatchWeight = std::clamp(number("mismatchWeight", settings.mismatchWeight), 0.0, 10.0);
    settings.priorMismatch = std::clamp(number("priorMismatch", settings.priorMismatch), 0.0, 5.0);
    settings.markWidth = std::clamp(number("markWidth", settings.markWidth), 0.01, 5.0);
    settings.envelopeWeight = std::clamp(number("envelopeWeight", settings.envelopeWeight), 0.0, 10.0);
    settings.formantWeight = std::clamp(number("formantWeight", settings.formantWeight), 0.0, 10.0);
    settings.formantEdgeWeight =
        std::clamp(number("formantEdgeWeight", settings.formantEdgeWeight), 0.0, 2.0);
    settings.f2Weight = std::clamp(number("f2Weight", settings.f2Weight), 0.0, 4.0);
    settings.priorFormantWeight =
        std::clamp(number("priorFormantWeight", settings.priorFormantWeight), 0.0, 10.0);
    settings.priorEnvelopeWeight =
        std::clamp(number("priorEnvelopeWeight", settings.priorEnvelopeWeight), 0.0, 100.0);
    settings.sharedVowels = whole("sharedVowels", settings.sharedVowels, 2, 32);
    settings.attemptFrames = std::clamp(number("attemptFrames", settings.attemptFrames), 5.0, 10000.0);
}

// Whether a recording's speech was cut off at the top (a voice too loud for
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

// The formant trackers of both utterances' speech and the two vowel spaces.
void PrepareFormants(Comparison& c, const TWave& model, const TWave& user, const State& state) {
    const Settings& s = state.settings;
    if (!c.modelSpeech.Found() || !c.userSpeech.Found()) return;
    const double modelPitch = MedianPitch(c.model, c.modelSpeech.voicedFrom, c.modelSpeech.voicedTo);
    const double userPitch = MedianPitch(c.user, c.userSpeech.voicedFrom, c.userSpeech.voicedTo);
    const double modelCeiling =
        state.modelSpeaker.Empty() ? DefaultCeiling(modelPitch) : state.modelSpeaker.ceiling;
    const double userCeiling =
        state.learnerSpeaker.Empty() ? DefaultCeiling(userPitch) : state.learnerSpeaker.ceiling;
    c.modelFormants = ModelTracker(model, state.modelRate, modelCeiling, c.modelSpeech.from * c.model.hopMs,
                                   FrameCentreMs(c.model, c.modelSpeech.to), FormantFloor(modelPitch));
    c.userFormants = std::make_shared<FormantTracker>(
        user.Samples, user.SampleCount, state.userRate, userCeiling, c.userSpeech.from * c.user.hopMs,
        FrameCentreMs(c.user, c.userSpeech.to), FormantFloor(userPitch));
    const bool haveModel = !state.modelSpeaker.Empty(), haveLearner = !state.learnerSpeaker.Empty();
    if (haveModel && haveLearner) {
        Normalisations(state.modelSpeaker, state.learnerSpeaker, s.sharedVowels, c.modelNorm, c.userNorm);
        c.mismatch = VowelMismatch(state.modelSpeaker, state.learnerSpeaker, c.modelNorm, c.userNorm);
    } else {
        c.modelNorm = haveModel ? NormOf(state.modelSpeaker) : PopulationNorm(c.modelFormants->Ceiling());
        c.userNorm = haveLearner ? NormOf(state.learnerSpeaker) : PopulationNorm(c.userFormants->Ceiling());
    }
    c.calibrated = haveLearner;
    c.userClipped = Clipped(user, state.userRate, c.user, c.userSpeech);
}

int FrameOf(double ms, double hopMs) {
    return static_cast<int>(std::lround(ms / hopMs));
}

int32_t Value(const TWave* model, const TWave* user, VowelTag* tag) {
    State& state = Shared();
    const Settings& s = state.settings;
    if (state.haveWhole && tag->SegEndMs > tag->SegStartMs) {
        // The learner's part comes from the alignment of the whole utterances.
        const Comparison& c = state.whole;
        if (c.model.frames.empty() || c.user.frames.empty()) {
            FillRows(*tag, {}, {}, s);
            // A recording shorter than one frame holds no voice; a wave at a
            // rate it cannot analyse is not valued.
            return state.modelRate == 0 || state.userRate == 0 ? VALUATION_NOT_VALUED : VALUATION_NO_VOICE;
        }
        const int from = FrameOf(tag->SegStartMs, c.model.hopMs);
        return Mark(c, from, std::max(from + 1, FrameOf(tag->SegEndMs, c.model.hopMs)), *tag, s);
    }
    // Only the two parts: each is a whole utterance.
    if (!model || !user || !model->Samples || !user->Samples) return VALUATION_NOT_VALUED;
    const int modelRate = state.modelRate > 0 ? state.modelRate : 22050;
    const int userRate = state.userRate > 0 ? state.userRate : 22050;
    Comparison c = Compare(Analyse(model->Samples, model->SampleCount, modelRate, s),
                           Analyse(user->Samples, user->SampleCount, userRate, s), s);
    const int from = c.modelSpeech.Found() ? c.modelSpeech.from : 0;
    const int to = c.modelSpeech.Found() ? c.modelSpeech.to : static_cast<int>(c.model.frames.size());
    return Mark(c, from, to, *tag, s);
}

// A label as the exported record holds it: at most 15 bytes, cut where a
// character begins.
void CopyLabel(const std::string& label, char (&out)[16]) {
    size_t n = std::min<size_t>(label.size(), sizeof out - 1);
    while (n > 0 && n < label.size() && (static_cast<unsigned char>(label[n]) & 0xC0) == 0x80) --n;
    std::memset(out, 0, sizeof out);
    std::memcpy(out, label.data(), n);
}

void Export(const SpeakerStats& speaker, TSpeakerStats& out) {
    std::memset(&out, 0, sizeof out);
    out.Size = sizeof out;
    out.Recordings = static_cast<uint32_t>(std::max(0, speaker.recordings));
    out.CeilingHz = speaker.ceiling;
    out.PitchHz = speaker.pitch;
    for (const VowelStats& v : speaker.vowels) {
        if (out.VowelCount >= VALUATION_SPEAKER_VOWELS) break;
        TSpeakerVowel& e = out.Vowels[out.VowelCount++];
        CopyLabel(v.label, e.Label);
        e.Frames = v.frames;
        for (int k = 0; k < 3; ++k) {
            e.Mean[k] = v.mean[k];
            e.Spread[k] = v.spread[k];
        }
        e.DurationMs = v.durationMs;
    }
}

// The statistics of a record, when every value in it holds.
bool Import(const TSpeakerStats* in, SpeakerStats& speaker) {
    speaker = SpeakerStats{};
    if (!in || in->Size != sizeof(TSpeakerStats) || in->VowelCount > VALUATION_SPEAKER_VOWELS) return false;
    auto within = [](double x, double low, double high) { return std::isfinite(x) && x >= low && x <= high; };
    if (!within(in->CeilingHz, 1000, 12000) || !within(in->PitchHz, 0, 2000)) return false;
    for (uint32_t i = 0; i < in->VowelCount; ++i) {
        const TSpeakerVowel& e = in->Vowels[i];
        if (std::memchr(e.Label, 0, sizeof e.Label) == nullptr || e.Label[0] == 0) return false;
        if (!within(e.Frames, 0, 1e7) || !within(e.DurationMs, 0, 10000)) return false;
        VowelStats v;
        v.label = e.Label;
        v.frames = e.Frames;
        v.durationMs = e.DurationMs;
        for (int k = 0; k < 3; ++k) {
            if (!within(e.Mean[k], 0, 12000) || !within(e.Spread[k], 0, 12000)) return false;
            v.mean[k] = e.Mean[k];
            v.spread[k] = e.Spread[k];
        }
        speaker.vowels.push_back(v);
    }
    speaker.ceiling = in->CeilingHz;
    speaker.pitch = in->PitchHz;
    speaker.recordings = static_cast<int>(std::min<uint32_t>(in->Recordings, 1u << 30));
    return true;
}

// Enough of a speaker to normalise by: a few vowels, or the voice pooled.
bool Usable(const SpeakerStats& speaker) {
    int labelled = 0;
    double pooled = 0;
    for (const VowelStats& v : speaker.vowels) {
        if (v.mean[0] <= 0 || v.mean[1] <= 0) continue;
        if (v.label == "*")
            pooled += v.frames;
        else
            ++labelled;
    }
    return speaker.ceiling > 0 && (labelled >= 4 || pooled >= 20);
}

// The model frames of a segment.
std::pair<int, int> SegmentFrames(const VowelTag& tag, const Analysis& a) {
    const int from = std::clamp(FrameOf(tag.SegStartMs, a.hopMs), 0, static_cast<int>(a.frames.size()));
    const int to = std::clamp(FrameOf(tag.SegEndMs, a.hopMs), from, static_cast<int>(a.frames.size()));
    return {from, to};
}

std::string LabelAt(const char* const* labels, int32_t i) {
    return labels && labels[i] && labels[i][0] ? std::string(labels[i]) : std::string("*");
}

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
        std::lock_guard<std::mutex> lock(g_mutex);
        State& state = Shared();
        state.haveWhole = false;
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
        state.userSamples.assign(user->Samples, user->Samples + user->SampleCount);
        state.haveWhole = true;
    } catch (...) {
        Shared().haveWhole = false;
    }
}

int32_t ValuationVowel(const TWave* model, const TWave* user, VowelTag* tag) {
    if (!tag) return VALUATION_NOT_VALUED;
    try {
        std::lock_guard<std::mutex> lock(g_mutex);
        tag->Mark = Value(model, user, tag);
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

}  // extern "C"
