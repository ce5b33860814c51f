// The scoring library: marks a learner's vowels against the model's.
//
// Both whole utterances are analysed in 10 ms frames; the speech is found at
// both ends of each (so that silence, breath, hiss or a click before or after
// the word never enters the comparison) and the learner's speech is aligned
// with the model's by dynamic time warping. A segment is marked by the
// distance between the spectral envelopes of the model's vowel and of the
// learner's frames aligned with it: envelopes of the telephone band alone
// (selective linear prediction), on a log-frequency axis, with level and
// tilt taken out, the learner's axis scaled to the model's vocal tract (the
// ratio that best matches the two utterances); and by the vowel's relative
// length. The mark is 10 * exp(-(d / sigma)^2). The rows shown in the mark
// window are the band energies of the segment.
#include <valuation/valuation.h>

#include "valuation/acoustics.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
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
};

// What FillDebugForm learned of the whole utterances, for the segments that follow.
struct State {
    Settings settings;
    bool haveWhole = false;
    int modelRate = 0, userRate = 0;
    Comparison whole;
};

// The analysis of a wave already analysed (PrepareData and FillDebugForm
// are handed the same two waves, and a learner's attempts the same model),
// known by a hash of all its samples.
const Analysis& Cached(const TWave* wave, int rate, const Settings& settings) {
    struct Entry {
        uint64_t hash = 0;
        int32_t count = -1;
        int rate = 0;
        Analysis analysis;
    };
    static Entry entries[2];
    static int next = 0;
    uint64_t hash = 1469598103934665603ull;  // FNV-1a over the samples
    const int32_t count = std::max(0, wave->SampleCount);
    for (int32_t i = 0; i < count; ++i) {
        uint64_t bits = 0;
        std::memcpy(&bits, &wave->Samples[i], sizeof bits);
        hash = (hash ^ bits) * 1099511628211ull;
    }
    for (Entry& e : entries)
        if (e.hash == hash && e.count == wave->SampleCount && e.rate == rate) return e.analysis;
    Entry& e = entries[next];
    next = (next + 1) % 2;
    e.hash = hash;
    e.count = wave->SampleCount;
    e.rate = rate;
    e.analysis = Analyse(wave->Samples, count, rate, settings);
    return e.analysis;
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

int MarkOf(double distance, const Settings& s) {
    return static_cast<int>(std::lround(10 * std::exp(-std::pow(distance / s.sigma, 2))));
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
    tag.Own[0] = envelope;
    tag.Own[1] = std::pow(2.0, static_cast<double>(c.warp) / kGridStepsPerOctave);
    tag.Own[2] = static_cast<double>(pairs) / std::max(1, m.voicedFrames);
    tag.Own[4] = lengthRatio;
    return MarkOf(std::sqrt(envelope * envelope + dLength * dLength), s);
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

void FillDebugForm(const TWave* model, const TWave* user, VowelTag*, int32_t, int32_t, double) {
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

}  // extern "C"
