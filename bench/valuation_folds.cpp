// The scoring library judged on speakers it was never tuned on, beside the
// standard method (standard_vowels.h) in the same run.
//
// Speakers: real people of Debian's packages (real_voices.h), the
// synthesizer families (espeak-ng, flite, festival), women's and children's
// voices made from men's recordings (formants and pitch scaled together by
// 1.15 and 1.3, the length kept), readers of other languages (espeak-ng's
// German, Spanish, Polish and Italian voices reading English spelling), and
// every real learner's words again in pink noise 20 dB below the speech.
// A trial values a learner's word and a near-minimal other word of his
// (the same count of vowels, another vowel, the fewest other phones
// changed) against a model's recording of the first; its AUC is the chance
// that the right word scores above the other one.
//
// Folds: each real person and each synthesizer family is left out in turn
// (a scaled voice belongs to the person it was made from, a reader of
// another language to espeak-ng). Whatever is chosen (the weight of a
// combination, the mark curve) is chosen on the trials in which neither
// speaker belongs to the fold, and read on those whose learner does. Every
// fold is reported, ours and the standard method's, with the learner's
// speaker readings (statistics of words of his that no trial uses) and
// without them.
//
// Candidates beside the shipped marks: the library's formant distance
// alone, a goodness of pronunciation from pocketsphinx's acoustic model
// (valuation/phone_align.h: the learner's recording aligned to the model
// word's phones, the vowel's score against the best phone's), and each
// combined with the other.
//
// Usage: bench_valuation_folds [FOLDER]   (FOLDER holds Valuation/)
// QRV_FOLDS_TRIALS=FILE writes every trial as tab-separated values. The
// clock runs from the start (decoding and synthesis included) to the tables.
#include "eval_voices.h"
#include "real_voices.h"
#include "standard_vowels.h"

#include "platform/paths.h"
#include "valuation/phone_align.h"
#include "workbench/valuation_client.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace qrv::bench;
using qrv::valuation::PhoneAligner;

namespace {

// Words the synthetic voices say beside the real speakers' words: the
// evaluation's held-out pairs and the calibration page's words.
const std::vector<const char*> kSyntheticWords = {
    "heel", "hill", "deep",  "dip",   "leave", "live", "cheap", "chip", "ten",  "tan",
    "said", "sad",  "met",   "mat",   "luck",  "lack", "fun",   "fan",  "cub",  "cab",
    "cod",  "card", "spot",  "sport", "top",   "tap",  "suit",  "soot", "wood", "wooed",
    "firm", "farm", "shirt", "short", "wait",  "wet",  "road",  "rod",  "bite", "bait"};
const std::vector<const char*> kCalibrationWords = {"seed", "big",  "red",  "black", "park", "dog",
                                                    "ball", "book", "food", "bus",   "girl"};

struct SynthVoice {
    Voice voice;
    bool female, model, learner;
    const char* group;
};
const std::vector<SynthVoice> kSynth = {
    {{"espeak en", Family::Espeak, "en", Accent::British, "en"}, false, true, false, "espeak-ng"},
    {{"espeak en-us", Family::Espeak, "en-us", Accent::American, "en-us"}, false, true, false, "espeak-ng"},
    {{"espeak en-us+f3", Family::Espeak, "en-us+f3", Accent::American, "en-us+f3"},
     true,
     true,
     false,
     "espeak-ng"},
    {{"espeak en+f2", Family::Espeak, "en+f2", Accent::British, "en+f2"}, true, false, true, "espeak-ng"},
    {{"espeak en-us+klatt3", Family::Espeak, "en-us+klatt3", Accent::American, "klatt3"},
     false,
     false,
     true,
     "espeak-ng"},
    {{"espeak en-us+f5", Family::Espeak, "en-us+f5", Accent::American, "en-us+f5"},
     true,
     false,
     true,
     "espeak-ng"},
    {{"flite slt", Family::Flite, "slt", Accent::American, "slt"}, true, true, true, "flite"},
    {{"flite rms", Family::Flite, "rms", Accent::American, "rms"}, false, false, true, "flite"},
    {{"flite kal16", Family::Flite, "kal16", Accent::American, "kal"}, false, false, true, "flite"},
    {{"festival ked", Family::Festival, "voice_ked_diphone", Accent::American, "ked"},
     false,
     true,
     true,
     "festival"},
    {{"festival slt-hts", Family::Festival, "voice_cmu_us_slt_arctic_hts", Accent::American, "slt"},
     true,
     false,
     true,
     "festival"},
    // Readers of other languages: their letter rules read the English spelling.
    {{"espeak de reading", Family::Espeak, "de", Accent::American, "de"}, false, false, true, "accented"},
    {{"espeak es reading", Family::Espeak, "es", Accent::American, "es"}, false, false, true, "accented"},
    {{"espeak pl reading", Family::Espeak, "pl", Accent::American, "pl"}, false, false, true, "accented"},
    {{"espeak it reading", Family::Espeak, "it", Accent::American, "it"}, false, false, true, "accented"},
};

struct Speaker {
    std::string name, group, fold, person;
    Accent accent = Accent::American;
    bool model = false, learner = false, female = false;
    std::map<std::string, Utterance> words;
    std::set<std::string> calibration;  // words kept for his speaker readings, in no trial
};

// Formants and pitch scaled by factor, the length kept (a woman's or a
// child's voice from a man's): sox speed, then tempo back.
Utterance Scaled(const Utterance& u, double factor, const std::string& file) {
    WriteWave(file + ".in.wav", u.samples, u.rate);
    Utterance out;
    if (!RunQuietly({"sox", "-R", file + ".in.wav", "-b", "16", file, "speed", std::to_string(factor),
                     "tempo", std::to_string(1 / factor), "rate", std::to_string(u.rate)}))
        return out;
    out.samples = ReadWave(file, out.rate);
    out.vowels = u.vowels;
    out.segments = u.segments;
    return out;
}

// Pink noise (Paul Kellet's filter over white noise, one seed) 20 dB below
// the speech's loud half.
Utterance Noisy(const Utterance& u, unsigned seed) {
    Utterance out = u;
    std::vector<double> power;
    for (size_t i = 0; i + 256 <= u.samples.size(); i += 256) {
        double e = 0;
        for (size_t k = i; k < i + 256; ++k) e += u.samples[k] * u.samples[k];
        power.push_back(e / 256);
    }
    std::sort(power.begin(), power.end());
    double speech = 0;
    for (size_t i = power.size() / 2; i < power.size(); ++i) speech += power[i];
    speech /= std::max<size_t>(1, power.size() - power.size() / 2);
    std::mt19937 random(seed);
    std::normal_distribution<double> white(0, 1);
    std::vector<double> noise(u.samples.size());
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0, energy = 0;
    for (double& n : noise) {
        const double w = white(random);
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        n = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
        b6 = w * 0.115926;
        energy += n * n;
    }
    const double gain = std::sqrt(speech / 100 / std::max(1e-12, energy / std::max<size_t>(1, noise.size())));
    for (size_t i = 0; i < out.samples.size(); ++i) out.samples[i] += gain * noise[i];
    return out;
}

double Auc(const std::vector<double>& a, const std::vector<double>& b) {
    double wins = 0;
    for (double s : a)
        for (double o : b) wins += s > o ? 1 : s == o ? 0.5 : 0;
    return a.empty() || b.empty() ? 0 : wins / (static_cast<double>(a.size()) * b.size());
}
double Mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return v.empty() ? 0 : sum / v.size();
}

// A speaker's statistics for the library from his words (their own marks).
TSpeakerStats SpeakerOf(const qrv::ValuationEntries& library, const std::vector<const Utterance*>& said) {
    TSpeakerStats stats{};
    if (!library.SpeakerStatistics || said.empty()) return stats;
    std::vector<std::vector<double>> samples(said.size());
    std::vector<::TWave> waves(said.size());
    std::vector<std::vector<VowelTag>> segments(said.size());
    std::vector<std::vector<std::string>> labels(said.size());
    std::vector<std::vector<const char*>> texts(said.size());
    std::vector<TSpeakerRecording> recordings;
    for (size_t i = 0; i < said.size(); ++i) {
        samples[i] = said[i]->samples;
        waves[i] = qrv::WaveView(samples[i], said[i]->rate);
        segments[i] = qrv::SegmentsFromText(said[i]->segments, labels[i]);
        for (const std::string& l : labels[i]) texts[i].push_back(l.c_str());
        TSpeakerRecording r{};
        r.Wave = &waves[i];
        r.Segments = segments[i].data();
        r.Labels = texts[i].data();
        r.SegmentCount = static_cast<int32_t>(segments[i].size());
        recordings.push_back(r);
    }
    library.SpeakerStatistics(recordings.data(), static_cast<int32_t>(recordings.size()), &stats);
    return stats;
}

double CeilingOf(bool female) {
    return female ? 5500 : 5000;
}

std::vector<FormantPoint> StandardVowels(const Utterance& u, double ceiling) {
    std::vector<FormantPoint> points;
    for (const VowelMark& v : u.vowels)
        points.push_back(MeasureFormants(u.samples, u.rate, (v.startMs + v.endMs) / 2, ceiling));
    return points;
}

// The standard method without a learner's readings: the vowel spaces of
// adult men's and women's voices (American English, twelve vowels).
LobanovStats PopulationStats(bool female) {
    LobanovStats s;
    s.mean[0] = female ? 615 : 523;
    s.mean[1] = female ? 1761 : 1511;
    s.spread[0] = female ? 157 : 125;
    s.spread[1] = female ? 600 : 485;
    s.count = 12;
    return s;
}

double StandardTrial(const std::vector<FormantPoint>& model, const LobanovStats& ms,
                     const std::vector<FormantPoint>& learner, const LobanovStats& ls) {
    const size_t n = std::min(model.size(), learner.size());
    if (n == 0) return -100;
    double sum = 0;
    for (size_t i = 0; i < n; ++i) sum += StandardScore(model[i], ms, learner[i], ls);
    return sum / static_cast<double>(n);
}

// The other word of a trial: of the learner's words, one with as many
// vowels as the word, another vowel among them, the fewest other phones
// changed.
std::string OtherWord(const PhoneAligner& aligner, const std::string& word,
                      const std::vector<std::string>& choices) {
    const std::vector<std::string> target = aligner.Pronounce(word);
    auto vowels = [](const std::vector<std::string>& p) {
        std::vector<std::string> v;
        for (const auto& x : p)
            if (PhoneAligner::IsVowel(x)) v.push_back(x);
        return v;
    };
    const std::vector<std::string> tv = vowels(target);
    std::string best;
    int bestCost = 1 << 20;
    for (const std::string& c : choices) {
        if (c == word) continue;
        const std::vector<std::string> p = aligner.Pronounce(c);
        const std::vector<std::string> cv = vowels(p);
        if (cv.size() != tv.size() || cv == tv) continue;
        // Edit distance over the phones.
        std::vector<std::vector<int>> d(target.size() + 1, std::vector<int>(p.size() + 1));
        for (size_t i = 0; i <= target.size(); ++i) d[i][0] = static_cast<int>(i);
        for (size_t j = 0; j <= p.size(); ++j) d[0][j] = static_cast<int>(j);
        for (size_t i = 1; i <= target.size(); ++i)
            for (size_t j = 1; j <= p.size(); ++j)
                d[i][j] = std::min(
                    {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (target[i - 1] != p[j - 1])});
        const int cost = d[target.size()][p.size()];
        if (cost < bestCost) {
            bestCost = cost;
            best = c;
        }
    }
    return best;
}

constexpr double kNone = -1e9;  // no goodness: the aligner found no path

struct Trial {
    int learner = 0, model = 0, noise = 0;
    char word[24] = {}, other[24] = {};
    int mark[2][2] = {};                // [with readings][same, other]
    double distance[2][2] = {};         // the library's distance, mean over the valued vowels
    double formants[2][2] = {};         // its formant distance alone (z)
    double libraryGoodness[2][2] = {};  // its acoustic model's goodness, mean over the vowels (1: none)
    double standard[2][2] = {};         // the standard method's score
    double goodness[2] = {};            // pocketsphinx's, same and other; kNone: not found
};

void Copy(const std::string& text, char (&out)[24]) {
    std::snprintf(out, sizeof out, "%s", text.c_str());
}

// The mean of an Own value over the vowels that were valued.
double MeanOwn(const qrv::ValuationResult& r, int index) {
    double sum = 0;
    int n = 0;
    for (const VowelTag& t : r.tags)
        if (t.Mark >= 0 && t.Own[index] >= 0) {
            sum += t.Own[index];
            ++n;
        }
    return n ? sum / n : 99;
}

// The acoustic model's goodness of the valued vowels, 1 when it has none.
double MeanGoodness(const qrv::ValuationResult& r) {
    double sum = 0;
    int n = 0;
    for (const VowelTag& t : r.tags)
        if (t.Mark >= 0 && t.Own[20] <= 0) {
            sum += t.Own[20];
            ++n;
        }
    return n ? sum / n : 1;
}

// A measure's score of a trial (larger: the right word), per side.
struct Candidate {
    const char* name;
    double (*score)(const Trial&, int readings, int side, double weight);
    bool weighted;
};
double Shipped(const Trial& t, int r, int s, double) {
    return std::max(0, t.mark[r][s]);
}
double Standard(const Trial& t, int r, int s, double) {
    return t.standard[r][s];
}
double Formants(const Trial& t, int r, int s, double) {
    return -t.formants[r][s];
}
double Goodness(const Trial& t, int, int s, double) {
    return t.goodness[s] <= kNone ? -1000 : t.goodness[s];
}
double FormantsGoodness(const Trial& t, int r, int s, double w) {
    return -t.formants[r][s] + w * (t.goodness[s] <= kNone ? -30 : t.goodness[s]);
}
double StandardGoodness(const Trial& t, int r, int s, double w) {
    return t.standard[r][s] + w * (t.goodness[s] <= kNone ? -30 : t.goodness[s]);
}
// The library's own acoustic-model goodness (against the model's own) with
// its formant distance: what its mark is made of.
double FormantsLibraryGoodness(const Trial& t, int r, int s, double w) {
    const double g = t.libraryGoodness[r][s] <= 0 ? t.libraryGoodness[r][s] : 0;
    return -(t.formants[r][s] - w * g);
}
const Candidate kCandidates[] = {
    {"shipped mark", Shipped, false},
    {"standard", Standard, false},
    {"library formants", Formants, false},
    {"pocketsphinx GOP", Goodness, false},
    {"formants + GOP", FormantsGoodness, true},
    {"standard + GOP", StandardGoodness, true},
    {"library f. + its GOP", FormantsLibraryGoodness, true},
};
const double kWeights[] = {0, 0.002, 0.005, 0.01, 0.02, 0.03, 0.05, 0.08, 0.12, 0.2};

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// The mark curve from trials: 8 where the right words' distances have
// their median, 2 where the wrong ones' have theirs (the library's markHigh
// and markLow are where it gives 9 and 1).
struct Curve {
    double high = 0.5, low = 2.2;
    int Mark(double d) const {
        return static_cast<int>(std::lround(std::clamp(9 - 8 * (d - high) / (low - high), 0.0, 10.0)));
    }
};
Curve FitCurve(const std::vector<const Trial*>& trials, int readings) {
    std::vector<double> right, wrong;
    for (const Trial* t : trials) {
        if (t->mark[readings][0] >= 0 && t->distance[readings][0] < 90)
            right.push_back(t->distance[readings][0]);
        if (t->mark[readings][1] >= 0 && t->distance[readings][1] < 90)
            wrong.push_back(t->distance[readings][1]);
    }
    const double r = Median(right), w = Median(wrong);
    Curve c;
    if (w <= r) return c;
    const double perMark = (w - r) / 6;
    c.high = r - perMark;
    c.low = r + 7 * perMark;
    return c;
}

double AucOf(const std::vector<const Trial*>& trials, const Candidate& c, int readings, double w) {
    std::vector<double> a, b;
    for (const Trial* t : trials) {
        a.push_back(c.score(*t, readings, 0, w));
        b.push_back(c.score(*t, readings, 1, w));
    }
    return Auc(a, b);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string folderArg;
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            std::printf(
                "Usage: bench_valuation_folds [FOLDER]\n"
                "Scores real speakers (ktuberling-data, tuxpaint-stamps-default,\n"
                "pocketsphinx-testdata), espeak-ng, flite and festival voices, scaled and\n"
                "accented voices and noise with the scoring library in FOLDER/Valuation\n"
                "(default: beside this program) and the standard method, leaving each\n"
                "speaker or family out in turn. QRV_FOLDS_TRIALS=FILE writes every trial.\n");
            return 0;
        }
        folderArg = a;
    }
    const auto started = std::chrono::steady_clock::now();
    std::string why;
    auto aligner = PhoneAligner::Open(PhoneAligner::InstalledModel(), why);
    if (!aligner) {
        std::printf("valuation_folds: %s (pocketsphinx-en-us)\n", why.c_str());
        return 1;
    }
    std::vector<std::string> folders = {qrv::FolderOfPath(qrv::ProgramFile())};
    if (!folderArg.empty()) folders.insert(folders.begin(), folderArg);
    std::string message;
    if (!qrv::ValuationLibrary::Load(folders, message)) {
        std::printf("valuation_folds: %s\n", message.c_str());
        return 1;
    }
    char pattern[] = "/tmp/qrv-folds-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::string work = pattern;

    // The real speakers.
    std::vector<std::string> missing;
    std::vector<RealSpeaker> real = RealEnglishSpeakers(*aligner, work, missing);
    if (!missing.empty()) {
        std::printf("valuation_folds: not installed:");
        for (const auto& m : missing) std::printf(" %s", m.c_str());
        std::printf(" (scripts/install-deps)\n");
        return 1;
    }
    std::vector<Speaker> speakers;
    std::set<std::string> vocabulary(kSyntheticWords.begin(), kSyntheticWords.end());
    for (RealSpeaker& r : real) {
        Speaker s;
        s.name = r.name;
        s.group = "real";
        s.fold = s.person = r.name;
        s.accent = r.accent;
        s.learner = true;
        s.model = r.words.size() >= 8;
        s.words = std::move(r.words);
        // Every third word of a speaker with many is his speaker reading.
        if (s.words.size() >= 15) {
            size_t i = 0;
            for (const auto& [w, u] : s.words)
                if (i++ % 3 == 2) s.calibration.insert(w);
        }
        for (const auto& [w, u] : s.words)
            if (!s.calibration.count(w)) vocabulary.insert(w);
        speakers.push_back(std::move(s));
    }
    std::vector<std::string> synthWords(vocabulary.begin(), vocabulary.end());
    for (const char* w : kCalibrationWords) synthWords.push_back(w);
    // The synthetic voices say every word.
    for (size_t v = 0; v < kSynth.size(); ++v) {
        const std::string folder = work + "/s" + std::to_string(v);
        RunQuietly({"mkdir", "-p", folder});
        std::vector<Utterance> said = SpeakWords(kSynth[v].voice, synthWords, folder);
        Speaker s;
        s.name = kSynth[v].voice.name;
        s.group = kSynth[v].group;
        s.fold = FamilyName(kSynth[v].voice.family);
        s.person = kSynth[v].voice.speaker;
        s.accent = kSynth[v].voice.accent;
        s.model = kSynth[v].model;
        s.learner = kSynth[v].learner;
        s.female = kSynth[v].female;
        for (size_t i = 0; i < said.size() && i < synthWords.size(); ++i) {
            std::vector<std::string> labels;
            said[i].vowels.clear();
            for (const VowelTag& t : qrv::SegmentsFromText(said[i].segments, labels))
                said[i].vowels.push_back({t.SegStartMs, t.SegEndMs, labels[said[i].vowels.size()]});
            if (!said[i].Empty() && !said[i].vowels.empty()) s.words[synthWords[i]] = std::move(said[i]);
        }
        for (const char* w : kCalibrationWords) s.calibration.insert(w);
        speakers.push_back(std::move(s));
    }
    // Women's and children's voices from men's recordings.
    {
        std::vector<Speaker> scaled;
        for (const Speaker& s : speakers) {
            if (s.female ||
                !(s.name == "ktuberling en" || s.name == "espeak en-us" || s.name == "festival ked"))
                continue;
            for (double factor : {1.15, 1.3}) {
                Speaker c = s;
                c.name = s.name + " x" + std::to_string(factor).substr(0, 4);
                c.group = "scaled (women, children)";
                c.model = false;
                c.learner = true;
                c.female = true;
                int i = 0;
                for (auto& [w, u] : c.words)
                    u = Scaled(
                        s.words.at(w), factor,
                        work + "/x" + std::to_string(scaled.size()) + "_" + std::to_string(i++) + ".wav");
                scaled.push_back(std::move(c));
            }
        }
        for (Speaker& c : scaled) speakers.push_back(std::move(c));
    }
    // Real speakers' pitch decides the standard method's ceiling.
    auto library = qrv::ValuationLibrary::Load(folders, message);
    std::vector<TSpeakerStats> whole(speakers.size()), readings(speakers.size());
    for (size_t i = 0; i < speakers.size(); ++i) {
        std::vector<const Utterance*> all, cal;
        for (const auto& [w, u] : speakers[i].words) {
            all.push_back(&u);
            if (speakers[i].calibration.count(w)) cal.push_back(&u);
        }
        whole[i] = SpeakerOf(*library, all);
        readings[i] = SpeakerOf(*library, cal);
        if (speakers[i].group == "real") speakers[i].female = whole[i].PitchHz > 165;
    }
    std::printf("speakers:\n");
    for (const Speaker& s : speakers)
        std::printf("  %-28s %-26s fold %-18s %3zu words, %2zu read for calibration%s%s, pitch %.0f Hz\n",
                    s.name.c_str(), s.group.c_str(), s.fold.c_str(), s.words.size(), s.calibration.size(),
                    s.model ? ", model" : "", s.learner ? ", learner" : "",
                    whole[static_cast<size_t>(&s - speakers.data())].PitchHz);

    // The trials' plan: learner, model and the words they share.
    struct Unit {
        size_t learner, model;
        int noise;
        std::vector<std::pair<std::string, std::string>> words;
    };
    std::vector<Unit> units;
    for (size_t l = 0; l < speakers.size(); ++l) {
        const Speaker& L = speakers[l];
        if (!L.learner) continue;
        std::vector<std::string> choices;
        for (const auto& [w, u] : L.words)
            if (!L.calibration.count(w)) choices.push_back(w);
        std::map<std::string, std::string> others;
        for (const std::string& w : choices) others[w] = OtherWord(*aligner, w, choices);
        for (size_t m = 0; m < speakers.size(); ++m) {
            const Speaker& M = speakers[m];
            if (!M.model || M.person == L.person || M.accent != L.accent) continue;
            std::vector<std::pair<std::string, std::string>> words;
            for (const std::string& w : choices)
                if (M.words.count(w) && !others[w].empty()) words.push_back({w, others[w]});
            // At most 16 words of a pairing, spread over the list.
            if (words.size() > 16) {
                std::vector<std::pair<std::string, std::string>> spread;
                for (size_t k = 0; k < 16; ++k) spread.push_back(words[k * words.size() / 16]);
                words = spread;
            }
            if (words.empty()) continue;
            units.push_back({l, m, 0, words});
            if (L.group == "real") units.push_back({l, m, 1, words});
        }
    }
    const int workers = 8;
    std::vector<pid_t> children;
    for (int k = 0; k < workers; ++k) {
        const pid_t pid = fork();
        if (pid < 0) return 1;
        if (pid > 0) {
            children.push_back(pid);
            continue;
        }
        auto lib = qrv::ValuationLibrary::Load(folders, message);
        std::string whyChild;
        auto align = PhoneAligner::Open(PhoneAligner::InstalledModel(), whyChild);
        std::FILE* out = std::fopen((work + "/trials" + std::to_string(k)).c_str(), "w");
        if (!lib || !align || !out) _exit(1);
        std::map<std::string, double> goodnessCache;
        for (size_t n = static_cast<size_t>(k); n < units.size(); n += workers) {
            const Unit& unit = units[n];
            const Speaker& L = speakers[unit.learner];
            const Speaker& M = speakers[unit.model];
            auto heard = [&](const std::string& w) {
                const Utterance& u = L.words.at(w);
                return unit.noise ? Noisy(u, static_cast<unsigned>(std::hash<std::string>()(L.name + w))) : u;
            };
            // The learner's standard statistics from his readings (heard in
            // the unit's condition), or those of voices in general.
            std::vector<FormantPoint> cal;
            for (const std::string& w : L.calibration) {
                const auto p = StandardVowels(heard(w), CeilingOf(L.female));
                cal.insert(cal.end(), p.begin(), p.end());
            }
            const LobanovStats learnerWith = cal.size() >= 4 ? LobanovOf(cal) : PopulationStats(L.female);
            const LobanovStats learnerWithout = PopulationStats(L.female);
            std::vector<FormantPoint> modelAll;
            for (const auto& [w, u] : M.words) {
                const auto p = StandardVowels(u, CeilingOf(M.female));
                modelAll.insert(modelAll.end(), p.begin(), p.end());
            }
            const LobanovStats modelStats = LobanovOf(modelAll);
            // The learner's library statistics from his readings in the condition.
            TSpeakerStats learnerStats = readings[unit.learner];
            if (unit.noise && !L.calibration.empty()) {
                std::vector<Utterance> noisy;
                for (const std::string& w : L.calibration) noisy.push_back(heard(w));
                std::vector<const Utterance*> p;
                for (const Utterance& u : noisy) p.push_back(&u);
                learnerStats = SpeakerOf(*lib, p);
            }
            const bool haveReadings = !L.calibration.empty();
            for (const auto& [word, otherWord] : unit.words) {
                Trial t;
                t.learner = static_cast<int>(unit.learner);
                t.model = static_cast<int>(unit.model);
                t.noise = unit.noise;
                Copy(word, t.word);
                Copy(otherWord, t.other);
                const Utterance& model = M.words.at(word);
                const Utterance same = heard(word), other = heard(otherWord);
                for (int r = 0; r < 2; ++r) {
                    lib->UseSpeakers(&whole[unit.model], r && haveReadings ? &learnerStats : nullptr);
                    for (int s = 0; s < 2; ++s) {
                        const Utterance& u = s ? other : same;
                        const auto result = qrv::ValuateSound(*lib, model.samples, model.rate, u.samples,
                                                              u.rate, model.segments, word);
                        t.mark[r][s] = result.common;
                        t.distance[r][s] = MeanOwn(result, 6);
                        t.formants[r][s] = MeanOwn(result, 3);
                        t.libraryGoodness[r][s] = MeanGoodness(result);
                        // The standard method: the learner's vowels where the
                        // aligner puts the model word's phones in his recording.
                        Utterance located = u;
                        located.vowels = AlignedVowels(*align, u, word);
                        if (located.vowels.size() != model.vowels.size()) located.vowels = u.vowels;
                        t.standard[r][s] = StandardTrial(
                            StandardVowels(model, CeilingOf(M.female)), modelStats,
                            StandardVowels(located, CeilingOf(L.female)), r ? learnerWith : learnerWithout);
                    }
                }
                for (int s = 0; s < 2; ++s) {
                    const std::string key =
                        L.name + "|" + (s ? otherWord : word) + "|" + word + "|" + std::to_string(unit.noise);
                    auto cached = goodnessCache.find(key);
                    if (cached == goodnessCache.end() && std::getenv("QRV_FOLDS_NO_GOP"))
                        cached = goodnessCache.emplace(key, kNone).first;
                    if (cached == goodnessCache.end()) {
                        const Utterance& u = s ? other : same;
                        const auto samples = qrv::valuation::ToDecoderRate(
                            u.samples.data(), static_cast<long>(u.samples.size()), u.rate);
                        const std::vector<std::string> phones = align->Pronounce(word);
                        double sum = 0;
                        int n = 0;
                        for (size_t i = 0; i < phones.size(); ++i) {
                            if (!PhoneAligner::IsVowel(phones[i])) continue;
                            const auto g = qrv::valuation::VowelGoodness(*align, samples, phones, i);
                            if (!g.found) continue;
                            sum += g.perFrame;
                            ++n;
                        }
                        cached = goodnessCache.emplace(key, n ? sum / n : kNone).first;
                    }
                    t.goodness[s] = cached->second;
                }
                std::fwrite(&t, sizeof t, 1, out);
            }
        }
        std::fclose(out);
        _exit(0);
    }
    bool failed = false;
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        failed |= !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    }
    if (failed) {
        std::printf("valuation_folds: a worker failed\n");
        return 1;
    }
    std::vector<Trial> trials;
    for (int k = 0; k < workers; ++k) {
        std::FILE* in = std::fopen((work + "/trials" + std::to_string(k)).c_str(), "r");
        if (!in) continue;
        for (Trial t; std::fread(&t, sizeof t, 1, in) == 1;) trials.push_back(t);
        std::fclose(in);
    }
    RunQuietly({"rm", "-rf", work});
    if (const char* path = std::getenv("QRV_FOLDS_TRIALS")) {
        std::ofstream out(path);
        out << "learner\tlearner_group\tlearner_fold\tmodel\tmodel_fold\tnoise\tword\tother";
        for (const char* r : {"prior", "with"})
            for (const char* s : {"same", "other"})
                out << "\tmark_" << r << "_" << s << "\tdistance_" << r << "_" << s << "\tformants_" << r
                    << "_" << s << "\tstandard_" << r << "_" << s;
        out << "\tgop_same\tgop_other\tlibgop_prior_same\tlibgop_prior_other\tlibgop_with_same\tlibgop_with_"
               "other\n";
        for (const Trial& t : trials) {
            const Speaker& L = speakers[static_cast<size_t>(t.learner)];
            const Speaker& M = speakers[static_cast<size_t>(t.model)];
            out << L.name << "\t" << L.group << "\t" << L.fold << "\t" << M.name << "\t" << M.fold << "\t"
                << t.noise << "\t" << t.word << "\t" << t.other;
            for (int r = 0; r < 2; ++r)
                for (int s = 0; s < 2; ++s)
                    out << "\t" << t.mark[r][s] << "\t" << t.distance[r][s] << "\t" << t.formants[r][s]
                        << "\t" << t.standard[r][s];
            out << "\t" << t.goodness[0] << "\t" << t.goodness[1];
            for (int r = 0; r < 2; ++r)
                for (int s = 0; s < 2; ++s) out << "\t" << t.libraryGoodness[r][s];
            out << "\n";
        }
    }

    // Folds: every real person and every family.
    std::vector<std::string> folds;
    for (const Speaker& s : speakers)
        if (std::find(folds.begin(), folds.end(), s.fold) == folds.end()) folds.push_back(s.fold);
    auto inFold = [&](const Trial& t, const std::string& f) {
        return speakers[static_cast<size_t>(t.learner)].fold == f;
    };
    auto touches = [&](const Trial& t, const std::string& f) {
        return inFold(t, f) || speakers[static_cast<size_t>(t.model)].fold == f;
    };
    // Per fold, each candidate's held-out AUC (its weight chosen without the fold).
    std::printf(
        "\nEvery fold: AUC on the trials whose learner is the fold's, the weights of the\n"
        "combinations chosen on the trials without the fold's speakers; prior / with readings.\n");
    std::printf("%-20s %5s", "fold (learner)", "n");
    for (const Candidate& c : kCandidates) std::printf(" %17s", c.name);
    std::printf(" %23s\n", "means prior | with");
    std::map<std::string, std::map<std::string, std::pair<double, double>>>
        held;                                    // fold -> candidate -> prior, with
    std::map<std::string, Curve[2]> foldCurves;  // fitted without the fold: prior, with
    std::vector<const Trial*> pooledHeld;
    for (const std::string& f : folds) {
        std::vector<const Trial*> test, train;
        for (const Trial& t : trials) {
            if (inFold(t, f)) test.push_back(&t);
            if (!touches(t, f)) train.push_back(&t);
        }
        if (test.empty()) continue;
        std::printf("%-20.20s %5zu", f.c_str(), test.size());
        for (const Candidate& c : kCandidates) {
            double result[2] = {0, 0};
            for (int r = 0; r < 2; ++r) {
                double w = 0;
                if (c.weighted) {
                    double best = -1;
                    for (double cw : kWeights)
                        if (const double a = AucOf(train, c, r, cw); a > best) {
                            best = a;
                            w = cw;
                        }
                }
                result[r] = AucOf(test, c, r, w);
            }
            held[f][c.name] = {result[0], result[1]};
            std::printf("      %.3f/%.3f", result[0], result[1]);
        }
        // The marks with the curve fitted without the fold.
        for (int r = 0; r < 2; ++r) {
            const Curve curve = FitCurve(train, r);
            foldCurves[f][r] = curve;
            std::vector<double> same, other;
            for (const Trial* t : test) {
                same.push_back(t->mark[r][0] < 0 ? 0 : curve.Mark(t->distance[r][0]));
                other.push_back(t->mark[r][1] < 0 ? 0 : curve.Mark(t->distance[r][1]));
            }
            std::printf("  %4.1f/%4.1f", Mean(same), Mean(other));
        }
        std::printf("\n");
    }
    {
        std::vector<const Trial*> all;
        for (const Trial& t : trials) all.push_back(&t);
        for (int r = 0; r < 2; ++r) {
            const Curve c = FitCurve(all, r);
            double best = -1, w = 0;
            for (double cw : kWeights)
                if (const double a = AucOf(all, kCandidates[6], r, cw); a > best) {
                    best = a;
                    w = cw;
                }
            std::printf(
                "\nover every trial, %s readings: markHigh %.3f, markLow %.3f; goodness weight %.3f\n",
                r ? "with" : "without", c.high, c.low, w);
        }
    }
    // Per learner group and condition: every trial is held out in its
    // learner's fold, so these pool the folds' held-out trials.
    std::printf(
        "\nPer learner group (each trial read in its learner's fold): AUC prior / with readings,\n"
        "ours (shipped marks) beside the standard method; mark means same / other word\n");
    std::printf("%-34s %5s %13s %13s %13s %13s\n", "group", "n", "ours", "standard", "means prior",
                "means with");
    auto groupRow = [&](const std::string& name, auto pick) {
        std::vector<const Trial*> g;
        for (const Trial& t : trials)
            if (pick(t)) g.push_back(&t);
        if (g.empty()) return;
        // Marks as the curve fitted without the learner's fold gives them.
        std::vector<double> ms[2][2];
        for (const Trial* t : g)
            for (int r = 0; r < 2; ++r)
                for (int s = 0; s < 2; ++s) {
                    const Curve& c = foldCurves[speakers[static_cast<size_t>(t->learner)].fold][r];
                    ms[r][s].push_back(t->mark[r][s] < 0 ? 0 : c.Mark(t->distance[r][s]));
                }
        std::printf("%-34.34s %5zu   %.3f/%.3f   %.3f/%.3f     %4.1f/%4.1f     %4.1f/%4.1f\n", name.c_str(),
                    g.size(), AucOf(g, kCandidates[0], 0, 0), AucOf(g, kCandidates[0], 1, 0),
                    AucOf(g, kCandidates[1], 0, 0), AucOf(g, kCandidates[1], 1, 0), Mean(ms[0][0]),
                    Mean(ms[0][1]), Mean(ms[1][0]), Mean(ms[1][1]));
    };
    auto group = [&](const Trial& t) { return speakers[static_cast<size_t>(t.learner)].group; };
    auto realModel = [&](const Trial& t) { return speakers[static_cast<size_t>(t.model)].group == "real"; };
    groupRow("real -> real (clean)",
             [&](const Trial& t) { return group(t) == "real" && realModel(t) && !t.noise; });
    groupRow("synthetic -> real (clean)",
             [&](const Trial& t) { return group(t) == "real" && !realModel(t) && !t.noise; });
    groupRow("real -> synthetic", [&](const Trial& t) { return group(t) != "real" && realModel(t); });
    for (const char* g : {"espeak-ng", "flite", "festival", "scaled (women, children)", "accented"})
        groupRow(std::string(g) + " learners", [&](const Trial& t) { return group(t) == g; });
    groupRow("real learners, pink noise 20 dB", [&](const Trial& t) { return t.noise == 1; });
    groupRow("real learners, clean", [&](const Trial& t) { return group(t) == "real" && !t.noise; });
    groupRow("all", [](const Trial&) { return true; });
    std::printf("\nPer real learner (clean): ours prior/with, standard prior/with\n");
    for (const Speaker& s : speakers)
        if (s.group == "real")
            groupRow(s.name, [&](const Trial& t) {
                return speakers[static_cast<size_t>(t.learner)].name == s.name && !t.noise;
            });
    std::printf(
        "\ntargets: real -> real AUC >= 0.90 with right-word mean >= 7, other <= 4, prior and with\n"
        "readings; every group ahead of the standard method; readings never lowering a group.\n");
    std::printf("time: %.0f s with %d worker processes\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), workers);
    return 0;
}
