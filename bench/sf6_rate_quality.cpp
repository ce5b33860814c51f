// Rate against quality: SF6 over a grid of its coding parameters and Opus at
// rates from 8 to 40 kbit/s, on the same voices, each point with its bit
// rate, segmental SNR, log-spectral distance and mel LSD. Prints the table,
// SF6's best curve (mel LSD against rate), the presets of `sf6 encode
// --bitrate` voice by voice with Opus at the same rate, the presets of the
// earlier coder for comparison, and draws the plot as SVG.
//
//   bench_sf6_rate_quality [--full] [--set bench|held|tune] [--choose]
//                          [--svg FILE] [--threads N] [--voices N]
//
// --set: the voices and passage measured. "bench" (the default) is the one
// the figures are reported on; "held" are other voices and another passage,
// never used to choose anything; "tune" are the voices and passage the
// presets were chosen on. --choose prints, for the rates of the presets, the
// best grid point at or below each rate that is better than the one chosen
// below it on every voice: how the presets were chosen (--full --set tune).
//
// The rate of a file is its whole size (headers included) over the duration.
// Timing is not measured here (bench/sf6-vs-opus.sh does).
#include "speech_measures.h"

#include "audio/sample_source.h"
#include "codec/sf6_file.h"
#include "codec/sf6_presets.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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
    qrv::BinChoice choice = qrv::BinChoice::Bands;
    double kbps = 0;
    SpeechQuality q;          // means over the voices
    std::vector<double> mel;  // mel LSD of each voice
};

// Three passages: the one the figures are reported on, one held out, one the
// presets were chosen on.
constexpr const char* kBenchText =
    "Please call Stella. Ask her to bring these things with her from the store: six spoons of fresh "
    "snow peas, five thick slabs of blue cheese, and maybe a snack for her brother Bob. We also need "
    "a small plastic snake and a big toy frog for the kids. She can scoop these things into three red "
    "bags, and we will go meet her Wednesday at the train station.";
constexpr const char* kHeldText =
    "The North Wind and the Sun were disputing which was the stronger, when a traveler came along "
    "wrapped in a warm cloak. They agreed that the one who first succeeded in making the traveler take "
    "his cloak off should be considered stronger than the other. When the sunlight strikes raindrops in "
    "the air, they act as a prism and form a rainbow.";
constexpr const char* kTuneText =
    "A rainbow is a division of white light into many beautiful colors. These take the shape of a long "
    "round arch, with its path high above, and its two ends apparently beyond the horizon. There is, "
    "according to legend, a boiling pot of gold at one end. People look, but no one ever finds it. When "
    "a man looks for something beyond his reach, his friends say he is looking for the pot of gold at "
    "the end of the rainbow.";

struct VoiceSet {
    const char* text;
    std::vector<const char*> espeak, flite, festival;
};

// Men's and women's voices, several accents, three synthesisers; no voice
// and no passage of one set is in another.
const VoiceSet& SetNamed(const std::string& name) {
    static const VoiceSet bench{
        kBenchText,
        {"en-gb", "en-us", "en-gb-scotland", "en-029", "en+f3", "en-us+f2", "en-gb-x-rp+f4"},
        {"slt", "rms"},
        {}};
    static const VoiceSet held{kHeldText,
                               {"en-gb-x-gbclan", "en-us-nyc+f4", "en-gb-x-gbcwmd+m3", "en+f5", "en-us+m7"},
                               {"kal", "awb", "slt"},
                               {"ked_diphone", "cmu_us_slt_arctic_hts"}};
    static const VoiceSet tune{kTuneText,
                               {"en-gb+m2", "en-us+f1", "en-gb-x-rp", "en-us-nyc", "en+f2", "en-029+f4"},
                               {"kal16", "rms"},
                               {"ked_diphone", "cmu_us_slt_arctic_hts"}};
    if (name == "held") return held;
    if (name == "tune") return tune;
    return bench;
}

// What the tools coded with before, for the before/after lines: the loudest
// bins (BinChoice::Loudest) with the presets of then, and the default of the
// tools before there were presets.
struct EarlierPreset {
    double kbps;
    TSF6Params params;
};
const EarlierPreset kEarlierPresets[] = {
    {13, {512, 6.25, 3, 3, 10, 70, 70, 70, 8000}},  {17, {512, 6.25, 3, 3, 15, 75, 75, 100, 8000}},
    {20, {512, 12.5, 3, 3, 16, 75, 75, 110, 8000}}, {24, {512, 12.5, 3, 3, 46, 75, 75, 186, 8000}},
    {32, {512, 12.5, 4, 3, 60, 75, 75, 120, 8000}},
};
const TSF6Params kEarliestDefault{512, 12.5, 4, 4, 60, 60, 60, 60, 8000};

bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// espeak-ng speaks at the course rate, 22,050 Hz mono; the other
// synthesisers are resampled to it by sox.
std::vector<Voice> MakeVoices(const VoiceSet& set, const fs::path& folder) {
    std::vector<Voice> voices;
    const fs::path raw = folder / "raw.wav";
    const std::string text = Quote(set.text);
    for (const char* name : set.espeak) {
        Voice v{std::string("espeak-ng ") + name,
                (folder / (std::string("espeak-") + name + ".wav")).string(),
                {},
                0};
        if (Run("espeak-ng -v " + std::string(name) + " -w " + Quote(v.path) + " " + text))
            voices.push_back(v);
    }
    auto resampled = [&](const std::string& name, const std::string& file, bool made) {
        Voice v{name, (folder / file).string(), {}, 0};
        if (made && Run("sox " + Quote(raw.string()) + " -r 22050 -b 16 -c 1 " + Quote(v.path)))
            voices.push_back(v);
    };
    for (const char* name : set.flite)
        resampled(std::string("flite ") + name, std::string("flite-") + name + ".wav",
                  Run("flite -voice " + std::string(name) + " -t " + text + " -o " + Quote(raw.string())));
    for (const char* name : set.festival)
        resampled(std::string("festival ") + name, std::string("festival-") + name + ".wav",
                  Run("echo " + text + " | text2wave -eval '(voice_" + std::string(name) + ")' -o " +
                      Quote(raw.string())));
    for (Voice& v : voices) v.samples = qrv::ReadWavChannel(v.path, 0, v.rate);
    return voices;
}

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
        p.mel.push_back(q.MelLsd);
        bits += static_cast<double>(fs::file_size(coded)) * 8;
        seconds += static_cast<double>(v.samples.size()) / v.rate;
    }
    p.kbps = bits / seconds / 1000;
    return p;
}

Point EvaluateSf6(const std::vector<Voice>& voices, const fs::path& scratch, const TSF6Params& params,
                  qrv::BinChoice choice = qrv::BinChoice::Bands) {
    Point p = Evaluate(voices, scratch, [&](const Voice& v, const fs::path& coded, const fs::path& back) {
        try {
            qrv::EncodeWavFile(params, v.path, coded.string(), nullptr, choice);
            TSF6Params read{};
            qrv::DecodeToWavFile(read, coded.string(), back.string());
            return true;
        } catch (const std::exception&) {
            return false;
        }
    });
    p.codec = "sf6";
    p.params = params;
    p.choice = choice;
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

// Opus's mel LSD at a rate, linear between the two measured points around it
// (the end segments continued outside them); 0 without two points.
double OpusAt(const std::vector<Point>& opus, double kbps) {
    if (opus.size() < 2) return 0;
    size_t i = 1;
    while (i + 1 < opus.size() && opus[i].kbps < kbps) ++i;
    const Point &a = opus[i - 1], &b = opus[i];
    return a.q.MelLsd + (b.q.MelLsd - a.q.MelLsd) * (kbps - a.kbps) / (b.kbps - a.kbps);
}

std::string Describe(const TSF6Params& p) {
    char text[160];
    std::snprintf(text, sizeof text, "frame %d ovl %.1f lb %u pb %u ph %d lr %d rr %u bins %u cut %u",
                  p.FrameLength, p.Overlap, p.LevelBits, p.PhaseBits, p.MaxPhases, p.LevelRange,
                  p.RelativeRange, p.MaxBins, p.UpperCutoff);
    return text;
}

// The grid. The quick one (make bench, a few minutes) spans the region where
// the best curve lies; --full (about an hour on six cores) crosses more
// values of every axis and is how that region was found.
std::vector<TSF6Params> Grid(bool full) {
    std::vector<TSF6Params> grid;
    using Ints = std::vector<int>;
    using Reals = std::vector<double>;
    const Ints frames = full ? Ints{256, 512, 1024} : Ints{512};
    // Above 37.5 % there are so many frames that decoding is no longer twice
    // as fast as Opus's.
    const Reals overlaps = full ? Reals{6.25, 12.5, 25, 37.5} : Reals{12.5, 25};
    const Ints levelBits = full ? Ints{2, 3, 4, 5} : Ints{4, 5};
    const Ints phaseBits = full ? Ints{2, 3, 4} : Ints{3, 4};
    const Ints bins = full ? Ints{16, 20, 24, 30, 36, 44, 52, 64, 80, 100} : Ints{24, 30, 36, 44};
    const Reals phaseShare = {0.6, 1};
    const Ints ranges = full ? Ints{75, 85, 95} : Ints{85, 95};
    for (int frame : frames)
        for (double overlap : overlaps)
            for (int lb : levelBits)
                for (int pb : phaseBits)
                    for (int b : bins)
                        for (double share : phaseShare)
                            for (int range : ranges) {
                                TSF6Params p{};
                                p.FrameLength = frame;
                                p.Overlap = overlap;
                                p.LevelBits = static_cast<uint32_t>(lb);
                                p.PhaseBits = static_cast<uint32_t>(pb);
                                p.MaxBins = static_cast<uint32_t>(b * frame / 512);
                                p.MaxPhases = static_cast<int>(std::lround(p.MaxBins * share));
                                p.LevelRange = range;
                                p.RelativeRange = static_cast<uint32_t>(range);
                                p.UpperCutoff = 8000;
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

bool BetterOnEveryVoice(const Point& upper, const Point& lower) {
    for (size_t v = 0; v < upper.mel.size() && v < lower.mel.size(); ++v)
        if (!(upper.mel[v] < lower.mel[v])) return false;
    return !upper.mel.empty();
}

// For each rate, ascending: the lowest mean mel LSD among the points coded at
// 90 to 100 % of that rate that beat the point chosen for the rate below on
// every voice. Two phase bits are left out: their three directions come
// within a tenth of a dB of mel LSD but lose 2 to 3 dB of segmental SNR, and
// the earlier presets were judged rough with them by ear. So are overlaps
// above 25 %: they make so many frames that decoding is no longer safely
// twice as fast as Opus's, nor coding five times.
bool Eligible(const TSF6Params& p) {
    return p.PhaseBits >= 3 && p.Overlap <= 25;
}
std::vector<Point> Choose(const std::vector<Point>& points, const std::vector<double>& rates) {
    std::vector<Point> chosen;
    for (double rate : rates) {
        const Point* best = nullptr;
        for (const Point& p : points) {
            if (p.kbps < 0.9 * rate || p.kbps > rate || !Eligible(p.params)) continue;
            if (!chosen.empty() && !BetterOnEveryVoice(p, chosen.back())) continue;
            if (!best || p.q.MelLsd < best->q.MelLsd) best = &p;
        }
        if (!best) {
            std::printf(
                "  %g kbit/s: no point at 90 to 100 %% of the rate beats the one below on every voice\n",
                rate);
            continue;
        }
        chosen.push_back(*best);
        chosen.back().label = "for " + std::to_string(static_cast<int>(rate));
    }
    return chosen;
}

void WriteSvg(const std::string& path, const std::vector<Point>& sf6, const std::vector<Point>& curve,
              const std::vector<Point>& opus, const std::vector<Point>& presets,
              const std::vector<Point>& earlier) {
    const double w = 720, h = 480, left = 60, right = 20, top = 30, bottom = 50;
    double maxRate = 40, maxLsd = 0;
    for (const auto* set : {&curve, &opus, &presets, &earlier})
        for (const Point& p : *set) maxLsd = std::max(maxLsd, p.q.MelLsd);
    maxLsd = std::ceil(maxLsd / 2) * 2;
    auto x = [&](double kbps) { return left + kbps / maxRate * (w - left - right); };
    auto y = [&](double lsd) { return top + (1 - std::min(lsd, maxLsd) / maxLsd) * (h - top - bottom); };
    std::ofstream out(path);
    out << "<svg xmlns='http://www.w3.org/2000/svg' width='" << w << "' height='" << h
        << "' font-family='sans-serif' font-size='12'>\n"
        << "<rect width='100%' height='100%' fill='white'/>\n"
        << "<text x='" << w / 2
        << "' y='18' text-anchor='middle'>Mel log-spectral distance against bit rate (lower is "
           "better)</text>\n";
    for (int r = 0; r <= 40; r += 8)
        out << "<line x1='" << x(r) << "' y1='" << top << "' x2='" << x(r) << "' y2='" << h - bottom
            << "' stroke='#ddd'/>"
            << "<text x='" << x(r) << "' y='" << h - bottom + 16 << "' text-anchor='middle'>" << r
            << "</text>\n";
    for (int d = 0; d <= maxLsd; d += 2)
        out << "<line x1='" << left << "' y1='" << y(d) << "' x2='" << w - right << "' y2='" << y(d)
            << "' stroke='#ddd'/>"
            << "<text x='" << left - 6 << "' y='" << y(d) + 4 << "' text-anchor='end'>" << d << "</text>\n";
    out << "<text x='" << w / 2 << "' y='" << h - 10 << "' text-anchor='middle'>kbit/s</text>\n"
        << "<text x='16' y='" << h / 2 << "' transform='rotate(-90 16 " << h / 2
        << ")' text-anchor='middle'>mel LSD, dB</text>\n";
    for (const Point& p : sf6)
        if (p.kbps <= maxRate && p.q.MelLsd <= maxLsd)
            out << "<circle cx='" << x(p.kbps) << "' cy='" << y(p.q.MelLsd) << "' r='1.5' fill='#9ab'/>\n";
    auto polyline = [&](const std::vector<Point>& points, const char* colour, const char* dash) {
        out << "<polyline fill='none' stroke='" << colour << "' stroke-width='2' stroke-dasharray='" << dash
            << "' points='";
        for (const Point& p : points)
            if (p.kbps <= maxRate) out << x(p.kbps) << "," << y(p.q.MelLsd) << " ";
        out << "'/>\n";
        for (const Point& p : points)
            if (p.kbps <= maxRate)
                out << "<circle cx='" << x(p.kbps) << "' cy='" << y(p.q.MelLsd) << "' r='3.5' fill='"
                    << colour << "'/>\n";
    };
    polyline(curve, "#1f5fa8", "none");
    polyline(opus, "#c0392b", "none");
    polyline(earlier, "#888", "5,4");
    for (const Point& p : presets)
        out << "<rect x='" << x(p.kbps) - 4 << "' y='" << y(p.q.MelLsd) - 4
            << "' width='8' height='8' fill='none' stroke='black'/>\n";
    out << "<text x='" << w - 230 << "' y='50' fill='#1f5fa8'>SF6 best curve (dots: grid)</text>\n"
        << "<text x='" << w - 230 << "' y='66' fill='#c0392b'>Opus 8 ... 40</text>\n"
        << "<text x='" << w - 230 << "' y='82'>squares: --bitrate presets</text>\n"
        << "<text x='" << w - 230
        << "' y='98' fill='#888'>dashed: the earlier coder's presets</text>\n</svg>\n";
}

void PrintPoint(const Point& p) {
    std::printf("%-5s %7.2f %8.2f %8.2f %8.2f  %s\n", p.codec.c_str(), p.kbps, p.q.SegSnr, p.q.Lsd,
                p.q.MelLsd,
                p.codec == "sf6"
                    ? (p.label.empty() ? Describe(p.params) : p.label + "  " + Describe(p.params)).c_str()
                    : p.label.c_str());
}

// The presets voice by voice, Opus at each preset's rate, and whether every
// preset beats the one below it on every voice.
void PrintPresets(const std::vector<Point>& presets, const std::vector<Point>& opus,
                  const std::vector<Voice>& voices) {
    std::printf("\nmel LSD of each voice, dB\n%-28s", "");
    for (size_t v = 0; v < voices.size(); ++v) std::printf(" %6s", ("v" + std::to_string(v + 1)).c_str());
    std::printf("\n");
    for (const Point& p : presets) {
        std::printf("%-28s", p.label.substr(0, 27).c_str());
        for (double m : p.mel) std::printf(" %6.2f", m);
        std::printf("\n");
    }
    for (size_t v = 0; v < voices.size(); ++v) std::printf("  v%zu %s\n", v + 1, voices[v].name.c_str());

    std::printf("\n%-28s %7s %7s %10s %7s\n", "preset", "kbit/s", "melLSD", "Opus there", "ratio");
    for (const Point& p : presets) {
        const double o = OpusAt(opus, p.kbps);
        std::printf("%-28s %7.2f %7.2f %10.2f %7.2f\n", p.label.substr(0, 27).c_str(), p.kbps, p.q.MelLsd, o,
                    o > 0 ? p.q.MelLsd / o : 0.0);
    }
    bool all = true;
    for (size_t i = 1; i < presets.size(); ++i)
        for (size_t v = 0; v < voices.size() && v < presets[i].mel.size(); ++v)
            if (!(presets[i].mel[v] < presets[i - 1].mel[v])) {
                all = false;
                std::printf("  %s is not better than %s on %s (%.2f against %.2f dB)\n",
                            presets[i].label.c_str(), presets[i - 1].label.c_str(), voices[v].name.c_str(),
                            presets[i].mel[v], presets[i - 1].mel[v]);
            }
    std::printf("every preset better than the next lower one on every voice: %s\n", all ? "yes" : "no");
}

}  // namespace

int main(int argc, char** argv) {
    bool full = false, choose = false;
    std::string svg = "sf6-rate-quality.svg", setName = "bench";
    int threads = 4;
    size_t voiceCount = 100;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--full")
            full = true;
        else if (a == "--choose")
            choose = true;
        else if (a == "--svg" && i + 1 < argc)
            svg = argv[++i];
        else if (a == "--threads" && i + 1 < argc)
            threads = std::max(1, std::atoi(argv[++i]));
        else if (a == "--voices" && i + 1 < argc)
            voiceCount = static_cast<size_t>(std::max(2, std::atoi(argv[++i])));
        else if (a == "--set" && i + 1 < argc &&
                 (std::strcmp(argv[i + 1], "bench") == 0 || std::strcmp(argv[i + 1], "held") == 0 ||
                  std::strcmp(argv[i + 1], "tune") == 0))
            setName = argv[++i];
        else {
            std::fprintf(
                stderr,
                "usage: bench_sf6_rate_quality [--full] [--set bench|held|tune] [--choose] [--svg FILE] "
                "[--threads N] [--voices N]\n");
            return a == "--help" ? 0 : 2;
        }
    }
    fs::path folder = fs::temp_directory_path() / ("qrv-rate-quality-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::vector<Voice> voices = MakeVoices(SetNamed(setName), folder);
    // A shorter list for exploring: every other voice, men and women alike.
    for (size_t i = 1; voices.size() > voiceCount && i < voices.size(); ++i)
        voices.erase(voices.begin() + static_cast<std::ptrdiff_t>(i));
    if (voices.size() < 2) {
        std::puts("sf6_rate_quality: espeak-ng and sox are needed");
        fs::remove_all(folder);
        return 1;
    }
    double seconds = 0;
    for (const Voice& v : voices) seconds += static_cast<double>(v.samples.size()) / v.rate;
    std::printf("voice set \"%s\": %zu voices, %.1f s of speech:", setName.c_str(), voices.size(), seconds);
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
    sf6.erase(std::remove_if(sf6.begin(), sf6.end(), [](const Point& p) { return p.codec.empty(); }),
              sf6.end());

    fs::path scratch = folder / "t0";
    std::vector<Point> opus;
    for (int kbps : {8, 10, 12, 14, 16, 20, 24, 28, 32, 40}) {
        Point p = EvaluateOpus(voices, scratch, kbps);
        if (!p.codec.empty()) opus.push_back(p);
    }
    std::sort(opus.begin(), opus.end(), [](const Point& a, const Point& b) { return a.kbps < b.kbps; });
    std::vector<Point> presets;
    for (double kbps : qrv::PresetBitrates()) {
        Point point = EvaluateSf6(voices, scratch, qrv::ParamsForBitrate(kbps));
        char label[64];
        std::snprintf(label, sizeof label, "preset %g kbit/s (%+.1f %%)", kbps,
                      (point.kbps / kbps - 1) * 100);
        point.label = label;
        presets.push_back(point);
    }
    std::vector<Point> earlier;
    for (const EarlierPreset& e : kEarlierPresets) {
        Point point = EvaluateSf6(voices, scratch, e.params, qrv::BinChoice::Loudest);
        point.label = "earlier " + std::to_string(static_cast<int>(e.kbps)) + " (loudest bins)";
        earlier.push_back(point);
    }
    Point earliest = EvaluateSf6(voices, scratch, kEarliestDefault, qrv::BinChoice::Loudest);
    earliest.label = "default before presets (loudest bins)";

    std::printf("\n%zu SF6 parameter sets (sorted by rate); all figures are means over the voices\n",
                sf6.size());
    std::printf("%-5s %7s %8s %8s %8s  %s\n", "codec", "kbit/s", "segSNR", "LSD", "melLSD", "parameters");
    std::vector<Point> sorted = sf6;
    std::sort(sorted.begin(), sorted.end(), [](const Point& a, const Point& b) { return a.kbps < b.kbps; });
    for (const Point& p : sorted) PrintPoint(p);
    std::printf("\nSF6 best curve (no set has both a lower rate and a lower mel LSD)\n");
    std::vector<Point> curve = BestCurve(sf6);
    for (const Point& p : curve) PrintPoint(p);
    std::printf("\nOpus\n");
    for (const Point& p : opus) PrintPoint(p);
    std::printf("\nPresets, and the earlier coder (the loudest bins) with its presets\n");
    for (const Point& p : presets) PrintPoint(p);
    for (const Point& p : earlier) PrintPoint(p);
    PrintPoint(earliest);
    PrintPresets(presets, opus, voices);
    std::printf("\nThe earlier coder's presets on the same voices\n");
    PrintPresets(earlier, opus, voices);
    if (choose) {
        std::printf("\nChosen for the presets' rates (better than the one below on every voice)\n");
        std::vector<Point> chosen = Choose(sf6, qrv::PresetBitrates());
        for (const Point& p : chosen) PrintPoint(p);
        PrintPresets(chosen, opus, voices);
        for (const Point& p : chosen)
            std::printf("    {%s, {%d, %g, %u, %u, %d, %d, %u, %u, %u}},\n", p.label.substr(4).c_str(),
                        p.params.FrameLength, p.params.Overlap, p.params.LevelBits, p.params.PhaseBits,
                        p.params.MaxPhases, p.params.LevelRange, p.params.RelativeRange, p.params.MaxBins,
                        p.params.UpperCutoff);
    }
    WriteSvg(svg, sf6, curve, opus, presets, earlier);
    std::printf("\nplot: %s\n", fs::absolute(svg).c_str());
    fs::remove_all(folder);
    return 0;
}
