// Objective measures of coded speech against its original, for the codec
// benchmarks: segmental SNR, log-spectral distance and mel log-spectral
// distance. Frames where the original is quiet (40 dB below its loudest
// frame) are left out, so silence neither helps nor hurts a codec.
#pragma once

#include "codec/fft.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace qrv::bench {

struct SpeechQuality {
    double SegSnr = 0;  // dB, higher is better
    double Lsd = 0;     // dB over 0 ... 8 kHz, lower is better
    double MelLsd = 0;  // dB over 24 mel bands 0 ... 8 kHz, lower is better
};

// Delay (samples, -range ... range) of b against a that best lines them up;
// decoders with resamplers can be a few samples late.
inline int BestLag(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int range) {
    const size_t n = std::min(a.size(), b.size());
    int best = 0;
    double bestSum = -1e300;
    for (int lag = -range; lag <= range; ++lag) {
        double sum = 0;
        for (size_t i = static_cast<size_t>(range); i + static_cast<size_t>(range) < n; i += 3)
            sum += static_cast<double>(a[i]) * b[static_cast<size_t>(static_cast<int64_t>(i) + lag)];
        if (sum > bestSum) bestSum = sum, best = lag;
    }
    return best;
}

namespace detail {

constexpr int kOrder = 9, kSize = 512, kHop = 256;
// Bin levels are floored here (dB below full scale): below it both
// spectra count as equally silent.
constexpr double kFloor = 100;

inline void Spectrum(TFFTObject& fft, const std::vector<int16_t>& x, size_t at,
                     const std::vector<double>& window, std::vector<int16_t>& frame,
                     std::vector<double>& phases, std::vector<double>& levels) {
    for (int i = 0; i < kSize; ++i) {
        double v = at + static_cast<size_t>(i) < x.size()
                       ? x[at + static_cast<size_t>(i)] * window[static_cast<size_t>(i)]
                       : 0;
        frame[static_cast<size_t>(i)] = static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
    }
    fft.Analyse(frame.data(), kSize, phases.data(), levels.data());
    for (double& level : levels) level = std::min(level, kFloor);
}

inline double Mel(double hz) {
    return 2595 * std::log10(1 + hz / 700);
}

}  // namespace detail

inline SpeechQuality Measure(const std::vector<int16_t>& original, const std::vector<int16_t>& coded,
                             int rate) {
    using namespace detail;
    SpeechQuality q;
    const size_t n = std::min(original.size(), coded.size());
    if (n < static_cast<size_t>(kSize)) return q;

    // Segmental SNR on 20 ms frames, each clamped to -10 ... 35 dB.
    const size_t seg = static_cast<size_t>(rate / 50);
    std::vector<double> energies;
    for (size_t at = 0; at + seg <= n; at += seg) {
        double e = 0;
        for (size_t i = at; i < at + seg; ++i) e += static_cast<double>(original[i]) * original[i];
        energies.push_back(e);
    }
    const double loudest = *std::max_element(energies.begin(), energies.end());
    const double active = loudest * 1e-4;  // 40 dB
    double snrSum = 0;
    int snrFrames = 0;
    for (size_t f = 0; f < energies.size(); ++f) {
        if (energies[f] < active) continue;
        double noise = 0;
        for (size_t i = f * seg; i < (f + 1) * seg; ++i) {
            double d = static_cast<double>(original[i]) - coded[i];
            noise += d * d;
        }
        double snr = noise > 0 ? 10 * std::log10(energies[f] / noise) : 35;
        snrSum += std::clamp(snr, -10.0, 35.0);
        ++snrFrames;
    }
    q.SegSnr = snrFrames ? snrSum / snrFrames : 0;

    // Spectral distances on Hann-windowed 512-sample frames.
    TFFTObject fft(kOrder);
    std::vector<double> window(kSize);
    for (int i = 0; i < kSize; ++i)
        window[static_cast<size_t>(i)] = 0.5 - 0.5 * std::cos(2 * M_PI * i / kSize);
    std::vector<int16_t> frame(kSize);
    std::vector<double> pa(kSize / 2), la(kSize / 2), pb(kSize / 2), lb(kSize / 2);
    const int topBin = std::min(kSize / 2 - 1, 8000 * kSize / rate);

    // 24 triangular mel bands over 0 ... 8 kHz.
    constexpr int kBands = 24;
    std::vector<std::vector<double>> weights(kBands, std::vector<double>(static_cast<size_t>(topBin + 1), 0));
    const double melTop = Mel(std::min(8000.0, rate / 2.0));
    for (int b = 0; b < kBands; ++b) {
        double m0 = melTop * b / (kBands + 1), m1 = melTop * (b + 1) / (kBands + 1),
               m2 = melTop * (b + 2) / (kBands + 1);
        for (int k = 0; k <= topBin; ++k) {
            double m = Mel(static_cast<double>(k) * rate / kSize);
            double w = m < m0 || m > m2 ? 0 : m <= m1 ? (m - m0) / (m1 - m0) : (m2 - m) / (m2 - m1);
            weights[static_cast<size_t>(b)][static_cast<size_t>(k)] = w;
        }
    }
    std::vector<double> binPower(static_cast<size_t>(topBin + 1));
    auto powers = [&](const std::vector<double>& levels) {
        for (int k = 0; k <= topBin; ++k)
            binPower[static_cast<size_t>(k)] = std::pow(10.0, -levels[static_cast<size_t>(k)] / 10);
    };
    auto bandDb = [&](int band) {
        double power = 0;
        for (int k = 0; k <= topBin; ++k)
            power +=
                weights[static_cast<size_t>(band)][static_cast<size_t>(k)] * binPower[static_cast<size_t>(k)];
        return 10 * std::log10(power + 1e-12);
    };
    const double floorPower = std::pow(10.0, -kFloor / 10);

    double lsdSum = 0, melSum = 0;
    int frames = 0;
    for (size_t at = 0; at + kSize <= n; at += kHop) {
        const size_t f = std::min(energies.size() - 1, (at + kSize / 2) / seg);
        if (energies[f] < active) continue;
        Spectrum(fft, original, at, window, frame, pa, la);
        Spectrum(fft, coded, at, window, frame, pb, lb);
        double sum = 0;
        for (int k = 1; k <= topBin; ++k) {
            double d = la[static_cast<size_t>(k)] - lb[static_cast<size_t>(k)];
            sum += d * d;
        }
        lsdSum += std::sqrt(sum / topBin);
        double bandA[kBands];
        powers(la);
        for (int b = 0; b < kBands; ++b) bandA[b] = std::max(bandDb(b), 10 * std::log10(floorPower));
        powers(lb);
        double melDiff = 0;
        for (int b = 0; b < kBands; ++b) {
            double d = bandA[b] - std::max(bandDb(b), 10 * std::log10(floorPower));
            melDiff += d * d;
        }
        melSum += std::sqrt(melDiff / kBands);
        ++frames;
    }
    q.Lsd = frames ? lsdSum / frames : 0;
    q.MelLsd = frames ? melSum / frames : 0;
    return q;
}

}  // namespace qrv::bench
