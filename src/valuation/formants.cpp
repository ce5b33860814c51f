#include "valuation/formants.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numeric>

namespace qrv::valuation {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kWindowMs = 50;  // physical length: an effective 25 ms, as phoneticians' tools use
constexpr int kOrder = 10;        // five formants below the ceiling

// Sums the power series of the modified Bessel function of order zero. Each term is the one before
// times (v / 2k) squared, so for v = 8 the terms grow up to k = 3, stay level at k = 4 and then
// shrink quickly.
double BesselI0(double v) {
    double sum = 1, term = 1;
    for (int k = 1; k < 40; ++k) {
        term *= (v / (2 * k)) * (v / (2 * k));
        sum += term;
        if (term < 1e-12 * sum) break;
    }
    return sum;
}

// A Kaiser-windowed sinc kernel in a table of kSteps points per sample.
class Kernel {
public:
    static constexpr int kHalf = 12;  // zero crossings each side
    static constexpr int kSteps = 256;
    // The two extra entries are both zero: index 3072 is x = 12, where the window ends, and 3073
    // lets the interpolation read one entry further.
    Kernel() : table_(kHalf * kSteps + 2) {
        const double beta = 8.0, norm = BesselI0(beta);
        for (size_t i = 0; i < table_.size(); ++i) {
            const double x = static_cast<double>(i) / kSteps;  // in zero crossings
            const double r = x / kHalf;
            table_[i] = r >= 1 ? 0
                               : (x == 0 ? 1 : std::sin(kPi * x) / (kPi * x)) *
                                     BesselI0(beta * std::sqrt(1 - r * r)) / norm;
        }
    }
    // The kernel is symmetric, so one half is stored and the sign dropped. Values between entries
    // are interpolated linearly.
    double operator()(double x) const {
        x = std::fabs(x) * kSteps;
        const size_t i = static_cast<size_t>(x);
        if (i + 1 >= table_.size()) return 0;
        const double f = x - static_cast<double>(i);
        return table_[i] + f * (table_[i + 1] - table_[i]);
    }

private:
    std::vector<double> table_;
};

const Kernel& TheKernel() {
    static const Kernel kernel;
    return kernel;
}

// The kernel's weights for each phase of a resampling whose input and
// output rates have a short common period: rate / g input samples give
// outRate / g output samples.
struct Phases {
    int rate = 0, outRate = 0;
    long step = 0;            // input samples per period
    std::vector<long> first;  // per phase: the first input sample, from the period's start
    std::vector<std::vector<double>> weights;
};

// Output sample i lies at input position i / ratio, and the fractions repeat. From 48,000 to
// 10,000 Hz, g is 2,000: five phases at 0, 4.8, 9.6, 14.4 and 19.2, then the same again 24 input
// samples on. The pointer returned is into the static vector, so it must be used before the next
// call, which may move or erase entries.
const Phases* PhasesFor(int rate, int outRate) {
    static std::vector<Phases> made;  // the library's calls are one at a time
    for (const Phases& p : made)
        if (p.rate == rate && p.outRate == outRate) return &p;
    const long g = std::gcd(rate, outRate);
    const long phases = outRate / g;
    // Rates with hardly a common factor would need a huge table (44,100 to 10,001 Hz has 10,001
    // phases); the caller then computes each weight as it goes.
    if (phases > 2000) return nullptr;
    const Kernel& kernel = TheKernel();
    const double ratio = static_cast<double>(outRate) / rate;
    // The cutoff stays a little below the output's Nyquist rate to leave room for the filter's
    // slope. A lower cutoff stretches the kernel: from 48,000 to 10,000 Hz it is 0.196, and the
    // reach 61 input samples each side.
    const double cutoff = 0.94 * ratio;  // of the input's Nyquist rate
    const double reach = Kernel::kHalf / cutoff;
    Phases p;
    p.rate = rate;
    p.outRate = outRate;
    p.step = rate / g;
    for (long i = 0; i < phases; ++i) {
        const double t = i / ratio;
        const long k0 = static_cast<long>(std::ceil(t - reach)),
                   k1 = static_cast<long>(std::floor(t + reach));
        p.first.push_back(k0);
        std::vector<double> w;
        // The factor cutoff makes up for the stretching, so that a constant signal keeps its
        // level.
        for (long k = k0; k <= k1; ++k) w.push_back(kernel((t - k) * cutoff) * cutoff);
        p.weights.push_back(std::move(w));
    }
    if (made.size() >= 8) made.erase(made.begin());
    made.push_back(std::move(p));
    return &made.back();
}

// samples [from, to) at rate, resampled to outRate (not above rate).
std::vector<double> Downsample(const double* samples, long from, long to, long count, int rate, int outRate) {
    std::vector<double> out;
    if (to <= from) return out;
    if (outRate >= rate) return std::vector<double>(samples + from, samples + to);
    const double ratio = static_cast<double>(outRate) / rate;
    const long n = static_cast<long>(std::floor((to - from) * ratio));
    out.resize(static_cast<size_t>(std::max(0l, n)));
    if (const Phases* p = PhasesFor(rate, outRate)) {
        const long phases = static_cast<long>(p->first.size());
        for (long i = 0; i < n; ++i) {
            const long phase = i % phases;
            const long k0 = from + (i / phases) * p->step + p->first[static_cast<size_t>(phase)];
            const std::vector<double>& w = p->weights[static_cast<size_t>(phase)];
            double acc = 0;
            if (k0 >= 0 && k0 + static_cast<long>(w.size()) <= count) {
                const double* x = samples + k0;
                for (size_t j = 0; j < w.size(); ++j) acc += x[j] * w[j];
            } else {
                for (size_t j = 0; j < w.size(); ++j)
                    if (const long k = k0 + static_cast<long>(j); k >= 0 && k < count)
                        acc += samples[k] * w[j];
            }
            out[static_cast<size_t>(i)] = acc;
        }
        return out;
    }
    const Kernel& kernel = TheKernel();
    const double cutoff = 0.94 * ratio;
    const double reach = Kernel::kHalf / cutoff;
    for (long i = 0; i < n; ++i) {
        const double t = from + i / ratio;
        const long k0 = std::max(0l, static_cast<long>(std::ceil(t - reach)));
        const long k1 = std::min(count - 1, static_cast<long>(std::floor(t + reach)));
        double acc = 0;
        for (long k = k0; k <= k1; ++k) acc += samples[k] * kernel((t - k) * cutoff);
        out[static_cast<size_t>(i)] = acc * cutoff;
    }
    return out;
}

// Burg's method: a[1..order] of x[n] ~ sum a[k] x[n - k]; empty when the
// frame is silent or too short.
std::vector<double> Burg(const std::vector<double>& x, int order) {
    const size_t n = x.size();
    if (n <= static_cast<size_t>(order) + 1) return {};
    std::vector<double> a(static_cast<size_t>(order) + 1, 0), previous = a;
    // The two error signals start as the sound and the sound one sample later, so equal indices
    // are always the pair to be compared.
    std::vector<double> forward(x.begin(), x.end() - 1), backward(x.begin() + 1, x.end());
    for (int i = 1; i <= order; ++i) {
        double num = 0, den = 0;
        const size_t terms = n - static_cast<size_t>(i);
        for (size_t j = 0; j < terms; ++j) {
            num += forward[j] * backward[j];
            den += forward[j] * forward[j] + backward[j] * backward[j];
        }
        if (!(den > 0)) return {};
        // Since 2fb is at most f * f + b * b, k lies between -1 and 1, which keeps the predictor
        // stable: its roots do not leave the unit circle.
        const double k = 2 * num / den;
        a[static_cast<size_t>(i)] = k;
        // Entries j and i - j depend on each other's old values, hence the copy in previous.
        for (int j = 1; j < i; ++j)
            a[static_cast<size_t>(j)] =
                previous[static_cast<size_t>(j)] - k * previous[static_cast<size_t>(i - j)];
        previous = a;
        // The update works in place because it runs upwards: forward[j] needs the old backward[j],
        // and backward[j] the old entries at j + 1. Each order leaves one pair fewer.
        for (size_t j = 0; j + 1 < terms; ++j) {
            forward[j] -= k * backward[j];
            backward[j] = backward[j + 1] - k * forward[j + 1];
        }
    }
    return a;
}

// The roots of z^m - a1 z^(m-1) - ... - am, by simultaneous iteration
// (Weierstrass, Durand and Kerner).
// seeds: the roots of a neighbouring frame, which are near (empty: spread
// round the circle).
std::vector<std::complex<double>> Roots(const std::vector<double>& a,
                                        const std::vector<std::complex<double>>& seeds) {
    const size_t m = a.size() - 1;
    std::vector<double> c(m + 1);
    c[0] = 1;
    for (size_t k = 1; k <= m; ++k) c[k] = -a[k];
    std::vector<std::complex<double>> z(m);
    // Its powers are distinct and not in conjugate pairs; two equal starting points would make the
    // divisor below zero.
    const std::complex<double> seed(0.4, 0.9);
    z[0] = seed;
    for (size_t k = 1; k < m; ++k) z[k] = z[k - 1] * seed;
    if (seeds.size() == m) {
        // Slightly inside the circle and apart from one another.
        for (size_t k = 0; k < m; ++k)
            z[k] = 0.98 * seeds[k] + std::complex<double>(0, 1e-3 * static_cast<double>(k + 1));
    }
    // A hundred-millionth of the unit circle is far finer than a formant.
    for (int iteration = 0; iteration < 300; ++iteration) {
        double change = 0;
        // Each root moves by the polynomial's value there, divided by the product of its distances
        // to the others. Roots already moved in this sweep are used at once.
        for (size_t k = 0; k < m; ++k) {
            std::complex<double> p = 0, den = 1;
            for (double ck : c) p = p * z[k] + ck;
            for (size_t j = 0; j < m; ++j)
                if (j != k) den *= z[k] - z[j];
            if (std::norm(den) < 1e-300) den = 1e-150;
            const std::complex<double> step = p / den;
            z[k] -= step;
            change = std::max(change, std::norm(step));
        }
        // change holds a squared length, so 1e-16 means a step of 1e-8.
        if (change < 1e-16) break;
    }
    return z;
}

}  // namespace

std::vector<double> Resample(const double* samples, long from, long to, long count, int rate, int outRate) {
    if (outRate <= rate || to <= from) return Downsample(samples, from, to, count, rate, outRate);
    const Kernel& kernel = TheKernel();
    const double ratio = static_cast<double>(outRate) / rate;
    const double cutoff = 0.94;  // of the input's Nyquist rate
    const double reach = Kernel::kHalf / cutoff;
    const long n = static_cast<long>(std::floor((to - from) * ratio));
    std::vector<double> out(static_cast<size_t>(std::max(0l, n)));
    for (long i = 0; i < n; ++i) {
        const double t = from + i / ratio;
        const long k0 = std::max(0l, static_cast<long>(std::ceil(t - reach)));
        const long k1 = std::min(count - 1, static_cast<long>(std::floor(t + reach)));
        double acc = 0;
        for (long k = k0; k <= k1; ++k) acc += samples[k] * kernel((t - k) * cutoff);
        out[static_cast<size_t>(i)] = acc * cutoff;
    }
    return out;
}

double DefaultCeiling(double pitchHz) {
    return pitchHz > 165 ? 5500 : 5000;
}

double FormantFloor(double) {
    // Measured on speakers no setting was chosen on: leaving out the poles
    // near a high voice's pitch lost more right F1s than it kept wrong ones.
    return 50;
}

FormantTracker::FormantTracker(const double* samples, int count, int rate, double ceilingHz, double fromMs,
                               double toMs, double floorHz)
    : ceiling_(ceilingHz), floor_(floorHz) {
    if (!samples || count <= 0 || rate <= 0 || ceilingHz <= 0) return;
    rate_ = std::min(rate, static_cast<int>(std::lround(2 * ceilingHz)));
    ceiling_ = rate_ / 2.0;
    const double margin = kWindowMs / 2 + 5;
    const long from = std::clamp<long>(std::lround((fromMs - margin) / 1000 * rate), 0, count);
    const long to = std::clamp<long>(std::lround((toMs + margin) / 1000 * rate), from, count);
    x_ = Downsample(samples, from, to, count, rate, rate_);
    startMs_ = 1000.0 * from / rate;
    // Pre-emphasis from 50 Hz, as the envelope's tilt is not a formant.
    const double emphasis = std::exp(-2 * kPi * 50 / rate_);
    for (size_t i = x_.size(); i-- > 1;) x_[i] -= emphasis * x_[i - 1];
    const int length = static_cast<int>(std::lround(kWindowMs / 1000 * rate_));
    const double edge = std::exp(-12.0);
    window_.resize(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i) {
        const double t = (i + 0.5) / length - 0.5;
        window_[static_cast<size_t>(i)] = (std::exp(-48 * t * t) - edge) / (1 - edge);
    }
}

std::vector<FormantTracker::Candidate> FormantTracker::Candidates(long start) const {
    std::vector<Candidate> found;
    std::vector<double> frame(window_.size());
    double energy = 0;
    for (size_t i = 0; i < window_.size(); ++i) {
        frame[i] = x_[static_cast<size_t>(start) + i] * window_[i];
        energy += frame[i] * frame[i];
    }
    if (!(energy > 1e-6)) return found;
    const std::vector<double> a = Burg(frame, kOrder);
    if (a.empty()) return found;
    const std::vector<std::complex<double>> roots = Roots(a, lastRoots_);
    bool finite = true;
    for (const auto& z : roots) finite &= std::isfinite(z.real()) && std::isfinite(z.imag());
    lastRoots_ = finite ? roots : std::vector<std::complex<double>>();
    for (const auto& z : roots) {
        if (z.imag() <= 0) continue;
        const double hz = std::arg(z) * rate_ / (2 * kPi);
        const double bandwidth = -std::log(std::max(1e-9, std::abs(z))) * rate_ / kPi;
        if (hz > std::max(50.0, floor_) && hz < ceiling_ - 50) found.push_back({hz, bandwidth});
    }
    std::sort(found.begin(), found.end(), [](const Candidate& x, const Candidate& y) { return x.hz < y.hz; });
    return found;
}

FormantPoint FormantTracker::At(double ms) const {
    FormantPoint point;
    if (x_.empty()) return point;
    const long length = static_cast<long>(window_.size());
    const long start = std::lround((ms - startMs_) / 1000 * rate_ - length / 2.0);
    if (start < 0 || start + length > static_cast<long>(x_.size())) return point;
    if (auto it = measured_.find(start); it != measured_.end()) return it->second;
    // Every pole counts, as phoneticians' tools take them: on unseen voices
    // leaving out the wide ones lost more than it kept.
    const std::vector<Candidate> found = Candidates(start);
    for (size_t k = 0; k < 3 && k < found.size(); ++k) {
        point.hz[k] = found[k].hz;
        point.bandwidth[k] = found[k].bandwidth;
    }
    point.found = found.size() >= 2;
    measured_[start] = point;
    return point;
}

}  // namespace qrv::valuation
