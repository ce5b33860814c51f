// Rate against quality: SF6 over a grid of its coding parameters and Opus at
// 12, 16, 24 and 32 kbit/s, on the same voices, each point with its bit rate,
// segmental SNR, log-spectral distance and mel LSD. Prints the table, SF6's
// best curve (mel LSD against rate), the presets of `sf6 encode --bitrate`
// on the same voices, and draws the plot as SVG.
//
//   bench_sf6_rate_quality [--full] [--svg FILE] [--threads N] [--voices N]
//
// The rate of a file is its whole size (headers included) over the duration.
#include "speech_measures.h"

#include "audio/sample_source.h"
#include "codec/sf6_file.h"
#include "codec/sf6_presets.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using qrv::bench::SpeechQuality;

namespace {

struct Voice {
    std::string name, path;
    std::vector<int16_t> samples;
    int rate = 0;
};

struct Point {
    std::string codec, label;
    TSF6Params params{};
    double kbps = 0;
    SpeechQuality q;
};

constexpr const char* kText =
    "Please call Stella. Ask her to bring these things with her from the store: six spoons of fresh "
    "snow peas, five thick slabs of blue cheese, and maybe a snack for her brother Bob. We also need "
    "a small plastic snake and a big toy frog for the kids. She can scoop these things into three red "
    "bags, and we will go meet her Wednesday at the train station.";

// What the tools coded with before the presets, for the before/after line.
TSF6Params OldDefault() {
    TSF6Params p{};
    p.FrameLength = 512;
    p.Overlap = 12.5;
    p.LevelBits = 4;
    p.PhaseBits = 4;
    p.MaxPhases = 60;
    p.LevelRange = 60;
    p.RelativeRange = 60;
    p.MaxBins = 60;
    p.UpperCutoff = 8000;
    return p;
}

bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Men's and women's voices, several accents; flite's voices too when it is
// installed (another synthesiser, resampled to the course rate).
std::vector<Voice> MakeVoices(const fs::path& folder) {
    std::vector<Voice> voices;
    const char* espeak[] = {"en-gb", "en-us", "en-gb-scotland", "en-029", "en+f3", "en-us+f2", "en-gb-x-rp+f4"};
    for (const char* name : espeak) {
        Voice v{std::string("espeak-ng ") + name, (folder / (std::string(name) + ".wav")).string(), {}, 0};
        if (Run("espeak-ng -v " + std::string(name) + " -w " + Quote(v.path) + " " + Quote(kText)))
            voices.push_back(v);
    }
    for (const char* name : {"slt", "rms"}) {
        fs::path raw = folder / (std::string("flite-") + name + "-raw.wav");
        Voice v{std::string("flite ") + name, (folder / (std::string("flite-") + name + ".wav")).string(), {}, 0};
        if (Run("flite -voice " + std::string(name) + " -t " + Quote(kText) + " -o " + Quote(raw.string())) &&
            Run("sox " + Quote(raw.string()) + " -r 22050 -b 16 " + Quote(v.path)))
            voices.push_back(v);
    }
    for (Voice& v : voices) v.samples = qrv::ReadWavChannel(v.path, 0, v.rate);
    return voices;
}

// Mean quality and rate of one way of coding over every voice.
template <typename Code>
Point Evaluate(const std::vector<Voice>& voices, const fs::path& scratch, Code code) {
    Point p;
    double bits = 0, seconds = 0;
    for (const Voice& v : voices) {
        fs::path coded = scratch / "coded", back = scratch / "back.wav";
        if (!code(v, coded, back)) return {};
        int rate = 0;
        std::vector<int16_t> decoded = qrv::ReadWavChannel(back.string(), 0, rate);
        int lag = qrv::bench::BestLag(v.samples, decoded, 64);
        if (lag > 0) decoded.erase(decoded.begin(), decoded.begin() + lag);
        if (lag < 0) decoded.insert(decoded.begin(), static_cast<size_t>(-lag), 0);
        SpeechQuality q = qrv::bench::Measure(v.samples, decoded, v.rate);
        p.q.SegSnr += q.SegSnr / voices.size();
        p.q.Lsd += q.Lsd / voices.size();
        p.q.MelLsd += q.MelLsd / voices.size();
        bits += static_cast<double>(fs::file_size(coded)) * 8;
        seconds += static_cast<double>(v.samples.size()) / v.rate;
    }
    p.kbps = bits / seconds / 1000;
    return p;
}

Point EvaluateSf6(const std::vector<Voice>& voices, const fs::path& scratch, const TSF6Params& params) {
    Point p = Evaluate(voices, scratch, [&](const Voice& v, const fs::path& coded, const fs::path& back) {
        try {
            qrv::EncodeWavFile(params, v.path, coded.string());
            TSF6Params read{};
            qrv::DecodeToWavFile(read, coded.string(), back.string());
            return true;
        } catch (const std::exception&) {
            return false;
        }
    });
    p.codec = "sf6";
    p.params = params;
    return p;
}

Point EvaluateOpus(const std::vector<Voice>& voices, const fs::path& scratch, int kbps) {
    Point p = Evaluate(voices, scratch, [&](const Voice& v, const fs::path& coded, const fs::path& back) {
        return Run("opusenc --quiet --bitrate " + std::to_string(kbps) + " " + Quote(v.path) + " " +
                   Quote(coded.string())) &&
               Run("opusdec --quiet --rate 22050 " + Quote(coded.string()) + " " + Quote(back.string()));
    });
    p.codec = "opus";
    p.label = "opus " + std::to_string(kbps);
    return p;
}

std::string Describe(const TSF6Params& p) {
    char text[160];
    std::snprintf(text, sizeof text, "frame %d ovl %.1f lb %u pb %u ph %d lr %d rr %u bins %u cut %u", p.FrameLength,
                  p.Overlap, p.LevelBits, p.PhaseBits, p.MaxPhases, p.LevelRange, p.RelativeRange, p.MaxBins,
                  p.UpperCutoff);
    return text;
}

// The grid. The quick one (make bench, a few minutes) spans the region where
// the best curve lies; --full (hours) crosses more values of every axis and is
// how that region was found.
std::vector<TSF6Params> Grid(bool full) {
    std::vector<TSF6Params> grid;
    const std::vector<int> frames = full ? std::vector<int>{256, 512, 1024} : std::vector<int>{512};
    const std::vector<double> overlaps = full ? std::vector<double>{0, 6.25, 12.5} : std::vector<double>{6.25, 12.5};
    const std::vector<unsigned> levelBits = full ? std::vector<unsigned>{2, 3, 4} : std::vector<unsigned>{3, 4};
    const std::vector<unsigned> phaseBits = full ? std::vector<unsigned>{1, 2, 3, 4} : std::vector<unsigned>{2, 3};
    const std::vector<unsigned> bins = full ? std::vector<unsigned>{45, 60, 70, 90, 100, 120, 140, 186}
                                            : std::vector<unsigned>{45, 70, 100, 140, 186};
    const std::vector<double> phaseShare = full ? std::vector<double>{0, 0.15, 0.25, 0.5} : std::vector<double>{0.15, 0.33};
    const std::vector<int> ranges = full ? std::vector<int>{60, 70, 75, 90} : std::vector<int>{75};
    const std::vector<unsigned> cutoffs = full ? std::vector<unsigned>{5500, 8000} : std::vector<unsigned>{8000};
    for (int frame : frames)
        for (double overlap : overlaps)
            for (unsigned lb : levelBits)
                for (unsigned pb : phaseBits)
                    for (unsigned b : bins)
                        for (double share : phaseShare)
                            for (int range : ranges)
                                for (unsigned cutoff : cutoffs) {
                                    TSF6Params p = qrv::DefaultParams();
                                    p.FrameLength = frame;
                                    p.Overlap = overlap;
                                    p.LevelBits = lb;
                                    p.PhaseBits = pb;
                                    p.MaxBins = static_cast<unsigned>(b * frame / 512);
                                    p.MaxPhases = static_cast<int>(p.MaxBins * share);
                                    p.LevelRange = range;
                                    p.RelativeRange = static_cast<unsigned>(range);
                                    p.UpperCutoff = cutoff;
                                    grid.push_back(p);
                                }
    return grid;
}

// Points that no other point beats on both rate and mel LSD, by rate.
std::vector<Point> BestCurve(std::vector<Point> points) {
    std::sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.kbps < b.kbps; });
    std::vector<Point> curve;
    for (const Point& p : points)
        if (curve.empty() || p.q.MelLsd < curve.back().q.MelLsd) curve.push_back(p);
    return curve;
}

void WriteSvg(const std::string& path, const std::vector<Point>& sf6, const std::vector<Point>& curve,
              const std::vector<Point>& opus, const std::vector<Point>& presets) {
    const double w = 720, h = 480, left = 60, right = 20, top = 30, bottom = 50;
    double maxRate = 40, maxLsd = 0;
    for (const auto* set : {&sf6, &opus, &presets})
        for (const Point& p : *set) maxLsd = std::max(maxLsd, p.q.MelLsd);
    maxLsd = std::ceil(maxLsd / 2) * 2;
    auto x = [&](double kbps) { return left + kbps / maxRate * (w - left - right); };
    auto y = [&](double lsd) { return top + (1 - lsd / maxLsd) * (h - top - bottom); };
    std::ofstream out(path);
    out << "<svg xmlns='http://www.w3.org/2000/svg' width='" << w << "' height='" << h << "' font-family='sans-serif' font-size='12'>\n"
        << "<rect width='100%' height='100%' fill='white'/>\n"
        << "<text x='" << w / 2 << "' y='18' text-anchor='middle'>Mel log-spectral distance against bit rate (lower is better)</text>\n";
    for (int r = 0; r <= 40; r += 8)
        out << "<line x1='" << x(r) << "' y1='" << top << "' x2='" << x(r) << "' y2='" << h - bottom << "' stroke='#ddd'/>"
            << "<text x='" << x(r) << "' y='" << h - bottom + 16 << "' text-anchor='middle'>" << r << "</text>\n";
    for (int d = 0; d <= maxLsd; d += 2)
        out << "<line x1='" << left << "' y1='" << y(d) << "' x2='" << w - right << "' y2='" << y(d) << "' stroke='#ddd'/>"
            << "<text x='" << left - 6 << "' y='" << y(d) + 4 << "' text-anchor='end'>" << d << "</text>\n";
    out << "<text x='" << w / 2 << "' y='" << h - 10 << "' text-anchor='middle'>kbit/s</text>\n"
        << "<text x='16' y='" << h / 2 << "' transform='rotate(-90 16 " << h / 2 << ")' text-anchor='middle'>mel LSD, dB</text>\n";
    for (const Point& p : sf6)
        if (p.kbps <= maxRate) out << "<circle cx='" << x(p.kbps) << "' cy='" << y(p.q.MelLsd) << "' r='1.5' fill='#9ab'/>\n";
    auto polyline = [&](const std::vector<Point>& points, const char* colour) {
        out << "<polyline fill='none' stroke='" << colour << "' stroke-width='2' points='";
        for (const Point& p : points)
            if (p.kbps <= maxRate) out << x(p.kbps) << "," << y(p.q.MelLsd) << " ";
        out << "'/>\n";
        for (const Point& p : points)
            if (p.kbps <= maxRate) out << "<circle cx='" << x(p.kbps) << "' cy='" << y(p.q.MelLsd) << "' r='3.5' fill='" << colour << "'/>\n";
    };
    polyline(curve, "#1f5fa8");
    polyline(opus, "#c0392b");
    for (const Point& p : presets)
        out << "<rect x='" << x(p.kbps) - 4 << "' y='" << y(p.q.MelLsd) - 4 << "' width='8' height='8' fill='none' stroke='black'/>\n";
    out << "<text x='" << w - 200 << "' y='50' fill='#1f5fa8'>SF6 best curve (dots: grid)</text>\n"
        << "<text x='" << w - 200 << "' y='66' fill='#c0392b'>Opus 12, 16, 24, 32</text>\n"
        << "<text x='" << w - 200 << "' y='82'>squares: --bitrate presets</text>\n</svg>\n";
}

void PrintPoint(const Point& p) {
    std::printf("%-5s %7.2f %8.2f %8.2f %8.2f  %s\n", p.codec.c_str(), p.kbps, p.q.SegSnr, p.q.Lsd, p.q.MelLsd,
                p.codec == "sf6" ? (p.label.empty() ? Describe(p.params) : p.label + "  " + Describe(p.params)).c_str()
                                 : p.label.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    bool full = false;
    std::string svg = "sf6-rate-quality.svg";
    int threads = 4;
    size_t voiceCount = 100;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--full") full = true;
        else if (a == "--svg" && i + 1 < argc) svg = argv[++i];
        else if (a == "--threads" && i + 1 < argc) threads = std::max(1, std::atoi(argv[++i]));
        else if (a == "--voices" && i + 1 < argc) voiceCount = std::max(2, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: bench_sf6_rate_quality [--full] [--svg FILE] [--threads N] [--voices N]\n");
            return a == "--help" ? 0 : 2;
        }
    }
    fs::path folder = fs::temp_directory_path() / ("qrv-rate-quality-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::vector<Voice> voices = MakeVoices(folder);
    // A shorter list for exploring: every other voice, men and women alike.
    for (size_t i = 1; voices.size() > voiceCount && i < voices.size(); ++i) voices.erase(voices.begin() + i);
    if (voices.size() < 2) {
        std::puts("sf6_rate_quality: espeak-ng is needed");
        fs::remove_all(folder);
        return 1;
    }
    double seconds = 0;
    for (const Voice& v : voices) seconds += static_cast<double>(v.samples.size()) / v.rate;
    std::printf("%zu voices, %.1f s of speech:", voices.size(), seconds);
    for (const Voice& v : voices) std::printf(" %s;", v.name.c_str());
    std::printf("\n");

    std::vector<TSF6Params> grid = Grid(full);
    std::vector<Point> sf6(grid.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            fs::path scratch = folder / ("t" + std::to_string(t));
            fs::create_directories(scratch);
            for (size_t i; (i = next++) < grid.size();) sf6[i] = EvaluateSf6(voices, scratch, grid[i]);
        });
    for (auto& w : workers) w.join();
    sf6.erase(std::remove_if(sf6.begin(), sf6.end(), [](const Point& p) { return p.codec.empty(); }), sf6.end());

    fs::path scratch = folder / "t0";
    std::vector<Point> opus;
    for (int kbps : {12, 16, 24, 32}) {
        Point p = EvaluateOpus(voices, scratch, kbps);
        if (!p.codec.empty()) opus.push_back(p);
    }
    Point before = EvaluateSf6(voices, scratch, OldDefault());
    before.label = "before (the old default)";
    std::vector<Point> presets;
    for (double kbps : qrv::PresetBitrates()) {
        Point point = EvaluateSf6(voices, scratch, qrv::ParamsForBitrate(kbps));
        char label[64];
        std::snprintf(label, sizeof label, "preset %g kbit/s (%+.1f %%)", kbps, (point.kbps / kbps - 1) * 100);
        point.label = label;
        presets.push_back(point);
    }
    Point now = EvaluateSf6(voices, scratch, qrv::DefaultParams());
    now.label = "default";

    std::printf("\n%zu SF6 parameter sets (sorted by rate); all figures are means over the voices\n", sf6.size());
    std::printf("%-5s %7s %8s %8s %8s  %s\n", "codec", "kbit/s", "segSNR", "LSD", "melLSD", "parameters");
    std::vector<Point> sorted = sf6;
    std::sort(sorted.begin(), sorted.end(), [](const Point& a, const Point& b) { return a.kbps < b.kbps; });
    for (const Point& p : sorted) PrintPoint(p);
    std::printf("\nSF6 best curve (no set has both a lower rate and a lower mel LSD)\n");
    std::vector<Point> curve = BestCurve(sf6);
    for (const Point& p : curve) PrintPoint(p);
    std::printf("\nOpus\n");
    for (const Point& p : opus) PrintPoint(p);
    std::printf("\nPresets, the default and the old default\n");
    for (const Point& p : presets) PrintPoint(p);
    PrintPoint(now);
    PrintPoint(before);
    WriteSvg(svg, sf6, curve, opus, presets);
    std::printf("\nplot: %s\n", fs::absolute(svg).c_str());
    fs::remove_all(folder);
    return 0;
}
