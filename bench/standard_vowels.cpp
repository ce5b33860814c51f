/*
 * Finds the first two vocal-tract resonances at one moment of a recording and compares vowels
 * after removing each speaker's own range. MeasureFormants cuts out a short stretch, lowers its
 * rate with Resample, windows it, fits a predictor with Burg and reads frequencies off the angles
 * of the polynomial's Roots. LobanovOf turns a speaker's points into mean and spread, which
 * StandardScore needs for both speakers. Nothing is kept between calls, and a failed measurement
 * travels on as a point whose found is false.
 */
#include "standard_vowels.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace qrv::bench {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A Kaiser-windowed sinc resampler, cut-off below the lower Nyquist rate.
std::vector<double> Resample(const std::vector<double>& x, int from, int to) {
    if (from == to) return x;
    const double ratio = static_cast<double>(to) / from;
    const double cutoff = 0.95 * std::min(1.0, ratio);  // of the input's Nyquist rate
    // Sixteen zero crossings of the sinc on each side. From 22,050 to 10,000 Hz the cutoff is
    // about 0.431, so half is 38 input samples.
    const int half = static_cast<int>(std::ceil(16 / cutoff));
    const double beta = 8.6;
    auto bessel = [](double v) {
        double sum = 1, term = 1;
        // Power series of the modified Bessel function I0; at arguments up to 8.6 the terms are
        // negligible well before the 30th.
        for (int k = 1; k < 30; ++k) {
            term *= (v / (2 * k)) * (v / (2 * k));
            sum += term;
        }
        return sum;
    };
    const double norm = bessel(beta);
    const size_t n = static_cast<size_t>(std::floor(x.size() * ratio));
    std::vector<double> out(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = i / ratio;
        const long centre = static_cast<long>(std::floor(t));
        double acc = 0;
        for (long k = centre - half + 1; k <= centre + half; ++k) {
            // Input beyond either end counts as zero, so output near the ends is attenuated.
            if (k < 0 || k >= static_cast<long>(x.size())) continue;
            const double d = t - k;
            const double r = d / half;
            if (std::fabs(r) >= 1) continue;
            const double sinc = d == 0 ? 1 : std::sin(kPi * cutoff * d) / (kPi * cutoff * d);
            // The cutoff factor keeps the passband gain near one, and dividing by norm makes the
            // window 1 at its centre.
            acc += x[static_cast<size_t>(k)] * cutoff * sinc * bessel(beta * std::sqrt(1 - r * r)) / norm;
        }
        out[i] = acc;
    }
    return out;
}

// Burg's method: the coefficients a[1..order] of x[n] ~ sum a[k] x[n - k].
std::vector<double> Burg(const std::vector<double>& x, int order) {
    const size_t n = x.size();
    std::vector<double> a(static_cast<size_t>(order) + 1, 0), previous = a;
    if (n <= static_cast<size_t>(order) + 1) return {};
    std::vector<double> forward(x.begin(), x.end() - 1), backward(x.begin() + 1, x.end());
    for (int i = 1; i <= order; ++i) {
        double num = 0, den = 0;
        for (size_t j = 0; j + i <= n - 1; ++j) {
            num += forward[j] * backward[j];
            den += forward[j] * forward[j] + backward[j] * backward[j];
        }
        // A frame of pure zeros has no energy to predict; the empty result makes the caller report
        // nothing found.
        if (den <= 0) return {};
        const double k = 2 * num / den;
        a[static_cast<size_t>(i)] = k;
        // The lower coefficients are updated from the last stage's values, so they are read from a
        // copy: a[j] and a[i - j] change in the same loop.
        for (int j = 1; j < i; ++j)
            a[static_cast<size_t>(j)] =
                previous[static_cast<size_t>(j)] - k * previous[static_cast<size_t>(i - j)];
        previous = a;
        // Each stage leaves one usable error pair fewer. The backward error is also shifted by one
        // sample, hence the j + 1.
        const size_t m = n - 1 - static_cast<size_t>(i);
        for (size_t j = 0; j < m; ++j) {
            forward[j] -= k * backward[j];
            backward[j] = backward[j + 1] - k * forward[j + 1];
        }
    }
    return a;
}

// The roots of z^m - a1 z^(m-1) - ... - am (Durand-Kerner).
std::vector<std::complex<double>> Roots(const std::vector<double>& a) {
    // a[0] is only a placeholder, so the degree is one less than the size; it must be at least 1,
    // as z[0] is written below.
    const int m = static_cast<int>(a.size()) - 1;
    std::vector<std::complex<double>> c(static_cast<size_t>(m) + 1);
    c[0] = 1;
    for (int k = 1; k <= m; ++k) c[static_cast<size_t>(k)] = -a[static_cast<size_t>(k)];
    auto value = [&](std::complex<double> z) {
        std::complex<double> p = 0;
        for (const auto& ck : c) p = p * z + ck;
        return p;
    };
    std::vector<std::complex<double>> z(static_cast<size_t>(m));
    // Powers of a number neither real nor of modulus one give distinct starting points off any
    // symmetry about the real axis.
    const std::complex<double> seed(0.4, 0.9);
    z[0] = seed;
    for (size_t k = 1; k < z.size(); ++k) z[k] = z[k - 1] * seed;
    for (int iteration = 0; iteration < 800; ++iteration) {
        double change = 0;
        for (size_t k = 0; k < z.size(); ++k) {
            std::complex<double> den = 1;
            for (size_t j = 0; j < z.size(); ++j)
                if (j != k) den *= z[k] - z[j];
            if (std::abs(den) < 1e-300) den = 1e-300;
            const std::complex<double> step = value(z[k]) / den;
            // Updated in place, so the following roots already use the new value. After 800 rounds
            // the estimates are returned as they are.
            z[k] -= step;
            change = std::max(change, std::abs(step));
        }
        if (change < 1e-12) break;
    }
    return z;
}

}  // namespace

FormantPoint MeasureFormants(const std::vector<double>& samples, int rate, double timeMs, double ceilingHz) {
    FormantPoint point;
    if (rate <= 0 || samples.empty()) return point;
    const int target = static_cast<int>(std::lround(2 * ceilingHz));
    // Only the stretch around the point is resampled.
    const double windowS = 0.05;  // physical length: twice the effective 25 ms
    const long centre = std::lround(timeMs / 1000 * rate);
    // The extra 10 ms each side keeps the resampler's edge effects out of the window; its filter
    // reaches about 1.7 ms for a 10,000 Hz target.
    const long margin = static_cast<long>(rate * (windowS / 2 + 0.01));
    const long from = std::max(0l, centre - margin), to = std::min<long>(samples.size(), centre + margin);
    // Under 10 ms of sound, or a time outside the recording, gives no measurement.
    if (to - from < rate / 100) return point;
    std::vector<double> part(samples.begin() + from, samples.begin() + to);
    const std::vector<double> x = Resample(part, rate, std::min(rate, target));
    // A recording already below the target rate keeps its own: 8,000 Hz stays 8,000, and formants
    // are then sought below 4,000 Hz.
    const int r = std::min(rate, target);
    const double centreInPart = (timeMs / 1000 - static_cast<double>(from) / rate) * r;
    const int length = static_cast<int>(std::lround(windowS * r));
    const long start = std::lround(centreInPart - length / 2.0);
    std::vector<double> frame;
    const double emphasis = std::exp(-2 * kPi * 50 / r);
    const double edge = std::exp(-12.0);
    for (int i = 0; i < length; ++i) {
        const long k = start + i;
        // Pre-emphasis needs the sample before, so k starts at 1. Near the recording's ends the
        // frame simply gets shorter.
        if (k < 1 || k >= static_cast<long>(x.size())) continue;
        const double t = (i + 0.5) / length - 0.5;  // -0.5 ... 0.5
        // At t = ±0.5 the exponent is -12, so subtracting edge brings the window to zero there
        // while its middle stays 1.
        const double w = (std::exp(-48 * t * t) - edge) / (1 - edge);
        frame.push_back((x[static_cast<size_t>(k)] - emphasis * x[static_cast<size_t>(k - 1)]) * w);
    }
    // Ten coefficients allow five conjugate root pairs, one per formant.
    const std::vector<double> a = Burg(frame, 10);
    if (a.empty()) return point;
    std::vector<double> formants;
    for (const auto& z : Roots(a)) {
        // Conjugate roots carry the same frequency, so one of each pair is enough; real roots have
        // no resonance.
        if (z.imag() <= 0) continue;
        // An angle of pi/10 at 10,000 Hz is 500 Hz.
        const double hz = std::arg(z) * r / (2 * kPi);
        if (hz > 50 && hz < r / 2.0 - 50) formants.push_back(hz);
    }
    std::sort(formants.begin(), formants.end());
    if (formants.size() < 2) return point;
    point.f1 = formants[0];
    point.f2 = formants[1];
    point.found = true;
    return point;
}

LobanovStats LobanovOf(const std::vector<FormantPoint>& vowels) {
    LobanovStats s;
    double sum[2] = {0, 0}, squares[2] = {0, 0};
    for (const FormantPoint& v : vowels) {
        if (!v.found) continue;
        const double f[2] = {v.f1, v.f2};
        for (int k = 0; k < 2; ++k) {
            sum[k] += f[k];
            squares[k] += f[k] * f[k];
        }
        ++s.count;
    }
    // With fewer than two vowels the mean stays 0 and the spread 1, so scores are then in plain
    // Hz.
    if (s.count < 2) return s;
    for (int k = 0; k < 2; ++k) {
        s.mean[k] = sum[k] / s.count;
        // F1 of 400 and 600 Hz gives mean 500 and spread 100. The floor of 1 keeps identical
        // vowels, or a variance rounded below zero, from giving a zero divisor or NaN.
        s.spread[k] = std::sqrt(std::max(1.0, squares[k] / s.count - s.mean[k] * s.mean[k]));
    }
    return s;
}

double StandardScore(const FormantPoint& model, const LobanovStats& ms, const FormantPoint& learner,
                     const LobanovStats& ls) {
    if (!model.found || !learner.found) return -100;
    const double m[2] = {model.f1, model.f2}, l[2] = {learner.f1, learner.f2};
    double d = 0;
    for (int k = 0; k < 2; ++k) {
        // A model F1 of 500 (mean 400, spread 100) and a learner's 650 (mean 500, spread 150) are
        // both z = 1 and add no distance; 0 is the best score.
        const double zm = (m[k] - ms.mean[k]) / ms.spread[k], zl = (l[k] - ls.mean[k]) / ls.spread[k];
        d += (zm - zl) * (zm - zl);
    }
    return -std::sqrt(d);
}

}  // namespace qrv::bench
