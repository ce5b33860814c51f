#include "valuation/acoustics.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numeric>

namespace qrv::valuation {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kAnalysisRate = 11025;

// Down to about 11 kHz with a windowed-sinc low-pass, so that the LPC
// models only the band where the formants are.
std::vector<double> Decimate(const double* samples, int count, int rate, int& outRate) {
    int factor = std::max(1, static_cast<int>(std::lround(static_cast<double>(rate) / kAnalysisRate)));
    outRate = rate / factor;
    if (factor == 1) return std::vector<double>(samples, samples + count);
    const int taps = 31, half = taps / 2;
    std::vector<double> kernel(taps);
    const double cutoff = 0.45 / factor;
    double sum = 0;
    for (int i = 0; i < taps; ++i) {
        int n = i - half;
        double sinc = n == 0 ? 2 * cutoff : std::sin(2 * kPi * cutoff * n) / (kPi * n);
        kernel[i] = sinc * (0.54 - 0.46 * std::cos(2 * kPi * i / (taps - 1)));
        sum += kernel[i];
    }
    for (double& k : kernel) k /= sum;
    std::vector<double> out;
    out.reserve(static_cast<size_t>(count / factor + 1));
    for (int i = 0; i < count; i += factor) {
        double acc = 0;
        for (int k = 0; k < taps; ++k) {
            int j = i + k - half;
            if (j >= 0 && j < count) acc += kernel[k] * samples[j];
        }
        out.push_back(acc);
    }
    return out;
}

// Autocorrelation LPC by Levinson-Durbin; false for a silent frame.
bool Lpc(const std::vector<double>& x, int order, int rate, std::vector<double>& a) {
    std::vector<double> r(static_cast<size_t>(order) + 1, 0);
    for (int lag = 0; lag <= order; ++lag)
        for (size_t n = static_cast<size_t>(lag); n < x.size(); ++n)
            r[static_cast<size_t>(lag)] += x[n] * x[n - lag];
    // A Gaussian lag window widens every pole a little, so that the model
    // follows the formants and not the harmonics of a high voice.
    for (int lag = 1; lag <= order; ++lag) {
        double w = 2 * kPi * 90.0 * lag / rate;
        r[static_cast<size_t>(lag)] *= std::exp(-0.5 * w * w);
    }
    if (r[0] <= 1e-9) return false;
    r[0] *= 1.0001;  // a little white noise keeps the recursion stable
    a.assign(static_cast<size_t>(order) + 1, 0);
    a[0] = 1;
    double error = r[0];
    for (int i = 1; i <= order; ++i) {
        double acc = r[static_cast<size_t>(i)];
        for (int j = 1; j < i; ++j) acc += a[static_cast<size_t>(j)] * r[static_cast<size_t>(i - j)];
        double k = -acc / error;
        std::vector<double> previous = a;
        for (int j = 1; j < i; ++j)
            a[static_cast<size_t>(j)] =
                previous[static_cast<size_t>(j)] + k * previous[static_cast<size_t>(i - j)];
        a[static_cast<size_t>(i)] = k;
        error *= 1 - k * k;
        if (error <= 0) return false;
    }
    return true;
}

// The roots of the LPC polynomial by the Durand-Kerner iteration.
std::vector<std::complex<double>> Roots(const std::vector<double>& a) {
    const int n = static_cast<int>(a.size()) - 1;
    std::vector<std::complex<double>> z(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) z[static_cast<size_t>(i)] = std::polar(0.9, 2 * kPi * (i + 0.25) / n);
    auto eval = [&](std::complex<double> x) {
        // z^n + a1 z^(n-1) + ... + an
        std::complex<double> y = 1;
        for (int i = 1; i <= n; ++i) y = y * x + a[static_cast<size_t>(i)];
        return y;
    };
    for (int iteration = 0; iteration < 60; ++iteration) {
        double moved = 0;
        for (int i = 0; i < n; ++i) {
            std::complex<double> denominator = 1;
            for (int j = 0; j < n; ++j)
                if (j != i) denominator *= z[static_cast<size_t>(i)] - z[static_cast<size_t>(j)];
            if (std::abs(denominator) < 1e-14) denominator = 1e-14;
            std::complex<double> step = eval(z[static_cast<size_t>(i)]) / denominator;
            z[static_cast<size_t>(i)] -= step;
            moved = std::max(moved, std::abs(step));
        }
        if (moved < 1e-9) break;
    }
    return z;
}

void Formants(const std::vector<double>& a, int rate, Frame& frame) {
    std::vector<double> candidates;
    for (const auto& root : Roots(a)) {
        if (root.imag() <= 0) continue;
        double hz = std::arg(root) * rate / (2 * kPi);
        double bandwidth = -std::log(std::max(1e-9, std::abs(root))) * rate / kPi;
        if (hz > 150 && hz < rate / 2.0 - 150 && bandwidth < 600) candidates.push_back(hz);
    }
    std::sort(candidates.begin(), candidates.end());
    size_t i = 0;
    while (i < candidates.size() && candidates[i] < 180) ++i;
    if (i < candidates.size() && candidates[i] < 1150) frame.f1 = candidates[i++];
    while (i < candidates.size() && candidates[i] < frame.f1 + 150) ++i;
    if (i < candidates.size() && candidates[i] < 3300) frame.f2 = candidates[i++];
    while (i < candidates.size() && candidates[i] < frame.f2 + 200) ++i;
    if (i < candidates.size()) frame.f3 = candidates[i];
}

// In-place radix-2 transform (the size a power of two).
void Fft(std::vector<std::complex<double>>& x) {
    const size_t n = x.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    for (size_t length = 2; length <= n; length <<= 1) {
        std::complex<double> step = std::polar(1.0, -2 * kPi / static_cast<double>(length));
        for (size_t i = 0; i < n; i += length) {
            std::complex<double> w = 1;
            for (size_t k = 0; k < length / 2; ++k) {
                std::complex<double> even = x[i + k], odd = x[i + k + length / 2] * w;
                x[i + k] = even + odd;
                x[i + k + length / 2] = even - odd;
                w *= step;
            }
        }
    }
}

double Voicing(const std::vector<double>& x, int rate) {
    double energy = 0;
    for (double v : x) energy += v * v;
    if (energy <= 1e-9) return 0;
    int minLag = rate / 400, maxLag = std::min(static_cast<int>(x.size()) - 1, rate / 70);
    double best = 0;
    for (int lag = minLag; lag <= maxLag; ++lag) {
        double acc = 0, e1 = 0, e2 = 0;
        for (size_t n = static_cast<size_t>(lag); n < x.size(); ++n) {
            acc += x[n] * x[n - lag];
            e1 += x[n] * x[n];
            e2 += x[n - lag] * x[n - lag];
        }
        if (e1 > 0 && e2 > 0) best = std::max(best, acc / std::sqrt(e1 * e2));
    }
    return best;
}

}  // namespace

double BarkToHz(double bark) {
    // The inverse of Bark() by bisection; it is monotonic.
    double lo = 0, hi = 20000;
    for (int i = 0; i < 50; ++i) {
        double mid = (lo + hi) / 2;
        (Bark(mid) < bark ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

std::vector<double> Envelope(const Frame& frame, double ratio) {
    static const std::vector<double> points = [] {
        std::vector<double> hz;
        for (double b = 1.5; b <= 16.01; b += 0.5) hz.push_back(BarkToHz(b));
        return hz;
    }();
    std::vector<double> out;
    if (frame.lpcDb.size() != 129 || frame.lpcRate <= 0) return out;
    out.reserve(points.size());
    for (double hz : points) {
        // Between the points of the stored envelope, linearly.
        double position = std::clamp(hz * ratio / (frame.lpcRate / 2.0) * 128, 0.0, 128.0);
        size_t k = std::min<size_t>(127, static_cast<size_t>(position));
        double f = position - static_cast<double>(k);
        out.push_back(frame.lpcDb[k] * (1 - f) + frame.lpcDb[k + 1] * f);
    }
    double mean = std::accumulate(out.begin(), out.end(), 0.0) / out.size();
    for (double& v : out) v -= mean;
    return out;
}

double Bark(double hz) {
    return 13 * std::atan(0.00076 * hz) + 3.5 * std::atan(std::pow(hz / 7500, 2));
}

std::vector<double> BandEdges(const Settings& s) {
    std::vector<double> edges(static_cast<size_t>(s.bands) + 1);
    // Even steps on the mel scale.
    auto mel = [](double hz) { return 2595 * std::log10(1 + hz / 700); };
    auto hz = [](double m) { return 700 * (std::pow(10, m / 2595) - 1); };
    for (int i = 0; i <= s.bands; ++i)
        edges[static_cast<size_t>(i)] =
            hz(mel(s.bandLowHz) + (mel(s.bandHighHz) - mel(s.bandLowHz)) * i / s.bands);
    return edges;
}

Analysis Analyse(const double* samples, int count, int rate, const Settings& s) {
    Analysis result;
    result.rate = rate;
    if (!samples || count <= 0 || rate <= 0) return result;
    int lowRate = 0;
    std::vector<double> low = Decimate(samples, count, rate, lowRate);
    const int hop = std::max(1, lowRate / 100), window = std::max(8, lowRate * 30 / 1000);
    const std::vector<double> edges = BandEdges(s);
    const int fftSize = 256;
    std::vector<double> hamming(static_cast<size_t>(window));
    for (int i = 0; i < window; ++i)
        hamming[static_cast<size_t>(i)] = 0.54 - 0.46 * std::cos(2 * kPi * i / (window - 1));

    for (int start = 0; start + window <= static_cast<int>(low.size()); start += hop) {
        Frame frame;
        std::vector<double> x(low.begin() + start, low.begin() + start + window);
        double mean = std::accumulate(x.begin(), x.end(), 0.0) / window;
        double energy = 0;
        for (double& v : x) {
            v -= mean;
            energy += v * v;
        }
        frame.levelDb = 10 * std::log10(energy / window / (32768.0 * 32768.0) + 1e-12);
        frame.voiced = Voicing(x, lowRate) > s.voicing;
        std::vector<double> shaped(x.size());
        for (size_t i = 0; i < x.size(); ++i) shaped[i] = (x[i] - (i ? 0.97 * x[i - 1] : 0)) * hamming[i];
        std::vector<double> a;
        // Formants are wanted of voiced frames only; they cost the most.
        if (frame.voiced && Lpc(shaped, s.lpcOrder, lowRate, a)) {
            Formants(a, lowRate, frame);
            frame.lpc = a;
            frame.lpcRate = lowRate;
            std::vector<std::complex<double>> poly(256, 0);
            for (size_t k = 0; k < a.size(); ++k) poly[k] = a[k];
            Fft(poly);
            frame.lpcDb.resize(129);
            for (size_t k = 0; k <= 128; ++k)
                frame.lpcDb[k] = -10 * std::log10(std::max(1e-12, std::norm(poly[k])));
        }
        // Band levels from the spectrum of the windowed frame.
        frame.bands.assign(static_cast<size_t>(s.bands), -120);
        std::vector<std::complex<double>> spectrum(fftSize, 0);
        for (int n = 0; n < window && n < fftSize; ++n)
            spectrum[static_cast<size_t>(n)] = x[static_cast<size_t>(n)] * hamming[static_cast<size_t>(n)];
        Fft(spectrum);
        std::vector<double> power(fftSize / 2, 0);
        for (int k = 0; k < fftSize / 2; ++k)
            power[static_cast<size_t>(k)] = std::norm(spectrum[static_cast<size_t>(k)]);
        for (int b = 0; b < s.bands; ++b) {
            double sum = 0;
            int bins = 0;
            for (int k = 0; k < fftSize / 2; ++k) {
                double f = static_cast<double>(k) * lowRate / fftSize;
                if (f >= edges[static_cast<size_t>(b)] && f < edges[static_cast<size_t>(b) + 1]) {
                    sum += power[static_cast<size_t>(k)];
                    ++bins;
                }
            }
            frame.bands[static_cast<size_t>(b)] = 10 * std::log10((bins ? sum / bins : 0) + 1e-3);
        }
        result.frames.push_back(std::move(frame));
    }
    if (!result.frames.empty()) {
        std::vector<double> levels;
        for (const Frame& f : result.frames) levels.push_back(f.levelDb);
        std::sort(levels.begin(), levels.end());
        result.floorDb = levels[levels.size() / 10];
        result.peakDb = levels.back();
    }
    return result;
}

namespace {
bool IsSpeech(const Analysis& a, const Frame& f) {
    double threshold = std::max(a.floorDb + 12, a.peakDb - 35);
    return f.levelDb > threshold && f.levelDb > -60 && (f.voiced || f.levelDb > a.peakDb - 20);
}
}  // namespace

// Three voiced frames of speech in a row: a click is shorter, a breath or
// noise is not voiced.
int SpeechStart(const Analysis& a) {
    int run = 0;
    for (size_t i = 0; i < a.frames.size(); ++i) {
        run = IsSpeech(a, a.frames[i]) && a.frames[i].voiced ? run + 1 : 0;
        if (run >= 3) return static_cast<int>(i) - 2;
    }
    return -1;
}

int SpeechEnd(const Analysis& a) {
    int run = 0;
    for (size_t i = a.frames.size(); i-- > 0;) {
        run = IsSpeech(a, a.frames[i]) && a.frames[i].voiced ? run + 1 : 0;
        if (run >= 3) return static_cast<int>(i) + 2;
    }
    return -1;
}

std::vector<int> Align(const Analysis& a, const Analysis& b) {
    const int n = static_cast<int>(a.frames.size()), m = static_cast<int>(b.frames.size());
    std::vector<int> map(static_cast<size_t>(n), 0);
    if (n == 0 || m == 0) return map;
    // Each frame as its band shape (level removed), so loudness does not count.
    auto shape = [](const Frame& f) {
        std::vector<double> v = f.bands;
        double mean = std::accumulate(v.begin(), v.end(), 0.0) / std::max<size_t>(1, v.size());
        for (double& x : v) x -= mean;
        return v;
    };
    std::vector<std::vector<double>> sa, sb;
    for (const Frame& f : a.frames) sa.push_back(shape(f));
    for (const Frame& f : b.frames) sb.push_back(shape(f));
    auto cost = [&](int i, int j) {
        double d = 0;
        for (size_t k = 0; k < sa[static_cast<size_t>(i)].size(); ++k) {
            double e = sa[static_cast<size_t>(i)][k] - sb[static_cast<size_t>(j)][k];
            d += e * e;
        }
        double silence =
            (IsSpeech(a, a.frames[static_cast<size_t>(i)]) != IsSpeech(b, b.frames[static_cast<size_t>(j)]))
                ? 400
                : 0;
        return std::sqrt(d) + silence;
    };
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> d(static_cast<size_t>(n) * m, inf);
    auto at = [&](int i, int j) -> double& { return d[static_cast<size_t>(i) * m + j]; };
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j) {
            double best = i == 0 && j == 0 ? 0 : inf;
            if (i > 0) best = std::min(best, at(i - 1, j) + 0.5 * cost(i, j));
            if (j > 0) best = std::min(best, at(i, j - 1) + 0.5 * cost(i, j));
            if (i > 0 && j > 0) best = std::min(best, at(i - 1, j - 1));
            at(i, j) = best + cost(i, j);
        }
    int i = n - 1, j = m - 1;
    while (i >= 0) {
        map[static_cast<size_t>(i)] = j;
        if (i == 0) break;
        if (j == 0) {
            --i;
            continue;
        }
        double diagonal = at(i - 1, j - 1), up = at(i - 1, j), left = at(i, j - 1);
        if (diagonal <= up && diagonal <= left) {
            --i;
            --j;
        } else if (up <= left) {
            --i;
        } else {
            --j;
        }
    }
    return map;
}

}  // namespace qrv::valuation
