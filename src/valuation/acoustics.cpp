/*
 * Turns a recording into frames of level, voicing, pitch, band levels and a spectral envelope,
 * finds the speech in them, and matches a user's frames to a model's. Analyse lowers the rate,
 * builds the Tables once and runs AnalyseFrame on the frames loud enough to matter; FindSpeech
 * then reads those frames. The envelope lies on a logarithmic frequency grid, so a speaker's
 * different vocal tract is a shift by whole grid points, the warp. Align and BestWarp both compare
 * frames through CompareWindow and Shape, and BestWarp needs an alignment made beforehand.
 */
#include "valuation/acoustics.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numeric>

namespace qrv::valuation {

namespace {

// Shared by the filter, the windows and the transforms below.
constexpr double kPi = 3.14159265358979323846;
// A target, not the exact result: only whole factors are used, so the rate that comes out must be
// read from outRate.
constexpr int kAnalysisRate = 11025;

// Down to about 11 kHz with a windowed-sinc low-pass, so that the analysis
// looks only at the band where the formants are.
std::vector<double> Decimate(const double* samples, int count, int rate, int& outRate) {
    // 44100 gives factor 4 and 11025 Hz, 48000 gives 4 and 12000 Hz, and 16000 rounds to 1 and
    // stays as it is.
    int factor = std::max(1, static_cast<int>(std::lround(static_cast<double>(rate) / kAnalysisRate)));
    outRate = rate / factor;
    if (factor == 1) return std::vector<double>(samples, samples + count);
    // An odd number of taps has a middle one, so each output is centred on its input sample and
    // the marks in time do not shift.
    const int taps = 10 * factor + 1, half = taps / 2;
    std::vector<double> kernel(static_cast<size_t>(taps));
    // In cycles per input sample, a little under the new Nyquist limit of 0.5 / factor. From 44100
    // Hz with factor 4 that is 0.1125, about 4961 Hz against a limit of 5512.
    const double cutoff = 0.45 / factor;
    double sum = 0;
    for (int i = 0; i < taps; ++i) {
        int n = i - half;
        // The middle tap takes the limit of the sinc, where the formula would divide zero by zero.
        double sinc = n == 0 ? 2 * cutoff : std::sin(2 * kPi * cutoff * n) / (kPi * n);
        kernel[static_cast<size_t>(i)] = sinc * (0.54 - 0.46 * std::cos(2 * kPi * i / (taps - 1)));
        sum += kernel[static_cast<size_t>(i)];
    }
    // With the taps adding up to 1, a steady signal keeps its level, so the decibel values below
    // stay comparable between rates.
    for (double& k : kernel) k /= sum;
    std::vector<double> out;
    out.reserve(static_cast<size_t>(count / factor + 1));
    for (int i = 0; i < count; i += factor) {
        double acc = 0;
        // The taps are cut to those that fall on existing samples; what lies before the start or
        // after the end counts as zero.
        const int k0 = std::max(0, half - i), k1 = std::min(taps, count - i + half);
        for (int k = k0; k < k1; ++k) acc += kernel[static_cast<size_t>(k)] * samples[i + k - half];
        out.push_back(acc);
    }
    return out;
}

// In-place radix-2 transform (the size a power of two), twiddles from a table.
class Fft {
public:
    // Only half the circle is stored. A stage of a given length steps through this table by n /
    // length instead of having its own.
    explicit Fft(size_t n) : n_(n), twiddle_(n / 2) {
        for (size_t k = 0; k < n / 2; ++k)
            twiddle_[k] = std::polar(1.0, -2 * kPi * static_cast<double>(k) / n);
    }
    size_t Size() const { return n_; }
    void Forward(std::vector<std::complex<double>>& x) const {
        // Puts the input in bit-reversed order: j counts up with its carry running from the top
        // bit down. Swapping only when i < j exchanges each pair once; without that test the
        // second swap would undo the first.
        for (size_t i = 1, j = 0; i < n_; ++i) {
            size_t bit = n_ >> 1;
            for (; j & bit; bit >>= 1) j ^= bit;
            j ^= bit;
            if (i < j) std::swap(x[i], x[j]);
        }
        // Joins transforms of half the length into ones of the full length, from 2 up to n. The
        // result is not scaled by n.
        for (size_t length = 2; length <= n_; length <<= 1) {
            const size_t stride = n_ / length;
            for (size_t i = 0; i < n_; i += length)
                for (size_t k = 0; k < length / 2; ++k) {
                    std::complex<double> even = x[i + k], odd = x[i + k + length / 2] * twiddle_[k * stride];
                    x[i + k] = even + odd;
                    x[i + k + length / 2] = even - odd;
                }
        }
    }

private:
    size_t n_;
    std::vector<std::complex<double>> twiddle_;
};

// The transform of a real sequence of n points through one of n / 2
// complex points: X[0] ... X[n / 2].
class RealFft {
public:
    explicit RealFft(size_t n) : n_(n), half_(n / 2), twiddle_(n / 2), z_(n / 2) {
        for (size_t k = 0; k < n / 2; ++k)
            twiddle_[k] = std::polar(1.0, -2 * kPi * static_cast<double>(k) / n);
    }
    size_t Size() const { return n_; }
    // x must hold n values and out is resized to n / 2 + 1. The work goes through z_, so one
    // object cannot serve two threads at once.
    void Forward(const std::vector<double>& x, std::vector<std::complex<double>>& out) {
        const size_t h = n_ / 2;
        // Even samples become the real parts and odd samples the imaginary parts, which is why
        // half the length is enough.
        for (size_t k = 0; k < h; ++k) z_[k] = {x[2 * k], x[2 * k + 1]};
        half_.Forward(z_);
        out.resize(h + 1);
        // Bin 0 and the Nyquist bin are both real and both come from z_[0], so they stand outside
        // the loop.
        out[0] = z_[0].real() + z_[0].imag();
        out[h] = z_[0].real() - z_[0].imag();
        for (size_t k = 1; k < h; ++k) {
            // The symmetry of real input separates the two interleaved transforms again: the sum
            // with the mirrored conjugate gives the even samples' part, the difference the odd
            // samples'.
            const std::complex<double> a = z_[k], b = std::conj(z_[h - k]);
            const std::complex<double> even = 0.5 * (a + b), odd = std::complex<double>(0, -0.5) * (a - b);
            out[k] = even + twiddle_[k] * odd;
        }
    }

private:
    size_t n_;
    Fft half_;
    std::vector<std::complex<double>> twiddle_, z_;
};

// Levinson-Durbin on an autocorrelation; false when it is not positive.
bool Levinson(const std::vector<double>& r, std::vector<double>& a) {
    // r holds lags 0 to order, and a receives order + 1 coefficients with a[0] = 1. For r = {1,
    // 0.5} the result is a = {1, -0.5} with an error of 0.75.
    const size_t order = r.size() - 1;
    if (r[0] <= 0) return false;
    a.assign(order + 1, 0);
    a[0] = 1;
    std::vector<double> previous(order + 1);
    double error = r[0];
    for (size_t i = 1; i <= order; ++i) {
        double acc = r[i];
        for (size_t j = 1; j < i; ++j) acc += a[j] * r[i - j];
        double k = -acc / error;
        // The update reads the old coefficients from both ends at once, so it needs a copy; in
        // place it would mix old and new values.
        previous = a;
        for (size_t j = 1; j < i; ++j) a[j] = previous[j] + k * previous[i - j];
        a[i] = k;
        error *= 1 - k * k;
        // A reflection of magnitude 1 or more leaves no positive error, and the next step would
        // divide by it. The coefficients are then incomplete and must not be used.
        if (error <= 0) return false;
    }
    return true;
}

// Everything about a frame that depends only on the rate and the settings.
struct Tables {
    // Lengths and lags are in samples at the lowered rate. For 11025 Hz the hop is 110, the window
    // 330 and the lags run from 27 to 157.
    int rate = 0, window = 0, hop = 0, minLag = 0, maxLag = 0, order = 0;
    size_t fftSize = 16;
    std::vector<double> hamming, windowCorrelation;  // the window's autocorrelation, lag 0 = 1
    std::vector<double> preEmphasis;                 // |1 - 0.97 z^-1|^2 per bin
    int lowBin = 0, highBin = 0;                     // the envelope's band
    std::vector<std::vector<double>> lagCos;         // [lag][bin - lowBin]: the band's autocorrelation
    std::vector<double> lagWindow;
    std::vector<std::vector<std::complex<double>>> gridPhase;  // [point][lag]: e^(-j w lag)
    // The ranges from here on are half open: the "to" bin is not included.
    std::vector<int> bandFrom, bandTo;                         // bins of each row band
    int vowelFrom = 0, vowelTo = 0;                            // bins of 300 ... 3,000 Hz
    int f1From = 0, f1To = 0;                                  // bins of 250 ... 1,000 Hz
};

Tables MakeTables(int rate, const Settings& s) {
    Tables t;
    t.rate = rate;
    t.hop = std::max(1, static_cast<int>(std::lround(rate / 100.0)));
    t.window = std::max(16, rate * 30 / 1000);
    // The lags limit the pitch that can be found to about 70 to 400 Hz.
    t.minLag = std::max(2, rate / 400);
    t.maxLag = std::max(t.minLag + 1, rate / 70);
    t.order = s.lpcOrder;
    // Room for the window and the longest lag together, since the transform's autocorrelation is
    // circular: in a shorter one the tail would wrap round into the lags in use. At 11025 Hz 488
    // points are needed, so 512 are taken.
    size_t n = 16;
    while (n < static_cast<size_t>(t.window + t.maxLag + 1)) n <<= 1;
    t.fftSize = n;
    t.hamming.resize(static_cast<size_t>(t.window));
    for (int i = 0; i < t.window; ++i)
        t.hamming[static_cast<size_t>(i)] = 0.54 - 0.46 * std::cos(2 * kPi * i / (t.window - 1));
    t.windowCorrelation.assign(static_cast<size_t>(t.maxLag) + 1, 0);
    for (int lag = 0; lag <= t.maxLag; ++lag) {
        double acc = 0;
        for (int i = lag; i < t.window; ++i)
            acc += t.hamming[static_cast<size_t>(i)] * t.hamming[static_cast<size_t>(i - lag)];
        t.windowCorrelation[static_cast<size_t>(lag)] = acc;
    }
    // Runs downwards so that lag 0, the divisor, is itself divided last. Upwards it would become 1
    // at once and leave the other lags unscaled.
    for (int lag = t.maxLag; lag >= 0; --lag)
        t.windowCorrelation[static_cast<size_t>(lag)] /= t.windowCorrelation[0];
    const int bins = static_cast<int>(n / 2) + 1;
    const double binHz = static_cast<double>(rate) / static_cast<double>(n);
    t.preEmphasis.resize(static_cast<size_t>(bins));
    for (int k = 0; k < bins; ++k) {
        double w = 2 * kPi * k / static_cast<double>(n);
        t.preEmphasis[static_cast<size_t>(k)] = 1 + 0.97 * 0.97 - 2 * 0.97 * std::cos(w);
    }
    // The clamps keep at least one bin of distance between the two edges, because the span is a
    // divisor further down.
    t.lowBin = std::clamp(static_cast<int>(std::lround(s.envelopeLowHz / binHz)), 1, bins - 2);
    t.highBin = std::clamp(static_cast<int>(std::lround(s.envelopeHighHz / binHz)), t.lowBin + 1, bins - 1);
    // Selective linear prediction: the band alone is stretched over the
    // whole circle, so that what lies outside it (a telephone's cut-offs,
    // hum, hiss above) is not modelled.
    const int span = t.highBin - t.lowBin;
    // The cosines turn band power straight into an autocorrelation. Inner bins count twice, for
    // their mirror image on the other half of the circle; the two edge bins have none and count
    // once.
    t.lagCos.assign(static_cast<size_t>(t.order) + 1, std::vector<double>(static_cast<size_t>(span) + 1));
    for (int lag = 0; lag <= t.order; ++lag)
        for (int k = 0; k <= span; ++k)
            t.lagCos[static_cast<size_t>(lag)][static_cast<size_t>(k)] =
                (k == 0 || k == span ? 1 : 2) * std::cos(kPi * k * lag / static_cast<double>(span));
    // A Gaussian lag window widens every pole a little, so that the model
    // follows the formants and not the harmonics of a high voice.
    const double bandRate = 2 * span * binHz;
    t.lagWindow.resize(static_cast<size_t>(t.order) + 1);
    for (int lag = 0; lag <= t.order; ++lag) {
        // In the frequency domain this is a smoothing by a Gaussian with a deviation of 90 Hz. Lag
        // 0 keeps the weight 1, so the energy is unchanged.
        double w = 2 * kPi * 90.0 * lag / bandRate;
        t.lagWindow[static_cast<size_t>(lag)] = std::exp(-0.5 * w * w);
    }
    t.gridPhase.resize(kGridPoints);
    const double lowHz = t.lowBin * binHz, highHz = t.highBin * binHz;
    for (int p = 0; p < kGridPoints; ++p) {
        // The band's lower edge becomes angle 0 and its upper edge pi, matching the stretched
        // circle of lagCos. Grid points outside the band take the value at the nearer edge.
        const double w = kPi * std::clamp((GridHz(p) - lowHz) / (highHz - lowHz), 0.0, 1.0);
        t.gridPhase[static_cast<size_t>(p)].resize(static_cast<size_t>(t.order) + 1);
        for (int lag = 0; lag <= t.order; ++lag)
            t.gridPhase[static_cast<size_t>(p)][static_cast<size_t>(lag)] = std::polar(1.0, -w * lag);
    }
    // Rounding up takes the first bin at or above each edge. With bins of 21.53 Hz, 300 to 3,000
    // Hz becomes bins 14 to 139.
    t.vowelFrom = std::clamp(static_cast<int>(std::ceil(300 / binHz)), 0, bins);
    t.vowelTo = std::clamp(static_cast<int>(std::ceil(3000 / binHz)), t.vowelFrom, bins);
    t.f1From = std::clamp(static_cast<int>(std::ceil(250 / binHz)), 0, bins);
    t.f1To = std::clamp(static_cast<int>(std::ceil(1000 / binHz)), t.f1From, bins);
    const std::vector<double> edges = BandEdges(s);
    for (int b = 0; b < s.bands; ++b) {
        // The upper edge of one band is the lower edge of the next, so no bin is counted in two
        // bands. A band narrower than a bin may hold none at all.
        int from = static_cast<int>(std::ceil(edges[static_cast<size_t>(b)] / binHz));
        int to = static_cast<int>(std::ceil(edges[static_cast<size_t>(b) + 1] / binHz));
        t.bandFrom.push_back(std::clamp(from, 0, bins));
        t.bandTo.push_back(std::clamp(to, 0, bins));
    }
    return t;
}

// Voicing, bands and envelope of one frame (x: mean removed).
void AnalyseFrame(const std::vector<double>& x, const Tables& t, const Settings& s, RealFft& fft,
                  std::vector<double>& buffer, std::vector<std::complex<double>>& spectrum, Frame& frame) {
    const size_t n = t.fftSize, bins = n / 2 + 1;
    // The buffer still holds the previous frame's power, and the part beyond the window must be
    // zero for the autocorrelation not to wrap.
    std::fill(buffer.begin(), buffer.end(), 0.0);
    for (int i = 0; i < t.window; ++i)
        buffer[static_cast<size_t>(i)] = x[static_cast<size_t>(i)] * t.hamming[static_cast<size_t>(i)];
    fft.Forward(buffer, spectrum);
    std::vector<double> power(bins);
    for (size_t k = 0; k < bins; ++k) power[k] = std::norm(spectrum[k]);

    // Voicing: the normalised autocorrelation (the transform of the power),
    // corrected for the window, at the best pitch lag.
    for (size_t k = 0; k < n; ++k) buffer[k] = power[k < bins ? k : n - k];
    fft.Forward(buffer, spectrum);
    const double r0 = spectrum[0].real();
    // Longer lags overlap less of the window and would look weaker; dividing by the window's own
    // correlation evens that out. Of equal peaks the shortest lag wins.
    double best = 0;
    int bestLag = 0;
    if (r0 > 0)
        for (int lag = t.minLag; lag <= t.maxLag; ++lag)
            if (const double c = spectrum[static_cast<size_t>(lag)].real() / r0 /
                                 t.windowCorrelation[static_cast<size_t>(lag)];
                c > best) {
                best = c;
                bestLag = lag;
            }
    frame.voiced = best > s.voicing;
    // A best lag of 100 at 11025 Hz is a pitch of 110.25 Hz; an unvoiced frame gets 0.
    frame.pitchHz = frame.voiced && bestLag > 0 ? static_cast<double>(t.rate) / bestLag : 0;
    double vowelBand = 0;
    for (int k = t.vowelFrom; k < t.vowelTo; ++k) vowelBand += power[static_cast<size_t>(k)];
    // Samples are taken on the 16-bit scale, so 32768 is full scale. The small constant keeps the
    // logarithm finite and puts silence at -120 dB.
    frame.vowelBandDb = 10 * std::log10(vowelBand / (32768.0 * 32768.0 * t.window) + 1e-12);
    double f1Band = 0;
    for (int k = t.f1From; k < t.f1To; ++k) f1Band += power[static_cast<size_t>(k)];
    frame.firstFormantDb = 10 * std::log10(f1Band / (32768.0 * 32768.0 * t.window) + 1e-12);

    frame.bands.assign(static_cast<size_t>(s.bands), -30);
    for (int b = 0; b < s.bands; ++b) {
        double sum = 0;
        int from = t.bandFrom[static_cast<size_t>(b)], to = t.bandTo[static_cast<size_t>(b)];
        for (int k = from; k < to; ++k) sum += power[static_cast<size_t>(k)];
        // The mean per bin, so that a wide band does not look louder for its width. An empty or
        // silent band gives -30, the same value that unanalysed frames hold.
        frame.bands[static_cast<size_t>(b)] = 10 * std::log10((to > from ? sum / (to - from) : 0) + 1e-3);
    }

    // The envelope of the band alone.
    std::vector<double> r(static_cast<size_t>(t.order) + 1, 0);
    for (int lag = 0; lag <= t.order; ++lag) {
        const std::vector<double>& c = t.lagCos[static_cast<size_t>(lag)];
        double acc = 0;
        for (size_t k = 0; k < c.size(); ++k)
            acc += c[k] * power[static_cast<size_t>(t.lowBin) + k] *
                   t.preEmphasis[static_cast<size_t>(t.lowBin) + k];
        r[static_cast<size_t>(lag)] = acc * t.lagWindow[static_cast<size_t>(lag)];
    }
    r[0] *= 1.0001;  // a little white noise keeps the recursion stable
    std::vector<double> a;
    // Set before the recursion, so that a frame whose recursion fails keeps a flat envelope of the
    // full length.
    frame.envelope.assign(kGridPoints, 0);
    if (!Levinson(r, a)) return;
    for (int p = 0; p < kGridPoints; ++p) {
        const auto& phase = t.gridPhase[static_cast<size_t>(p)];
        // The envelope is the inverse of the prediction filter's power at each grid point. The
        // gain is left out, so it describes shape and not loudness.
        std::complex<double> sum = 0;
        for (size_t lag = 0; lag < a.size(); ++lag) sum += a[lag] * phase[lag];
        frame.envelope[static_cast<size_t>(p)] =
            static_cast<float>(-10 * std::log10(std::max(1e-12, std::norm(sum))));
    }
}

}  // namespace

// Equal steps are equal ratios: moving by d points multiplies the frequency by 2^(d /
// kGridStepsPerOctave), wherever on the grid it is done. The warp rests on this.
double GridHz(int k) {
    return kGridLowHz * std::pow(2.0, static_cast<double>(k) / kGridStepsPerOctave);
}

// Returns one edge more than there are bands; band b lies between edges b and b + 1.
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
    // Input that cannot be analysed gives a result without frames, and FindSpeech answers that
    // with empty bounds.
    if (!samples || count <= 0 || rate < kMinRate || rate > kMaxRate) return result;
    int lowRate = 0;
    std::vector<double> low = Decimate(samples, count, rate, lowRate);
    result.rate = lowRate;
    const Tables t = MakeTables(lowRate, s);
    result.hopMs = 1000.0 * t.hop / lowRate;
    result.windowMs = 1000.0 * t.window / lowRate;

    if (static_cast<int>(low.size()) < t.window) return result;
    // Only whole windows count. One second at 44100 Hz becomes 11025 samples, and (11025 - 330) /
    // 110 + 1 gives 98 frames.
    const size_t frames = (low.size() - static_cast<size_t>(t.window)) / static_cast<size_t>(t.hop) + 1;
    result.frames.resize(frames);
    // The levels first: what is far too quiet to be speech needs no spectrum.
    std::vector<double> means(frames);
    for (size_t f = 0; f < frames; ++f) {
        const double* x = low.data() + f * static_cast<size_t>(t.hop);
        double sum = 0, energy = 0;
        for (int i = 0; i < t.window; ++i) sum += x[i];
        const double mean = sum / t.window;
        for (int i = 0; i < t.window; ++i) energy += (x[i] - mean) * (x[i] - mean);
        // Kept for the second pass, which removes the same mean before the spectrum is taken.
        means[f] = mean;
        result.frames[f].levelDb = 10 * std::log10(energy / t.window / (32768.0 * 32768.0) + 1e-12);
        result.frames[f].bands.assign(static_cast<size_t>(s.bands), -30);
    }
    std::vector<double> levels;
    levels.reserve(frames);
    for (const Frame& f : result.frames) levels.push_back(f.levelDb);
    std::sort(levels.begin(), levels.end());
    result.peakDb = levels.back();
    // The quietest tenth is the background, unless the recording holds
    // speech only (then it is a quiet consonant).
    result.floorDb = std::min(levels[levels.size() / 10], result.peakDb - 45);
    // All three terms lie below their counterparts in both of FindSpeech's thresholds, so with the
    // same settings no frame it could accept is skipped here. With the peak at -20, the floor at
    // -65 and a range of 40, the gate is the largest of -59, -70 and -80.
    const double gate = std::max({result.floorDb + 6, result.peakDb - s.speechRangeDb - 10, -80.0});
    RealFft fft(t.fftSize);
    std::vector<double> buffer(t.fftSize);
    std::vector<std::complex<double>> spectrum;
    std::vector<double> x(static_cast<size_t>(t.window));
    for (size_t f = 0; f < frames; ++f) {
        Frame& frame = result.frames[f];
        // A skipped frame keeps its level and the -30 bands but gets no envelope, and analysed is
        // not set; later code tests for that.
        if (frame.levelDb < gate) continue;
        const double* in = low.data() + f * static_cast<size_t>(t.hop);
        for (int i = 0; i < t.window; ++i) x[static_cast<size_t>(i)] = in[i] - means[f];
        AnalyseFrame(x, t, s, fft, buffer, spectrum, frame);
        frame.analysed = true;
    }
    return result;
}

namespace {

// A stretch of voiced speech with the level of its loudest voiced frame.
struct Run {
    int from, to;  // frames, to one past the end
    double peak;
};

}  // namespace

SpeechBounds FindSpeech(const Analysis& a, const Settings& s) {
    SpeechBounds bounds;
    const int n = static_cast<int>(a.frames.size());
    if (n == 0) return bounds;
    // The strictest of three limits: above the background, within range of the peak, and above a
    // fixed level for recordings that are quiet throughout.
    const double voicedThreshold = std::max({a.floorDb + 12, a.peakDb - s.speechRangeDb, -60.0});
    auto voicedSpeech = [&](int i) {
        const Frame& f = a.frames[static_cast<size_t>(i)];
        return f.analysed && f.voiced && f.levelDb > voicedThreshold;
    };
    // Stretches of voiced speech, a single frame's drop-out bridged; three
    // frames at least, which a click is not.
    std::vector<Run> runs;
    for (int i = 0; i < n;) {
        if (!voicedSpeech(i)) {
            ++i;
            continue;
        }
        int j = i, last = i;
        double peak = -200;
        // An unvoiced frame is passed over only when the next one is voiced again, so two in a row
        // end the run. last stays on a voiced frame, which keeps a bridged gap from trailing at
        // the end.
        while (j < n && (voicedSpeech(j) || (j + 1 < n && voicedSpeech(j + 1) && j > i))) {
            if (voicedSpeech(j)) {
                last = j;
                peak = std::max(peak, a.frames[static_cast<size_t>(j)].levelDb);
            }
            ++j;
        }
        // The length includes bridged frames: voiced, gap, voiced makes 3 and is kept.
        if (last - i + 1 >= 3) runs.push_back({i, last + 1, peak});
        i = j + 1;
    }
    if (runs.empty()) return bounds;
    // The loudest run anchors the utterance, and it grows from there in both directions.
    size_t main = 0;
    for (size_t r = 1; r < runs.size(); ++r)
        if (runs[r].peak > runs[main].peak) main = r;
    // Neighbours close enough in time and loud enough belong to the same
    // utterance (the syllables of a word, the words of a phrase).
    const int maxGap = 50;
    const double quieter = 25;
    size_t first = main, last = main;
    // The gap is measured to the neighbour but the loudness against the main run, so a chain of
    // ever quieter runs cannot drift away. The first neighbour that fails stops the growth on that
    // side. Fifty frames are about half a second.
    while (first > 0 && runs[first].from - runs[first - 1].to <= maxGap &&
           runs[first - 1].peak >= runs[main].peak - quieter)
        --first;
    while (last + 1 < runs.size() && runs[last + 1].from - runs[last].to <= maxGap &&
           runs[last + 1].peak >= runs[main].peak - quieter)
        ++last;
    bounds.voicedFrom = runs[first].from;
    bounds.voicedTo = runs[last].to;
    // The unvoiced consonants at the ends: loud enough, within the tail,
    // with gaps no longer than a stop's closure.
    const double soundThreshold = std::max({a.floorDb + 10, a.peakDb - s.speechRangeDb, -65.0});
    const int tail = static_cast<int>(std::lround(s.speechTailMs / a.hopMs)), closure = 12;
    auto sound = [&](int i) {
        const Frame& f = a.frames[static_cast<size_t>(i)];
        return f.analysed && f.levelDb > soundThreshold;
    };
    bounds.to = bounds.voicedTo;
    // Each sound moves the end and resets the gap. A sound after 12 silent frames, about 120 ms,
    // is still reached, one after 13 is not; the tail limits the whole search.
    for (int i = bounds.voicedTo, gap = 0; i < n && i < bounds.voicedTo + tail && gap <= closure; ++i) {
        if (sound(i)) {
            bounds.to = i + 1;
            gap = 0;
        } else {
            ++gap;
        }
    }
    bounds.from = bounds.voicedFrom;
    // The same search backwards. bounds.from is inclusive while bounds.to is one past the end,
    // hence no + 1 here.
    for (int i = bounds.voicedFrom - 1, gap = 0; i >= 0 && i >= bounds.voicedFrom - tail && gap <= closure;
         --i) {
        if (sound(i)) {
            bounds.from = i;
            gap = 0;
        } else {
            ++gap;
        }
    }
    return bounds;
}

// Gives the grid points k, high excluded, at which both k in the model and k + warp in the user
// lie inside the envelope's band.
Window CompareWindow(const Settings& s, int warp) {
    auto point = [](double hz) {
        return static_cast<int>(std::lround(kGridStepsPerOctave * std::log2(std::max(1.0, hz) / kGridLowHz)));
    };
    const int low = std::clamp(point(s.envelopeLowHz), 0, kGridPoints - 1);
    const int high = std::clamp(point(s.envelopeHighHz), low + 1, kGridPoints - 1);
    Window w;
    // With a band of points 10 to 50, a warp of 3 gives 10 to 47, where the user is read at 13 to
    // 50. A warp of -3 gives 13 to 50, read at 10 to 47.
    w.low = std::max(low, low - warp);
    w.high = std::min(high, high - warp) + 1;
    if (w.high <= w.low) w.high = w.low + 1;
    return w;
}

// Reduces an envelope to a curve with mean zero that two speakers or microphones can share. stride
// thins the points and must be at least 1, or the loop over them would not advance.
std::vector<double> Shape(const Frame& frame, Window window, int warp, const Settings& s, int stride) {
    std::vector<double> full;
    full.reserve(static_cast<size_t>(window.high - window.low));
    for (int k = window.low; k < window.high; ++k) {
        int p = std::clamp(k + warp, 0, kGridPoints - 1);
        // A frame that was not analysed has no envelope and becomes a flat shape of the same
        // length, so vectors still line up.
        full.push_back(frame.envelope.empty() ? 0 : frame.envelope[static_cast<size_t>(p)]);
    }
    if (full.empty()) return full;
    const double count = static_cast<double>(full.size());
    double mean = std::accumulate(full.begin(), full.end(), 0.0) / count;
    if (s.tiltRemoval > 0 && full.size() > 2) {
        // Least squares on the position, centred.
        double sxy = 0, sxx = 0;
        for (size_t i = 0; i < full.size(); ++i) {
            double x = static_cast<double>(i) - (count - 1) / 2;
            sxy += x * (full[i] - mean);
            sxx += x * x;
        }
        // tiltRemoval is the share of the fitted line that is taken away. At 1, the values 0, 2, 4
        // have slope 2 and become 2, 2, 2; at 0.5 half the slope remains. The fit uses all points,
        // before thinning.
        const double slope = s.tiltRemoval * sxy / sxx;
        for (size_t i = 0; i < full.size(); ++i)
            full[i] -= slope * (static_cast<double>(i) - (count - 1) / 2);
    }
    std::vector<double> v;
    for (size_t i = 0; i < full.size(); i += static_cast<size_t>(stride)) v.push_back(full[i]);
    const double top = *std::max_element(v.begin(), v.end());
    // Deep valleys are mostly noise, so they are cut off at a fixed depth below the top. With a
    // range of 30, the values 0, -10, -50 become 0, -10, -30.
    for (double& x : v) x = std::max(x, top - s.dynamicRangeDb);
    // Thinning and cutting have moved the mean, so it is taken again.
    mean = std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
    for (double& x : v) x -= mean;
    return v;
}

// The largest shift in grid points that the permitted ratio allows. A ratio of 1 or less gives 0,
// which switches the warp off.
int MaxWarpSteps(const Settings& s) {
    return std::clamp(
        static_cast<int>(std::lround(kGridStepsPerOctave * std::log2(std::max(1.0, s.warpMaxRatio)))), 0, 24);
}

namespace {

double SquaredDistance(const std::vector<double>& a, const std::vector<double>& b) {
    double d = 0;
    for (size_t k = 0; k < a.size() && k < b.size(); ++k) d += (a[k] - b[k]) * (a[k] - b[k]);
    // A mean and not a sum: the window shrinks as the warp grows, and a sum would favour large
    // warps for having fewer points.
    return d / static_cast<double>(std::max<size_t>(1, std::min(a.size(), b.size())));
}

}  // namespace

// Dynamic time warping over the two stretches of speech. The result has one user frame index for
// each model frame, or is empty when either side has no speech.
std::vector<int> Align(const Analysis& model, SpeechBounds ms, const Analysis& user, SpeechBounds us,
                       int warp, const Settings& s, int stride) {
    std::vector<int> map(model.frames.size(), 0);
    if (!ms.Found() || !us.Found()) return {};
    const int n = ms.to - ms.from, m = us.to - us.from;
    const Window window = CompareWindow(s, warp);
    // Each frame as its envelope's shape and its level below the loudest,
    // so that loudness and the channel do not count, silence does.
    auto features = [&](const Analysis& a, int from, int count, int shift) {
        std::vector<std::vector<double>> out(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            const Frame& f = a.frames[static_cast<size_t>(from + i)];
            out[static_cast<size_t>(i)] = Shape(f, window, shift, s, stride);
            // Voicing and level go behind the shape in this order; cost reads them back as the
            // last two entries.
            out[static_cast<size_t>(i)].push_back(f.analysed && f.voiced ? 1 : 0);
            out[static_cast<size_t>(i)].push_back(std::clamp(f.levelDb - a.peakDb, -40.0, 0.0));
        }
        return out;
    };
    const auto fa = features(model, ms.from, n, 0), fb = features(user, us.from, m, warp);
    auto cost = [&](int i, int j) {
        const auto &x = fa[static_cast<size_t>(i)], &y = fb[static_cast<size_t>(j)];
        double d = 0;
        const size_t shape = x.size() - 2;
        for (size_t k = 0; k < shape; ++k) d += (x[k] - y[k]) * (x[k] - y[k]);
        d = std::sqrt(d / static_cast<double>(std::max<size_t>(1, shape)));
        // All terms are on a decibel-like scale. A voicing mismatch adds 6 and a level difference
        // of 10 dB adds 5, on top of the shape's root mean square difference.
        return d + 6 * std::fabs(x[shape] - y[shape]) + 0.5 * std::fabs(x.back() - y.back());
    };
    // A band around the diagonal of the two stretches of speech: the cost
    // grows with the length, not its square.
    const int band = 30;
    const int width = 2 * band + 1;
    auto centre = [&](int i) {
        // The straight line that joins the first frames and the last frames of both stretches.
        return n > 1 ? static_cast<int>(std::lround(static_cast<double>(i) * (m - 1) / (n - 1))) : 0;
    };
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> d(static_cast<size_t>(n) * width, inf);
    std::vector<unsigned char> step(static_cast<size_t>(n) * width, 0);  // 0 diagonal, 1 from i-1, 2 from j-1
    // Rows are stored relative to their centre, so the same column in two rows can mean different
    // user frames. Cells outside the band or the speech come back as null.
    auto at = [&](int i, int j) -> double* {
        int k = j - centre(i) + band;
        if (i < 0 || j < 0 || j >= m || k < 0 || k >= width) return nullptr;
        return &d[static_cast<size_t>(i) * width + static_cast<size_t>(k)];
    };
    for (int i = 0; i < n; ++i) {
        const int j0 = std::max(0, centre(i) - band), j1 = std::min(m - 1, centre(i) + band);
        for (int j = j0; j <= j1; ++j) {
            const double c = cost(i, j);
            double best = inf;
            unsigned char how = 0;
            if (i == 0 && j == 0) best = c;
            // A diagonal step advances both sides and so pays the cost twice, as the two single
            // steps do. Every full path then has the same total weight, n + m - 1, and short cuts
            // gain nothing.
            if (const double* p = at(i - 1, j - 1); p && *p + 2 * c < best) {
                best = *p + 2 * c;
                how = 0;
            }
            if (const double* p = at(i - 1, j); p && *p + c < best) {
                best = *p + c;
                how = 1;
            }
            if (const double* p = at(i, j - 1); p && *p + c < best) {
                best = *p + c;
                how = 2;
            }
            *at(i, j) = best;
            step[static_cast<size_t>(i) * width + static_cast<size_t>(j - centre(i) + band)] = how;
        }
    }
    // Back from the two ends; each model frame takes the middle of its run.
    std::vector<int> low(static_cast<size_t>(n), m - 1), high(static_cast<size_t>(n), 0);
    int i = n - 1, j = m - 1;
    // When the lengths differ too much, neighbouring rows of the band do not touch and the end
    // cannot be reached: with 2 frames against 100, the rows cover 0 to 30 and 69 to 99. The
    // straight line is used then.
    if (!at(i, j) || !std::isfinite(*at(i, j))) {
        for (int k = 0; k < n; ++k) low[static_cast<size_t>(k)] = high[static_cast<size_t>(k)] = centre(k);
    } else {
        while (true) {
            low[static_cast<size_t>(i)] = std::min(low[static_cast<size_t>(i)], j);
            high[static_cast<size_t>(i)] = std::max(high[static_cast<size_t>(i)], j);
            if (i == 0 && j == 0) break;
            unsigned char how =
                step[static_cast<size_t>(i) * width + static_cast<size_t>(j - centre(i) + band)];
            // Along the edges only one direction is left, which keeps the walk from leaving the
            // table.
            if (i == 0) how = 2;
            if (j == 0) how = 1;
            if (how == 0) {
                --i;
                --j;
            } else if (how == 1) {
                --i;
            } else {
                --j;
            }
        }
    }
    // Frames outside the model's speech are held at the first or last frame of the user's speech.
    // Inside, a model frame matched to user frames 4 to 7 takes 5.
    for (size_t k = 0; k < map.size(); ++k) {
        const int f = static_cast<int>(k);
        if (f < ms.from)
            map[k] = us.from;
        else if (f >= ms.to)
            map[k] = us.to - 1;
        else
            map[k] = us.from +
                     (low[static_cast<size_t>(f - ms.from)] + high[static_cast<size_t>(f - ms.from)]) / 2;
    }
    return map;
}

// Finds the shift of the user's envelopes that best fits the model's over the aligned voiced
// frames. It returns 0, no warp, when fewer than 3 pairs are usable, which includes an empty
// alignment.
int BestWarp(const Analysis& model, SpeechBounds ms, const Analysis& user, const std::vector<int>& alignment,
             const Settings& s) {
    std::vector<std::pair<const Frame*, const Frame*>> pairs;
    if (!ms.Found()) return 0;
    for (int i = ms.voicedFrom; i < ms.voicedTo && i < static_cast<int>(alignment.size()); ++i) {
        const int j = alignment[static_cast<size_t>(i)];
        if (j < 0 || j >= static_cast<int>(user.frames.size())) continue;
        const Frame &a = model.frames[static_cast<size_t>(i)], &b = user.frames[static_cast<size_t>(j)];
        // Only frames voiced on both sides tell about the vocal tract. The pointers refer into the
        // two analyses, which must outlive the search.
        if (a.analysed && b.analysed && a.voiced && b.voiced) pairs.emplace_back(&a, &b);
    }
    if (pairs.size() < 3) return 0;
    // At most 60 pairs, spread over the utterance, are enough to measure a
    // speaker; the search is coarse first, then fine.
    if (pairs.size() > 60) {
        std::vector<std::pair<const Frame*, const Frame*>> spread;
        // Picks at even distances: of 90 pairs it takes 0, 1, 3, 4 and so on.
        for (size_t k = 0; k < 60; ++k) spread.push_back(pairs[k * pairs.size() / 60]);
        pairs.swap(spread);
    }
    const int limit = MaxWarpSteps(s);
    auto cost = [&](int warp) {
        const Window window = CompareWindow(s, warp);
        double sum = 0;
        for (const auto& [a, b] : pairs)
            sum += SquaredDistance(Shape(*a, window, 0, s, 2), Shape(*b, window, warp, s, 2));
        // The penalty grows with the square of the warp, so a large one must earn its place by a
        // clearly better fit. The test avoids dividing by a limit of 0.
        const double relative = limit ? static_cast<double>(warp) / limit : 0;
        return std::sqrt(sum / static_cast<double>(pairs.size())) / 10 + s.warpPenalty * relative * relative;
    };
    // Starting from no warp means that another value must be strictly better to replace it.
    int best = 0;
    double bestCost = cost(0);
    for (int warp = -limit; warp <= limit; warp += 3)
        if (const double c = warp == 0 ? bestCost : cost(warp); c < bestCost) {
            bestCost = c;
            best = warp;
        }
    // Held apart from best, which may move while the loop below still measures its range from
    // here.
    const int coarse = best;
    for (int warp = std::max(-limit, coarse - 2); warp <= std::min(limit, coarse + 2); ++warp) {
        if (warp == coarse || warp % 3 == 0) continue;
        if (const double c = cost(warp); c < bestCost) {
            bestCost = c;
            best = warp;
        }
    }
    return best;
}

}  // namespace qrv::valuation
