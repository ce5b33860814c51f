// Names the words heard in a recording of the program's sound output: the
// recording is cut into bursts at the pauses between words, and each burst
// is matched against reference recordings by the peak of their normalised
// cross-correlation (on a 4:1 decimated signal, over every lag).
// usage: qrv-sound-match CAPTURE.wav NAME=REFERENCE.wav ...
// Prints one line a burst: its start in ms, the best name, its score and the
// score of the next best name.
#include "audio/sample_source.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<float> Decimated(const std::vector<int16_t>& samples, size_t from, size_t to) {
    std::vector<float> out;
    for (size_t i = from; i + 4 <= to; i += 4)
        out.push_back((samples[i] + samples[i + 1] + samples[i + 2] + samples[i + 3]) / 4.0f);
    return out;
}

double Energy(const std::vector<float>& x) {
    double e = 0;
    for (float v : x) e += double(v) * v;
    return e;
}

double PeakCorrelation(const std::vector<float>& a, const std::vector<float>& b) {
    const double norm = std::sqrt(Energy(a) * Energy(b));
    if (norm <= 0) return 0;
    double best = 0;
    const long na = static_cast<long>(a.size()), nb = static_cast<long>(b.size());
    for (long lag = -nb + 1; lag < na; ++lag) {
        double sum = 0;
        const long start = std::max(0L, lag), end = std::min(na, lag + nb);
        for (long i = start; i < end; ++i) sum += double(a[i]) * b[i - lag];
        best = std::max(best, std::abs(sum));
    }
    return best / norm;
}

struct Burst {
    size_t from, to;
};

// 10 ms frames above a fifth of the loudest frame's level; pauses shorter
// than 150 ms (the closure of a stop consonant) stay inside the word.
std::vector<Burst> Bursts(const std::vector<int16_t>& samples, int rate) {
    const size_t frame = rate / 100;
    std::vector<double> level;
    for (size_t i = 0; i + frame <= samples.size(); i += frame) {
        double e = 0;
        for (size_t k = i; k < i + frame; ++k) e += double(samples[k]) * samples[k];
        level.push_back(std::sqrt(e / frame));
    }
    const double peak = level.empty() ? 0 : *std::max_element(level.begin(), level.end());
    const double threshold = std::max(100.0, peak / 5);
    std::vector<Burst> bursts;
    size_t quiet = 0;
    bool open = false;
    for (size_t f = 0; f < level.size(); ++f) {
        if (level[f] >= threshold) {
            if (!open) bursts.push_back({f * frame, 0});
            open = true;
            quiet = 0;
            bursts.back().to = (f + 1) * frame;
        } else if (open && ++quiet > 15) {
            open = false;
        }
    }
    bursts.erase(std::remove_if(bursts.begin(), bursts.end(),
                                [&](const Burst& b) { return b.to - b.from < frame * 8; }),
                 bursts.end());
    return bursts;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: qrv-sound-match CAPTURE.wav NAME=REFERENCE.wav ...\n");
        return 2;
    }
    int rate = 0;
    const std::vector<int16_t> capture = qrv::ReadWavChannel(argv[1], 0, rate);
    struct Reference {
        std::string name;
        std::vector<float> samples;
    };
    std::vector<Reference> references;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t equals = arg.find('=');
        int refRate = 0;
        const std::vector<int16_t> samples = qrv::ReadWavChannel(arg.substr(equals + 1), 0, refRate);
        if (refRate != rate) {
            std::fprintf(stderr, "%s: %d Hz, the capture has %d Hz\n", arg.c_str(), refRate, rate);
            return 2;
        }
        references.push_back({arg.substr(0, equals), Decimated(samples, 0, samples.size())});
    }
    const size_t pad = rate / 20;
    for (const Burst& burst : Bursts(capture, rate)) {
        const std::vector<float> heard =
            Decimated(capture, burst.from > pad ? burst.from - pad : 0, std::min(capture.size(), burst.to + pad));
        std::string best;
        double score = -1, runnerUp = -1;
        for (const Reference& reference : references) {
            const double s = PeakCorrelation(heard, reference.samples);
            if (s > score) {
                runnerUp = score;
                score = s;
                best = reference.name;
            } else {
                runnerUp = std::max(runnerUp, s);
            }
        }
        std::printf("%zu\t%s\t%.3f\t%.3f\n", burst.from * 1000 / rate, best.c_str(), score, runnerUp);
    }
    return 0;
}
