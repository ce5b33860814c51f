// Names the words heard in a recording of the program's sound output: the
// recording is cut into bursts at the pauses between words, and each burst
// is matched against reference recordings by the peak of their normalised
// cross-correlation (on a 4:1 decimated signal, over every lag).
// usage: qrv-sound-match CAPTURE.wav NAME=REFERENCE.wav ...
// Prints one line a burst: its start in ms, the best name, its score and the
// score of the next best name.
//        qrv-sound-match --live RATE HEARD.js NAME=REFERENCE.wav ...
// reads 16-bit mono samples at RATE from standard input as they are played
// (references of other rates are resampled) and, each time a burst has
// ended, writes every burst so far as the script "window.heard = [{name,
// score, next}, ...];" to HEARD.js (whole, by a rename) and the lines above
// to HEARD.js.tsv: a page under test can load it and answer what it heard.
#include "audio/sample_source.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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

struct Reference {
    std::string name;
    std::vector<float> samples;  // decimated
};

// Linear interpolation is enough for a signal compared at a quarter of its rate.
std::vector<int16_t> Resampled(const std::vector<int16_t>& samples, int from, int to) {
    if (from == to || samples.empty()) return samples;
    const size_t count = static_cast<size_t>(static_cast<double>(samples.size()) * to / from);
    std::vector<int16_t> out(count);
    for (size_t i = 0; i < count; ++i) {
        const double at = static_cast<double>(i) * from / to;
        const size_t k = std::min(static_cast<size_t>(at), samples.size() - 1);
        const double frac = at - static_cast<double>(k);
        const double next = k + 1 < samples.size() ? samples[k + 1] : samples[k];
        out[i] = static_cast<int16_t>(std::lround(samples[k] * (1 - frac) + next * frac));
    }
    return out;
}

struct Match {
    std::string name;
    double score = -1, runnerUp = -1;
};

// The best reference for the burst's samples [from, to). The decimation
// loses a word's high sounds unless burst and reference are cut in step:
// the likeliest references are compared again at the burst's other three
// phases, and keep their best.
Match Best(const std::vector<int16_t>& samples, size_t from, size_t to,
           const std::vector<Reference>& references) {
    const std::vector<float> heard = Decimated(samples, from, to);
    std::vector<std::pair<double, size_t>> scores;
    for (size_t r = 0; r < references.size(); ++r)
        scores.emplace_back(PeakCorrelation(heard, references[r].samples), r);
    std::sort(scores.rbegin(), scores.rend());
    for (size_t k = 0; k < std::min<size_t>(4, scores.size()); ++k)
        for (size_t phase = 1; phase < 4 && from + phase < to; ++phase)
            scores[k].first = std::max(
                scores[k].first,
                PeakCorrelation(Decimated(samples, from + phase, to), references[scores[k].second].samples));
    std::sort(scores.rbegin(), scores.rend());
    Match match;
    if (scores.empty()) return match;
    match.score = scores[0].first;
    match.name = references[scores[0].second].name;
    if (scores.size() > 1) match.runnerUp = scores[1].first;
    return match;
}

// Every reference at rate (resampled when live allows it); false when one cannot be used.
bool ReadReferences(int argc, char** argv, int first, int rate, bool resample,
                    std::vector<Reference>& references) {
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t equals = arg.find('=');
        int refRate = 0;
        std::vector<int16_t> samples = qrv::ReadWavChannel(arg.substr(equals + 1), 0, refRate);
        if (refRate != rate && !resample) {
            std::fprintf(stderr, "%s: %d Hz, the capture has %d Hz\n", arg.c_str(), refRate, rate);
            return false;
        }
        samples = Resampled(samples, refRate, rate);
        references.push_back({arg.substr(0, equals), Decimated(samples, 0, samples.size())});
    }
    return true;
}

std::string JsText(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

void WriteHeard(const std::string& out, const std::vector<std::string>& items,
                const std::vector<std::string>& lines) {
    std::string script = "window.heard = [";
    for (size_t i = 0; i < items.size(); ++i) script += (i ? "," : "") + items[i];
    script += "];\n";
    std::ofstream(out + ".part") << script;
    std::ofstream tsv(out + ".tsv.part");
    for (const std::string& l : lines) tsv << l << "\n";
    tsv.close();
    std::rename((out + ".tsv.part").c_str(), (out + ".tsv").c_str());
    std::rename((out + ".part").c_str(), out.c_str());
}

// Bursts as they end: 10 ms frames above an RMS of 300 (the null sink is
// silent between words), with the 100 ms before the first; a word ends
// after 250 ms under it.
int Live(int rate, const std::string& out, const std::vector<Reference>& references) {
    const size_t frame = static_cast<size_t>(rate / 100), before = frame * 10;
    std::vector<int16_t> burst, recent;
    std::vector<std::string> lines, items;
    size_t quiet = 0, position = 0, start = 0;
    bool open = false;
    std::vector<int16_t> block(frame);
    WriteHeard(out, items, lines);
    for (;;) {
        size_t filled = 0;
        while (filled < frame) {
            const ssize_t n =
                ::read(0, reinterpret_cast<char*>(block.data()) + filled * 2, (frame - filled) * 2);
            if (n <= 0) return 0;
            filled += static_cast<size_t>(n) / 2;  // a lone odd byte is not expected from a 16-bit stream
        }
        double energy = 0;
        for (int16_t v : block) energy += double(v) * v;
        const bool loud = std::sqrt(energy / frame) >= 300;
        position += frame;
        if (loud) {
            if (!open) {
                start = position - frame - recent.size();
                burst = recent;
            }
            open = true;
            quiet = 0;
        }
        if (!open) {
            recent.insert(recent.end(), block.begin(), block.end());
            if (recent.size() > before)
                recent.erase(recent.begin(), recent.end() - static_cast<ptrdiff_t>(before));
            continue;
        }
        burst.insert(burst.end(), block.begin(), block.end());
        if (loud || ++quiet <= 25) continue;
        open = false;
        if (burst.size() >= frame * 8) {
            const Match match = Best(burst, 0, burst.size(), references);
            char line[512];
            std::snprintf(line, sizeof line, "%zu\t%s\t%.3f\t%.3f", start * 1000 / rate, match.name.c_str(),
                          match.score, match.runnerUp);
            lines.push_back(line);
            std::snprintf(line, sizeof line, "{name:%s,score:%.3f,next:%.3f}", JsText(match.name).c_str(),
                          match.score, match.runnerUp);
            items.push_back(line);
            WriteHeard(out, items, lines);
        }
        burst.clear();
        recent.clear();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 5 && std::string(argv[1]) == "--live") {
        const int rate = std::atoi(argv[2]);
        std::vector<Reference> references;
        if (rate <= 0 || !ReadReferences(argc, argv, 4, rate, true, references)) return 2;
        return Live(rate, argv[3], references);
    }
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: qrv-sound-match CAPTURE.wav NAME=REFERENCE.wav ...\n"
                     "       qrv-sound-match --live RATE HEARD.js NAME=REFERENCE.wav ...\n");
        return 2;
    }
    int rate = 0;
    const std::vector<int16_t> capture = qrv::ReadWavChannel(argv[1], 0, rate);
    std::vector<Reference> references;
    if (!ReadReferences(argc, argv, 2, rate, false, references)) return 2;
    const size_t pad = rate / 20;
    for (const Burst& burst : Bursts(capture, rate)) {
        const Match match = Best(capture, burst.from > pad ? burst.from - pad : 0,
                                 std::min(capture.size(), burst.to + pad), references);
        std::printf("%zu\t%s\t%.3f\t%.3f\n", burst.from * 1000 / rate, match.name.c_str(), match.score,
                    match.runnerUp);
    }
    return 0;
}
