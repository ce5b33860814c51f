// The scoring library: marks a learner's vowels against the model's.
//
// A segment is marked by the distance between the spectral envelopes (LPC,
// on the Bark scale, mean level removed) of the model's vowel and of the
// learner's, the learner's frequency axis first scaled to the model's vocal
// tract (the warp that best matches the two whole utterances), and by its
// relative length; the mark is 10 * exp(-(d / sigma)^2). The rows shown in
// the mark window are the band energies of the segment.
#include <valuation/valuation.h>

#include "valuation/acoustics.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace qrv::valuation {
namespace {

// What FillDebugForm learned of the whole utterances, for the segments that follow.
struct State {
    Settings settings;
    bool haveWhole = false;
    std::vector<double> model, user;
    int modelRate = 0, userRate = 0;
    Analysis modelAnalysis, userAnalysis;
    std::vector<int> alignment;  // model frame -> user frame
    double tractRatio = 1;       // user formants / model formants
    double tempo = 1;            // user speech length / model speech length
};

// The analysis of a wave already analysed (PrepareData and FillDebugForm
// are handed the same two waves), known by a hash of all its samples.
const Analysis& Cached(const TWave* wave, int rate, const Settings& settings) {
    struct Entry {
        uint64_t hash = 0;
        int32_t count = -1;
        int rate = 0;
        Analysis analysis;
    };
    static Entry entries[2];
    static int next = 0;
    uint64_t hash = 1469598103934665603ull;  // FNV-1a over the bytes of the samples
    const auto* bytes = reinterpret_cast<const unsigned char*>(wave->Samples);
    for (size_t i = 0; i < static_cast<size_t>(std::max(0, wave->SampleCount)) * sizeof(double); ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    for (Entry& e : entries)
        if (e.hash == hash && e.count == wave->SampleCount && e.rate == rate) return e.analysis;
    Entry& e = entries[next];
    next = (next + 1) % 2;
    e.hash = hash;
    e.count = wave->SampleCount;
    e.rate = rate;
    e.analysis = Analyse(wave->Samples, wave->SampleCount, rate, settings);
    return e.analysis;
}

State& Shared() {
    static State state;
    return state;
}
std::mutex g_mutex;

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// The ratio of the third formants over the voiced frames: a speaker's vocal
// tract length, mostly independent of the vowel.
double TractRatio(const Analysis& model, const Analysis& user) {
    std::vector<double> a, b;
    for (const Frame& f : model.frames)
        if (f.voiced && f.f3 > 0) a.push_back(f.f3);
    for (const Frame& f : user.frames)
        if (f.voiced && f.f3 > 0) b.push_back(f.f3);
    if (a.size() < 3 || b.size() < 3) return 1;
    return std::clamp(Median(b) / Median(a), 0.75, 1.35);
}

// The frequency scale that makes the learner's voiced frames look most like
// the model frames they are aligned with: a speaker's vocal tract length.
double BestWarp(const Analysis& model, const Analysis& user, const std::vector<int>& alignment) {
    std::vector<std::pair<const Frame*, const Frame*>> pairs;
    for (size_t i = 0; i < model.frames.size() && i < alignment.size(); ++i) {
        const Frame& m = model.frames[i];
        const Frame& u = user.frames[static_cast<size_t>(alignment[i])];
        if (m.voiced && u.voiced && !m.lpc.empty() && !u.lpc.empty()) pairs.emplace_back(&m, &u);
    }
    if (pairs.size() < 3) return TractRatio(model, user);
    std::vector<std::vector<double>> modelEnvelopes;
    for (const auto& p : pairs) modelEnvelopes.push_back(Envelope(*p.first, 1));
    double best = 1, bestCost = 1e300;
    for (double ratio = 0.85; ratio <= 1.351; ratio += 0.025) {
        double cost = 0;
        for (size_t i = 0; i < pairs.size(); ++i) {
            std::vector<double> u = Envelope(*pairs[i].second, ratio);
            for (size_t k = 0; k < u.size(); ++k) cost += std::pow(u[k] - modelEnvelopes[i][k], 2);
        }
        if (cost < bestCost) {
            bestCost = cost;
            best = ratio;
        }
    }
    return best;
}

struct Vowel {
    std::vector<double> envelope;  // mean over the middle voiced frames
    bool voiced = false;
    double f1 = 0, f2 = 0;
    int frames = 0;
    std::vector<double> bands;
    double levelDb = -120;
    int envelopeFrames = 0;
};

// The middle of a segment: its voiced frames' median formants and mean bands.
Vowel Measure(const Analysis& a, int from, int to, double scale) {
    Vowel v;
    from = std::max(0, from);
    to = std::min(static_cast<int>(a.frames.size()), to);
    v.frames = std::max(0, to - from);
    if (v.frames <= 0) return v;
    const int inner0 = from + v.frames * 15 / 100, inner1 = std::max(inner0 + 1, from + v.frames * 85 / 100);
    std::vector<double> f1, f2;
    v.bands.assign(a.frames[static_cast<size_t>(from)].bands.size(), 0);
    int counted = 0;
    for (int i = from; i < to; ++i) {
        const Frame& f = a.frames[static_cast<size_t>(i)];
        v.levelDb = std::max(v.levelDb, f.levelDb);
        for (size_t b = 0; b < v.bands.size(); ++b) v.bands[b] += f.bands[b];
        ++counted;
        if (i < inner0 || i >= inner1 || !f.voiced) continue;
        std::vector<double> envelope = Envelope(f, scale);
        if (!envelope.empty()) {
            if (v.envelope.empty()) v.envelope.assign(envelope.size(), 0);
            for (size_t k = 0; k < envelope.size(); ++k) v.envelope[k] += envelope[k];
            ++v.envelopeFrames;
        }
        if (f.f1 <= 0 || f.f2 <= 0) continue;
        f1.push_back(f.f1 / scale);
        f2.push_back(f.f2 / scale);
    }
    for (double& e : v.envelope) e /= std::max(1, v.envelopeFrames);
    for (double& b : v.bands) b /= std::max(1, counted);
    v.voiced = v.envelopeFrames > 0 && v.levelDb > -60;
    v.f1 = Median(f1);
    v.f2 = Median(f2);
    return v;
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
    settings.sigma = std::max(0.1, number("sigmaBark", settings.sigma));
    settings.durationWeight = std::max(0.0, number("durationWeight", settings.durationWeight));
    settings.voicing = std::clamp(number("voicing", settings.voicing), 0.1, 0.95);
    settings.lpcOrder = whole("lpcOrder", settings.lpcOrder, 6, 20);
}

int FrameOf(double ms, double hopMs) {
    return static_cast<int>(std::lround(ms / hopMs));
}

int32_t Value(const TWave* model, const TWave* user, VowelTag* tag) {
    State& state = Shared();
    const Settings& s = state.settings;
    Vowel m, u;
    double lengthRatio = 1;
    const bool useWhole = state.haveWhole && tag->SegEndMs > tag->SegStartMs;
    if (useWhole) {
        // The learner's part comes from the alignment of the whole utterances.
        const Analysis& ma = state.modelAnalysis;
        int from = FrameOf(tag->SegStartMs, ma.hopMs),
            to = std::max(from + 1, FrameOf(tag->SegEndMs, ma.hopMs));
        from = std::clamp(from, 0, std::max(0, static_cast<int>(ma.frames.size()) - 1));
        to = std::clamp(to, from + 1, static_cast<int>(ma.frames.size()));
        m = Measure(ma, from, to, 1);
        int userFrom = state.alignment.empty() ? from : state.alignment[static_cast<size_t>(from)];
        int userTo = state.alignment.empty() ? to : state.alignment[static_cast<size_t>(to - 1)] + 1;
        u = Measure(state.userAnalysis, userFrom, userTo, state.tractRatio);
        lengthRatio =
            (static_cast<double>(std::max(1, userTo - userFrom)) / std::max(1, to - from)) / state.tempo;
    } else {
        if (!model || !user || !model->Samples || !user->Samples) return VALUATION_NOT_VALUED;
        const int modelRate = state.modelRate > 0 ? state.modelRate : 22050;
        const int userRate = state.userRate > 0 ? state.userRate : 22050;
        Analysis ma = Analyse(model->Samples, model->SampleCount, modelRate, s);
        Analysis ua = Analyse(user->Samples, user->SampleCount, userRate, s);
        double ratio = state.haveWhole ? state.tractRatio : TractRatio(ma, ua);
        m = Measure(ma, 0, static_cast<int>(ma.frames.size()), 1);
        u = Measure(ua, 0, static_cast<int>(ua.frames.size()), ratio);
        lengthRatio = static_cast<double>(std::max(1, u.frames)) / std::max(1, m.frames);
    }
    FillRows(*tag, m, u, s);
    if (u.frames == 0 || m.frames == 0 || !u.voiced) return VALUATION_NO_VOICE;
    if (!m.voiced) return VALUATION_NO_VOICE;  // the model has no vowel to compare with
    // The envelopes' RMS difference, in units of 10 dB.
    double envelope = 0;
    for (size_t k = 0; k < m.envelope.size() && k < u.envelope.size(); ++k)
        envelope += std::pow(m.envelope[k] - u.envelope[k], 2);
    envelope = std::sqrt(envelope / std::max<size_t>(1, m.envelope.size())) / 10;
    const double d1 = envelope, d2 = 0;
    const double dLength = s.durationWeight * std::fabs(std::log(std::max(0.05, lengthRatio)));
    tag->Own[0] = m.f1;
    tag->Own[1] = m.f2;
    tag->Own[2] = u.f1;
    tag->Own[3] = u.f2;
    tag->Own[4] = lengthRatio;
    return MarkOf(std::sqrt(d1 * d1 + d2 * d2 + dLength * dLength), s);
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
        state.modelRate = model->Fmt.SampleRate > 0 ? static_cast<int>(model->Fmt.SampleRate) : 22050;
        state.userRate = user->Fmt.SampleRate > 0 ? static_cast<int>(user->Fmt.SampleRate) : 22050;
        // Copies: the second look-up may take the first one's place in the cache.
        const Analysis ma = Cached(model, state.modelRate, state.settings);
        const Analysis ua = Cached(user, state.userRate, state.settings);
        int modelStart = SpeechStart(ma), userStart = SpeechStart(ua);
        if (modelStart < 0 || userStart < 0) return;
        // A position in the recording: never before its start.
        *userOffset = std::max(0, static_cast<int32_t>(std::lround((userStart - modelStart) * ua.hopMs)));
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
        state.modelRate = model->Fmt.SampleRate > 0 ? static_cast<int>(model->Fmt.SampleRate) : 22050;
        state.userRate = user->Fmt.SampleRate > 0 ? static_cast<int>(user->Fmt.SampleRate) : 22050;
        state.modelAnalysis = Cached(model, state.modelRate, state.settings);
        state.userAnalysis = Cached(user, state.userRate, state.settings);
        state.alignment = Align(state.modelAnalysis, state.userAnalysis);
        state.tractRatio = BestWarp(state.modelAnalysis, state.userAnalysis, state.alignment);
        int m0 = SpeechStart(state.modelAnalysis), m1 = SpeechEnd(state.modelAnalysis);
        int u0 = SpeechStart(state.userAnalysis), u1 = SpeechEnd(state.userAnalysis);
        state.tempo =
            (m0 >= 0 && u0 >= 0 && m1 > m0 && u1 > u0) ? static_cast<double>(u1 - u0) / (m1 - m0) : 1;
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
