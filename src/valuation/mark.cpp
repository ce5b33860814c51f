#include "valuation/mark.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace qrv::valuation {

namespace {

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

// 9 at markHigh, 1 at markLow: a straight line mapped from where right and
// wrong vowels of unseen speakers lie, so that a small change of distance
// is a small change of mark.
int MarkOf(double distance, bool calibrated, const Settings& s) {
    const double high = calibrated ? s.markHigh : s.priorMarkHigh,
                 low = calibrated ? s.markLow : s.priorMarkLow;
    const double mark = 9 - 8 * (distance - high) / (low - high);
    return static_cast<int>(std::lround(std::clamp(mark, 0.0, 10.0)));
}

}  // namespace

double FineDistance(bool calibrated, const Settings& s) {
    const double high = calibrated ? s.markHigh : s.priorMarkHigh,
                 low = calibrated ? s.markLow : s.priorMarkLow;
    return high + (9 - 6.5) / 8 * (low - high);
}

namespace {

// Which of the comparison's segments frames [from, to) are; -1 none.
int SegmentIndex(const Comparison& c, int from) {
    for (size_t i = 0; i < c.segments.size(); ++i)
        if (c.segments[i].first == from) return static_cast<int>(i);
    return -1;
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
// the half and three quarters of each; -1 when either has no formants. The
// learner's vowel is where the acoustic model found it, else where the
// alignment of the envelopes puts it.
double FormantDistance(const Comparison& c, int from, int to, VowelTag& tag, const Settings& s) {
    if (c.userClipped) return -1;
    if (!c.modelFormants || !c.userFormants || c.modelFormants->Empty() || c.userFormants->Empty() ||
        !c.modelNorm.valid || !c.userNorm.valid)
        return -1;
    auto [userFrom, userTo] = LearnerRegion(c, from, to, s.regionWiden);
    if (const int i = SegmentIndex(c, from);
        i >= 0 && static_cast<size_t>(i) < c.learnerVowels.size() &&
        c.learnerVowels[static_cast<size_t>(i)].second > c.learnerVowels[static_cast<size_t>(i)].first)
        std::tie(userFrom, userTo) = c.learnerVowels[static_cast<size_t>(i)];
    int modelFrom = from, modelTo = to;
    if (const int i = SegmentIndex(c, from);
        i >= 0 && static_cast<size_t>(i) < c.modelVowels.size() &&
        c.modelVowels[static_cast<size_t>(i)].second > c.modelVowels[static_cast<size_t>(i)].first)
        std::tie(modelFrom, modelTo) = c.modelVowels[static_cast<size_t>(i)];
    const std::vector<int> m = Nucleus(c.model, modelFrom, modelTo), u = Nucleus(c.user, userFrom, userTo);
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

}  // namespace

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
    // What the acoustic model of many speakers says of the learner's vowel.
    const int index = SegmentIndex(c, from);
    const double goodness = index >= 0 && static_cast<size_t>(index) < c.goodness.size()
                                ? c.goodness[static_cast<size_t>(index)]
                                : std::nan("");
    tag.Own[kOwnGoodness] = std::isfinite(goodness) ? goodness : 1;
    const double goodnessWeight = c.calibrated ? s.goodnessWeight : s.priorGoodnessWeight;
    const double fromGoodness = std::isfinite(goodness) ? -goodnessWeight * std::min(0.0, goodness) : 0;
    tag.Own[kOwnDistance] =
        formants >= 0
            ? std::sqrt(formantWeight * formants * formants + envelopeWeight * envelope * envelope +
                        dLength * dLength) /
                      (1 + s.mismatchWeight * mismatch) +
                  fromGoodness
            : std::sqrt(envelope * envelope + dLength * dLength) * FineDistance(c.calibrated, s) / s.sigma;
    tag.Own[kOwnTempo] = c.tempo;
    tag.Own[kOwnMismatch] = c.mismatch;
    tag.Own[kOwnFine] = FineDistance(c.calibrated, s);
    return MarkOf(tag.Own[kOwnDistance], c.calibrated, s);
}

int32_t Value(const State& state, const TWave* model, const TWave* user, VowelTag* tag) {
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

}  // namespace qrv::valuation
