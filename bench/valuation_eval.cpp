// How well the scoring library tells a vowel from another, on recordings as
// learners make them, beside the standard method (standard_vowels.h) in the
// same run. Minimal pairs over the English vowel contrasts are spoken by
// model voices of two synthesizer families (espeak-ng's men's and women's
// voices of both accents, a flite and a festival voice as a recorded person
// would be) and by learner voices of three (espeak-ng with its Klatt
// variants, flite, festival); every learner word is also put through
// channel conditions made with sox. A trial values a learner's word and the
// other word of its pair against the model of the first; its AUC is the
// chance that the same word scores above the other one.
//
// Two word sets: the development set, on which the library's settings were
// chosen, and a held-out set that nothing was tuned on; both are reported.
// Each speaker's statistics come as the program has them: the model's from
// every word of its sound base (the set's words and the calibration words),
// the learner's from the calibration page's words, spoken once in the
// trial's condition; "prior" values without the learner's, as before his
// calibration. The standard method has the same words for its statistics
// and takes the vowel's middle where the synthesizer put it.
//
// A pair that a learner voice says alike (the same samples for both words)
// is not a contrast of that voice: such trials are counted and listed, and
// left out of the AUC.
//
// Usage: bench_valuation_eval [--set dev|heldout|both] [FOLDER]
// FOLDER holds Valuation/ (default: beside this program). The clock runs
// from the start (speech synthesis included) to the tables.
// QRV_EVAL_TRIALS=FILE writes every trial as a line of tab-separated values.
#include "eval_voices.h"
#include "standard_vowels.h"

#include "platform/paths.h"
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
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace qrv::bench;

namespace {

using Pairs = std::vector<std::pair<const char*, const char*>>;

const Pairs kDevelopmentPairs = {
    {"ship", "sheep"}, {"sit", "seat"},   {"bit", "beat"},   {"fill", "feel"},  {"lid", "lead"},
    {"full", "fool"},  {"pull", "pool"},  {"look", "luke"},  {"hood", "who'd"}, {"bad", "bed"},
    {"man", "men"},    {"pan", "pen"},    {"sat", "set"},    {"cat", "cut"},    {"hat", "hut"},
    {"cap", "cup"},    {"bag", "bug"},    {"cot", "caught"}, {"not", "nought"}, {"dock", "dork"},
    {"bed", "bid"},    {"pet", "pit"},    {"hot", "hut"},    {"cart", "cut"},   {"heart", "hat"},
    {"bird", "bard"},  {"head", "heard"}, {"pool", "pole"},
};
// Words neither the development set nor the calibration page has.
const Pairs kHeldOutPairs = {
    {"heel", "hill"}, {"deep", "dip"},    {"leave", "live"}, {"cheap", "chip"}, {"ten", "tan"},
    {"said", "sad"},  {"met", "mat"},     {"luck", "lack"},  {"fun", "fan"},    {"cub", "cab"},
    {"cod", "card"},  {"spot", "sport"},  {"top", "tap"},    {"suit", "soot"},  {"wood", "wooed"},
    {"firm", "farm"}, {"shirt", "short"}, {"wait", "wet"},   {"road", "rod"},   {"bite", "bait"},
};
// The calibration page's words, one per vowel (demo course, «Настройка голоса»).
const std::vector<const char*> kCalibrationWords = {"seed", "big",  "red",  "black", "park", "dog",
                                                    "ball", "book", "food", "bus",   "girl"};

struct EvalVoice {
    Voice voice;
    bool female;
    bool model, learner;
};
// The Scottish voices (espeak-ng's en-gb-scotland, flite's awb) are left
// out: they merge full and fool, and their marks would measure the accent.
const std::vector<EvalVoice> kVoices = {
    // models
    {{"espeak en", Family::Espeak, "en", Accent::British, "en"}, false, true, false},
    {{"espeak en+m3", Family::Espeak, "en+m3", Accent::British, "en+m3"}, false, true, false},
    {{"espeak en+f3", Family::Espeak, "en+f3", Accent::British, "en+f3"}, true, true, false},
    {{"espeak en+f4", Family::Espeak, "en+f4", Accent::British, "en+f4"}, true, true, false},
    {{"espeak en-us", Family::Espeak, "en-us", Accent::American, "en-us"}, false, true, false},
    {{"espeak en-us+m3", Family::Espeak, "en-us+m3", Accent::American, "en-us+m3"}, false, true, false},
    {{"espeak en-us+f3", Family::Espeak, "en-us+f3", Accent::American, "en-us+f3"}, true, true, false},
    {{"espeak en-us+f4", Family::Espeak, "en-us+f4", Accent::American, "en-us+f4"}, true, true, false},
    // both
    {{"flite slt (f)", Family::Flite, "slt", Accent::American, "slt"}, true, true, true},
    {{"festival ked", Family::Festival, "ked_diphone", Accent::American, "ked"}, false, true, true},
    // learners
    {{"espeak en+f2", Family::Espeak, "en+f2", Accent::British, "en+f2"}, true, false, true},
    {{"espeak en+m7", Family::Espeak, "en+m7", Accent::British, "en+m7"}, false, false, true},
    {{"espeak en-gb-x-rp", Family::Espeak, "en-gb-x-rp", Accent::British, "rp"}, false, false, true},
    {{"espeak en+klatt", Family::Espeak, "en+klatt", Accent::British, "klatt"}, false, false, true},
    {{"espeak en+klatt2", Family::Espeak, "en+klatt2", Accent::British, "klatt2"}, false, false, true},
    {{"espeak en-us+klatt3", Family::Espeak, "en-us+klatt3", Accent::American, "klatt3"}, false, false, true},
    {{"espeak en-us+klatt4", Family::Espeak, "en-us+klatt4", Accent::American, "klatt4"}, false, false, true},
    {{"espeak en-us+f5", Family::Espeak, "en-us+f5", Accent::American, "en-us+f5"}, true, false, true},
    {{"flite rms", Family::Flite, "rms", Accent::American, "rms"}, false, false, true},
    {{"flite kal16", Family::Flite, "kal16", Accent::American, "kal"}, false, false, true},
    {{"flite kal (8 kHz)", Family::Flite, "kal", Accent::American, "kal"}, false, false, true},
    {{"festival slt-hts (f)", Family::Festival, "cmu_us_slt_arctic_hts", Accent::American, "slt"},
     true,
     false,
     true},
};

struct Condition {
    const char* name;
    std::vector<std::string> effects;  // sox effects
    double padBefore = 0, padAfter = 0;
    bool noise = false;
    double tempo = 1;  // what the effects do to the time axis
};
const std::vector<Condition> kConditions = {
    {"clean", {}},
    {"silence 0.5 s after", {}, 0, 0.5},
    {"silence 2 s after", {}, 0, 2},
    {"silence 1 s before, 1 s after", {}, 1, 1},
    {"telephone 300-3400 Hz, 8 kHz", {"sinc", "300-3400", "rate", "8000"}},
    {"pitch +3 semitones", {"pitch", "300"}},
    {"pitch -3 semitones", {"pitch", "-300"}},
    {"tempo 0.8", {"tempo", "0.8"}, 0, 0, false, 0.8},
    {"tempo 1.2", {"tempo", "1.2"}, 0, 0, false, 1.2},
    {"pink noise 20 dB SNR", {}, 0, 0, true},
    {"reverb", {"reverb", "50", "50", "100"}},
    {"0.5+1.5 s silence, noise, telephone", {"sinc", "300-3400", "rate", "8000"}, 0.5, 1.5, true},
};

// sox with its random generator seeded the same every run (-R): its dither
// and noise would make two runs of the benchmark differ.
bool Sox(std::vector<std::string> args) {
    args.insert(args.begin(), {"sox", "-R"});
    return RunQuietly(args);
}

// The learner's word under a condition, made with sox from the clean file.
std::string MakeCondition(const std::string& clean, const Condition& c, const std::string& out) {
    if (c.effects.empty() && !c.noise && c.padBefore == 0 && c.padAfter == 0) return clean;
    std::string source = clean;
    if (c.padBefore > 0 || c.padAfter > 0) {
        std::string padded = out + ".pad.wav";
        if (!Sox({source, padded, "pad", std::to_string(c.padBefore), std::to_string(c.padAfter)})) return "";
        source = padded;
    }
    if (c.noise) {
        // Pink noise 20 dB below the level of the speech itself (its loud
        // half), mixed in.
        int rate = 0;
        std::vector<double> x = ReadWave(source, rate);
        std::vector<double> power;
        for (size_t i = 0; i + 220 <= x.size(); i += 220) {
            double e = 0;
            for (size_t k = i; k < i + 220; ++k) e += x[k] * x[k];
            power.push_back(e / 220);
        }
        std::sort(power.begin(), power.end());
        double speech = 0;
        for (size_t i = power.size() / 2; i < power.size(); ++i) speech += power[i];
        speech /= std::max<size_t>(1, power.size() - power.size() / 2);
        double noiseRms = std::sqrt(speech) / 10 / 32768;
        // sox's pink noise at full scale has an RMS of about 0.1 (-20 dBFS).
        std::string noise = out + ".noise.wav", mixed = out + ".mixed.wav";
        if (!Sox({"-n", "-r", std::to_string(rate), "-b", "16", noise, "synth",
                  std::to_string(static_cast<double>(x.size()) / rate), "pinknoise", "vol",
                  std::to_string(noiseRms / 0.1)}))
            return "";
        if (!Sox({"-m", "-v", "1", source, "-v", "1", noise, "-b", "16", mixed})) return "";
        source = mixed;
    }
    if (c.effects.empty()) return source;
    std::vector<std::string> args = {source, "-b", "16", out};
    args.insert(args.end(), c.effects.begin(), c.effects.end());
    return Sox(args) ? out : "";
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

// One word of a voice: its clean sound and the standard method's vowels.
struct Word {
    Utterance clean;
    std::string file;
};

// What a trial found; marks are -1 and -2 when not valued.
struct Trial {
    int set = 0, learner = 0, condition = 0, model = 0, pair = 0, direction = 0;
    bool contrasted = true;
    int same = 0, other = 0;            // the library, with the learner's statistics
    int priorSame = 0, priorOther = 0;  // before calibration
    double standardSame = 0, standardOther = 0;
    double standardAllSame = 0, standardAllOther = 0;  // statistics from all the learner's words
    int speakersTaken = 0;                             // UseSpeakers' answer with the calibration
    double modelCeiling = 0, learnerCeiling = 0;
    double features[4][20] =
        {};  // the library's Own values of the first vowel: same, other word; the same before calibration
    // The vowel chart's view of it (VowelSpace, with the learner's statistics):
    // the first vowel's label in each word as the model voice says them, the
    // model speaker's points of those two vowels (z; NaN when he has none),
    // the label of his point nearest to the learner's vowel, and the two
    // utterances' speech lengths, for the same and the other word.
    char vowel[16] = {}, otherVowel[16] = {};
    double point[2][2] = {}, speech[2][2] = {};
    char nearest[2][16] = {};
};

struct WordSet {
    const char* name;
    const Pairs* pairs;
    std::vector<std::string> words;  // the pairs' words, then the calibration words
    size_t testWords = 0;
};

WordSet MakeSet(const char* name, const Pairs& pairs) {
    WordSet set{name, &pairs, {}, 0};
    for (auto [a, b] : pairs)
        for (const char* w : {a, b})
            if (std::find(set.words.begin(), set.words.end(), w) == set.words.end()) set.words.push_back(w);
    set.testWords = set.words.size();
    for (const char* w : kCalibrationWords) set.words.push_back(w);
    return set;
}

int IndexOf(const WordSet& set, const std::string& word) {
    return static_cast<int>(std::find(set.words.begin(), set.words.end(), word) - set.words.begin());
}

double Ceiling(const EvalVoice& v) {
    return v.female ? 5500 : 5000;
}

// The standard method's measurement of each vowel of an utterance.
std::vector<FormantPoint> StandardVowels(const Utterance& u, double ceiling, double shiftMs = 0,
                                         double tempo = 1) {
    std::vector<FormantPoint> points;
    for (const VowelMark& v : u.vowels)
        points.push_back(
            MeasureFormants(u.samples, u.rate, ((v.startMs + v.endMs) / 2 + shiftMs) / tempo, ceiling));
    return points;
}

double StandardTrial(const std::vector<FormantPoint>& model, const LobanovStats& ms,
                     const std::vector<FormantPoint>& learner, const LobanovStats& ls) {
    const size_t n = std::min(model.size(), learner.size());
    if (n == 0) return -100;
    double sum = 0;
    for (size_t i = 0; i < n; ++i) sum += StandardScore(model[i], ms, learner[i], ls);
    return sum / static_cast<double>(n);
}

std::vector<double> Samples(const Utterance& u) {
    return u.samples;
}

// A speaker's statistics from utterances: their own segments mark their
// vowels, or (with models) the segments of the model each one says.
TSpeakerStats SpeakerOf(const qrv::ValuationEntries& library, const std::vector<const Utterance*>& said,
                        const std::vector<const Utterance*>& models) {
    TSpeakerStats stats{};
    if (!library.SpeakerStatistics) return stats;
    std::vector<std::vector<double>> samples(said.size()), modelSamples(said.size());
    std::vector<::TWave> waves(said.size()), modelWaves(said.size());
    std::vector<std::vector<VowelTag>> segments(said.size());
    std::vector<std::vector<std::string>> labels(said.size());
    std::vector<std::vector<const char*>> labelTexts(said.size());
    std::vector<TSpeakerRecording> recordings;
    for (size_t i = 0; i < said.size(); ++i) {
        samples[i] = said[i]->samples;
        waves[i] = qrv::WaveView(samples[i], said[i]->rate);
        const Utterance* marked = models.empty() ? said[i] : models[i];
        segments[i] = qrv::SegmentsFromText(marked->segments, labels[i]);
        for (const std::string& l : labels[i]) labelTexts[i].push_back(l.c_str());
        TSpeakerRecording r{};
        r.Wave = &waves[i];
        if (!models.empty()) {
            modelSamples[i] = models[i]->samples;
            modelWaves[i] = qrv::WaveView(modelSamples[i], models[i]->rate);
            r.Model = &modelWaves[i];
        }
        r.Segments = segments[i].data();
        r.Labels = labelTexts[i].data();
        r.SegmentCount = static_cast<int32_t>(segments[i].size());
        recordings.push_back(r);
    }
    library.SpeakerStatistics(recordings.data(), static_cast<int32_t>(recordings.size()), &stats);
    return stats;
}

void Features(const qrv::ValuationResult& r, double (&out)[20]) {
    if (r.tags.empty()) return;
    for (int k = 0; k < 20; ++k) out[k] = r.tags[0].Own[k];
}

void CopyText(const std::string& text, char (&out)[16]) {
    std::snprintf(out, sizeof out, "%s", text.c_str());
}

// What the vowel chart is drawn from, right after a valuation: the lengths
// of the speech (which = 0 the same word, 1 the other one), and the label
// of the model's point nearest to the learner's first vowel.
void ChartView(const qrv::ValuationEntries& library, const qrv::ValuationResult& r, Trial& t, int which) {
    if (!library.VowelSpace || !library.VowelMeasures || r.tags.empty()) return;
    TVowelSpace space{};
    space.Size = sizeof space;
    if (library.VowelSpace(&space) != 1) return;
    t.speech[which][0] = space.ModelSpeechMs;
    t.speech[which][1] = space.LearnerSpeechMs;
    if (which == 0)
        for (int w = 0; w < 2; ++w) {
            const char* label = w ? t.otherVowel : t.vowel;
            t.point[w][0] = t.point[w][1] = std::nan("");
            for (uint32_t i = 0; i < space.VowelCount; ++i)
                if (std::strcmp(space.Vowels[i].Label, label) == 0)
                    for (int k = 0; k < 2; ++k) t.point[w][k] = space.Vowels[i].Z[k];
        }
    TVowelMeasures measures{};
    if (library.VowelMeasures(&r.tags[0], &measures) != 1) return;
    double best = 1e9;
    for (uint32_t i = 0; i < space.VowelCount; ++i) {
        const double d = std::hypot(space.Vowels[i].Z[0] - measures.LearnerZ[0],
                                    space.Vowels[i].Z[1] - measures.LearnerZ[1]);
        if (d < best) {
            best = d;
            CopyText(space.Vowels[i].Label, t.nearest[which]);
        }
    }
}

std::string FirstVowel(const Utterance& u) {
    return u.vowels.empty() ? std::string() : u.vowels[0].label;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string which = "both", folderArg;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            std::printf(
                "Usage: bench_valuation_eval [--set dev|heldout|both] [FOLDER]\n"
                "Scores minimal pairs of espeak-ng, flite and festival voices under sox\n"
                "conditions with the scoring library in FOLDER/Valuation (default: beside\n"
                "this program), and the standard method (Burg formants, Lobanov z-scores)\n"
                "on the same trials. QRV_EVAL_TRIALS=FILE writes every trial.\n");
            return 0;
        }
        if (args[i] == "--set" && i + 1 < args.size()) {
            which = args[++i];
            continue;
        }
        folderArg = args[i];
    }
    const auto started = std::chrono::steady_clock::now();
    std::string here = qrv::FolderOfPath(qrv::ProgramFile());
    std::vector<std::string> folders = {here};
    if (!folderArg.empty()) folders.insert(folders.begin(), folderArg);
    std::string message;
    if (!qrv::ValuationLibrary::Load(folders, message)) {
        std::printf("valuation_eval: %s\n", message.c_str());
        return 1;
    }
    std::vector<WordSet> sets;
    if (which == "dev" || which == "both") sets.push_back(MakeSet("development", kDevelopmentPairs));
    if (which == "heldout" || which == "both") sets.push_back(MakeSet("held-out", kHeldOutPairs));
    if (sets.empty()) {
        std::printf("valuation_eval: --set takes dev, heldout or both\n");
        return 2;
    }
    char pattern[] = "/tmp/qrv-eval-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::string work = pattern;

    // Every voice speaks every word of both sets once (clean files).
    std::vector<std::string> allWords;
    for (const WordSet& set : sets)
        for (const std::string& w : set.words)
            if (std::find(allWords.begin(), allWords.end(), w) == allWords.end()) allWords.push_back(w);
    std::vector<std::map<std::string, Word>> spoken(kVoices.size());
    {
        // Festival and flite voices in processes of their own, espeak-ng here.
        std::vector<pid_t> children;
        for (size_t v = 0; v < kVoices.size(); ++v) {
            const std::string folder = work + "/v" + std::to_string(v);
            RunQuietly({"mkdir", "-p", folder});
            if (kVoices[v].voice.family == Family::Espeak) continue;
            pid_t pid = fork();
            if (pid == 0) {
                {
                    std::vector<Utterance> said = SpeakWords(kVoices[v].voice, allWords, folder);
                    std::ofstream marks(folder + "/marks");
                    for (size_t i = 0; i < said.size(); ++i) marks << i << "\t" << said[i].segments << "\n";
                }
                _exit(0);
            }
            children.push_back(pid);
        }
        for (size_t v = 0; v < kVoices.size(); ++v) {
            if (kVoices[v].voice.family != Family::Espeak) continue;
            const std::string folder = work + "/v" + std::to_string(v);
            std::vector<Utterance> said = SpeakWords(kVoices[v].voice, allWords, folder);
            for (size_t i = 0; i < said.size(); ++i) {
                const std::string file = folder + "/" + std::to_string(i) + ".wav";
                WriteWave(file, said[i].samples, said[i].rate);
                spoken[v][allWords[i]] = {std::move(said[i]), file};
            }
        }
        for (pid_t pid : children) waitpid(pid, nullptr, 0);
        for (size_t v = 0; v < kVoices.size(); ++v) {
            if (kVoices[v].voice.family == Family::Espeak) continue;
            // The children's files, read again here with their marks.
            const std::string folder = work + "/v" + std::to_string(v);
            std::ifstream marks(folder + "/marks");
            std::string line;
            while (std::getline(marks, line)) {
                const size_t tab = line.find('\t');
                const size_t i = std::stoul(line.substr(0, tab));
                const std::string file =
                    folder + "/" + kVoices[v].voice.id + "_" + std::to_string(i) + ".wav";
                Word w;
                w.file = file;
                try {
                    w.clean.samples = ReadWave(file, w.clean.rate);
                } catch (const std::exception&) {
                    continue;
                }
                w.clean.segments = line.substr(tab + 1);
                spoken[v][allWords[i]] = std::move(w);
            }
        }
    }
    // The vowels of every word, from its segments text.
    for (auto& words : spoken)
        for (auto& [name, w] : words) {
            w.clean.vowels.clear();
            std::vector<std::string> labels;
            for (const VowelTag& t : qrv::SegmentsFromText(w.clean.segments, labels))
                w.clean.vowels.push_back({t.SegStartMs, t.SegEndMs, labels[w.clean.vowels.size()]});
        }
    for (size_t v = 0; v < kVoices.size(); ++v)
        for (const std::string& w : allWords)
            if (!spoken[v].count(w) || spoken[v][w].clean.Empty() || spoken[v][w].clean.vowels.empty()) {
                std::printf("valuation_eval: %s could not say \"%s\" with its vowel marked\n",
                            kVoices[v].voice.name, w.c_str());
                return 1;
            }

    std::vector<size_t> models, learners;
    for (size_t v = 0; v < kVoices.size(); ++v) {
        if (kVoices[v].model) models.push_back(v);
        if (kVoices[v].learner) learners.push_back(v);
    }
    // The models a learner meets: his accent's, never his own person's.
    auto modelsOf = [&](size_t learner) {
        std::vector<size_t> out;
        for (size_t m : models)
            if (kVoices[m].voice.accent == kVoices[learner].voice.accent &&
                std::strcmp(kVoices[m].voice.speaker, kVoices[learner].voice.speaker) != 0)
                out.push_back(m);
        return out;
    };

    // The standard method's model statistics: every word of the base.
    std::vector<std::vector<LobanovStats>> modelStandard(sets.size(),
                                                         std::vector<LobanovStats>(kVoices.size()));
    std::map<std::pair<size_t, std::string>, std::vector<FormantPoint>> modelPoints;
    for (size_t s = 0; s < sets.size(); ++s)
        for (size_t m : models) {
            std::vector<FormantPoint> all;
            for (const std::string& w : sets[s].words) {
                auto& points = modelPoints[{m, w}];
                if (points.empty()) points = StandardVowels(spoken[m][w].clean, Ceiling(kVoices[m]));
                all.insert(all.end(), points.begin(), points.end());
            }
            modelStandard[s][m] = LobanovOf(all);
        }

    // The library's model statistics: every word of the base, marked.
    std::vector<std::vector<TSpeakerStats>> modelSpeakers(sets.size(),
                                                          std::vector<TSpeakerStats>(kVoices.size()));
    {
        auto library = qrv::ValuationLibrary::Load(folders, message);
        for (size_t s = 0; s < sets.size(); ++s)
            for (size_t m : models) {
                std::vector<const Utterance*> said;
                for (const std::string& w : sets[s].words) said.push_back(&spoken[m][w].clean);
                modelSpeakers[s][m] = SpeakerOf(*library, said, {});
            }
    }

    // Work units: one learner in one condition with one word set.
    struct Unit {
        size_t set, learner, condition;
    };
    // QRV_EVAL_CONDITIONS=0,4,6: only those conditions (rows of the table), for a quick look.
    std::vector<size_t> conditions;
    for (size_t c = 0; c < kConditions.size(); ++c) conditions.push_back(c);
    if (const char* only = std::getenv("QRV_EVAL_CONDITIONS")) {
        conditions.clear();
        std::istringstream in(only);
        for (std::string item; std::getline(in, item, ',');)
            if (const size_t c = std::strtoul(item.c_str(), nullptr, 10); c < kConditions.size())
                conditions.push_back(c);
    }
    std::vector<Unit> units;
    for (size_t s = 0; s < sets.size(); ++s)
        for (size_t l : learners)
            for (size_t c : conditions) units.push_back({s, l, c});
    const int workers = 6;
    std::vector<pid_t> children;
    for (int k = 0; k < workers; ++k) {
        pid_t pid = fork();
        if (pid < 0) return 1;
        if (pid > 0) {
            children.push_back(pid);
            continue;
        }
        auto library = qrv::ValuationLibrary::Load(folders, message);
        std::FILE* out = std::fopen((work + "/results" + std::to_string(k)).c_str(), "w");
        if (!library || !out) _exit(1);
        for (size_t u = static_cast<size_t>(k); u < units.size(); u += workers) {
            const Unit& unit = units[u];
            const WordSet& set = sets[unit.set];
            const EvalVoice& learner = kVoices[unit.learner];
            const Condition& condition = kConditions[unit.condition];
            // The learner's words in the condition, and their standard measurement.
            std::map<std::string, Utterance> heard;
            std::map<std::string, std::vector<FormantPoint>> points;
            for (size_t w = 0; w < set.words.size(); ++w) {
                const Word& word = spoken[unit.learner][set.words[w]];
                const std::string file = MakeCondition(
                    word.file, condition, work + "/c" + std::to_string(k) + "_" + std::to_string(w) + ".wav");
                if (file.empty()) {
                    std::fprintf(stderr, "valuation_eval: sox failed for %s\n", condition.name);
                    _exit(1);
                }
                Utterance h;
                h.samples = ReadWave(file, h.rate);
                h.vowels = word.clean.vowels;
                points[set.words[w]] =
                    StandardVowels(h, Ceiling(learner), condition.padBefore * 1000, condition.tempo);
                heard[set.words[w]] = std::move(h);
            }
            std::vector<FormantPoint> calibration, everything;
            for (const std::string& w : set.words) {
                const auto& p = points[w];
                everything.insert(everything.end(), p.begin(), p.end());
                if (IndexOf(set, w) >= static_cast<int>(set.testWords))
                    calibration.insert(calibration.end(), p.begin(), p.end());
            }
            const LobanovStats learnerStandard = LobanovOf(calibration), learnerAll = LobanovOf(everything);
            const std::vector<size_t> eligible = modelsOf(unit.learner);
            // The learner's calibration, against each model he meets (the
            // model's recordings mark his vowels).
            std::map<size_t, TSpeakerStats> learnerSpeakers;
            for (size_t m : eligible) {
                std::vector<const Utterance*> said, against;
                for (const char* w : kCalibrationWords) {
                    said.push_back(&heard[w]);
                    against.push_back(&spoken[m][w].clean);
                }
                learnerSpeakers[m] = SpeakerOf(*library, said, against);
            }
            for (size_t p = 0; p < set.pairs->size(); ++p)
                for (int d = 0; d < 2; ++d) {
                    const std::string word = d ? (*set.pairs)[p].second : (*set.pairs)[p].first;
                    const std::string contrast = d ? (*set.pairs)[p].first : (*set.pairs)[p].second;
                    Trial t;
                    t.set = static_cast<int>(unit.set);
                    t.learner = static_cast<int>(unit.learner);
                    t.condition = static_cast<int>(unit.condition);
                    t.pair = static_cast<int>(p);
                    t.direction = d;
                    const size_t m = eligible[(p + unit.condition + unit.learner + static_cast<size_t>(d)) %
                                              eligible.size()];
                    t.model = static_cast<int>(m);
                    t.contrasted = spoken[unit.learner][word].clean.samples !=
                                   spoken[unit.learner][contrast].clean.samples;
                    const Utterance& model = spoken[m][word].clean;
                    const Utterance& same = heard[word];
                    const Utterance& other = heard[contrast];
                    auto value = [&](const Utterance& u) {
                        return qrv::ValuateSound(*library, Samples(model), model.rate, Samples(u), u.rate,
                                                 model.segments);
                    };
                    if (library->UseSpeakers)
                        t.speakersTaken =
                            library->UseSpeakers(&modelSpeakers[unit.set][m], &learnerSpeakers[m]);
                    t.modelCeiling = modelSpeakers[unit.set][m].CeilingHz;
                    t.learnerCeiling = learnerSpeakers[m].CeilingHz;
                    CopyText(FirstVowel(model), t.vowel);
                    CopyText(FirstVowel(spoken[m][contrast].clean), t.otherVowel);
                    auto r1 = value(same);
                    ChartView(*library, r1, t, 0);
                    auto r2 = value(other);
                    ChartView(*library, r2, t, 1);
                    t.same = r1.common;
                    t.other = r2.common;
                    Features(r1, t.features[0]);
                    Features(r2, t.features[1]);
                    if (library->UseSpeakers) {
                        library->UseSpeakers(&modelSpeakers[unit.set][m], nullptr);
                        r1 = value(same);
                        r2 = value(other);
                        Features(r1, t.features[2]);
                        Features(r2, t.features[3]);
                    }
                    t.priorSame = r1.common;
                    t.priorOther = r2.common;
                    const auto& mp = modelPoints[{m, word}];
                    const LobanovStats& ms = modelStandard[unit.set][m];
                    t.standardSame = StandardTrial(mp, ms, points[word], learnerStandard);
                    t.standardOther = StandardTrial(mp, ms, points[contrast], learnerStandard);
                    t.standardAllSame = StandardTrial(mp, ms, points[word], learnerAll);
                    t.standardAllOther = StandardTrial(mp, ms, points[contrast], learnerAll);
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
        std::printf("valuation_eval: a worker failed\n");
        return 1;
    }
    std::vector<Trial> trials;
    for (int k = 0; k < workers; ++k) {
        std::FILE* in = std::fopen((work + "/results" + std::to_string(k)).c_str(), "r");
        if (!in) continue;
        for (Trial t; std::fread(&t, sizeof t, 1, in) == 1;) trials.push_back(t);
        std::fclose(in);
    }
    RunQuietly({"rm", "-rf", work});
    if (const char* path = std::getenv("QRV_EVAL_TRIALS")) {
        std::ofstream out(path);
        out << "set\tlearner\tlearner_family\tmodel\tmodel_family\tcondition\tword\tother\tcontrasted\tsame\t"
               "other_mark\tprior_same\tprior_other\tstandard_same\tstandard_other\tstandard40_"
               "same\tstandard40_other\ttaken\tmodel_ceiling\tlearner_ceiling";
        for (const char* w : {"s", "o", "ps", "po"})
            for (int k = 0; k < 20; ++k) out << "\t" << w << k;
        out << "\tvowel\tother_vowel\tpoint_f1\tpoint_f2\tother_point_f1\tother_point_f2\tnearest_same\t"
               "nearest_other\tmodel_speech_same\tlearner_speech_same\tmodel_speech_other\tlearner_speech_"
               "other";
        out << "\n";
        for (const Trial& t : trials) {
            const WordSet& set = sets[static_cast<size_t>(t.set)];
            const auto& pair = (*set.pairs)[static_cast<size_t>(t.pair)];
            out << set.name << "\t" << kVoices[t.learner].voice.name << "\t"
                << FamilyName(kVoices[t.learner].voice.family) << "\t" << kVoices[t.model].voice.name << "\t"
                << FamilyName(kVoices[t.model].voice.family) << "\t" << kConditions[t.condition].name << "\t"
                << (t.direction ? pair.second : pair.first) << "\t"
                << (t.direction ? pair.first : pair.second) << "\t" << t.contrasted << "\t" << t.same << "\t"
                << t.other << "\t" << t.priorSame << "\t" << t.priorOther << "\t" << t.standardSame << "\t"
                << t.standardOther << "\t" << t.standardAllSame << "\t" << t.standardAllOther << "\t"
                << t.speakersTaken << "\t" << t.modelCeiling << "\t" << t.learnerCeiling;
            for (int w = 0; w < 4; ++w)
                for (int k = 0; k < 20; ++k) out << "\t" << t.features[w][k];
            out << "\t" << t.vowel << "\t" << t.otherVowel << "\t" << t.point[0][0] << "\t" << t.point[0][1]
                << "\t" << t.point[1][0] << "\t" << t.point[1][1] << "\t" << t.nearest[0] << "\t"
                << t.nearest[1] << "\t" << t.speech[0][0] << "\t" << t.speech[0][1] << "\t" << t.speech[1][0]
                << "\t" << t.speech[1][1];
            out << "\n";
        }
    }

    auto header = [](const char* what) {
        std::printf("\n%-40s %5s %6s %6s %6s %6s %6s %6s\n", what, "n", "AUC", "same", "other", "prior",
                    "std", "std40");
    };
    struct Figures {
        size_t n = 0;
        double auc = 0, same = 0, other = 0, prior = 0, standard = 0, standardAll = 0;
    };
    auto figures = [&](auto pick) {
        std::vector<double> same, other, ps, po, ss, so, as, ao;
        for (const Trial& t : trials) {
            if (!t.contrasted || !pick(t)) continue;
            same.push_back(std::max(0, t.same));
            other.push_back(std::max(0, t.other));
            ps.push_back(std::max(0, t.priorSame));
            po.push_back(std::max(0, t.priorOther));
            ss.push_back(t.standardSame);
            so.push_back(t.standardOther);
            as.push_back(t.standardAllSame);
            ao.push_back(t.standardAllOther);
        }
        Figures f;
        f.n = same.size();
        f.auc = Auc(same, other);
        f.same = Mean(same);
        f.other = Mean(other);
        f.prior = Auc(ps, po);
        f.standard = Auc(ss, so);
        f.standardAll = Auc(as, ao);
        return f;
    };
    auto row = [&](const std::string& name, auto pick) {
        const Figures f = figures(pick);
        if (f.n == 0) return f;
        std::printf("%-40s %5zu %6.3f %6.2f %6.2f %6.3f %6.3f %6.3f\n", name.c_str(), f.n, f.auc, f.same,
                    f.other, f.prior, f.standard, f.standardAll);
        return f;
    };
    std::printf("learners: %zu voices; models:", learners.size());
    for (size_t m : models) std::printf(" %s;", kVoices[m].voice.name);
    std::printf(
        "\nAUC: the library with the learner's calibration; same/other: its mean marks; prior: its AUC\n"
        "before calibration; std: the standard method with the same statistics (10 calibration\n"
        "words), std40: with the learner's statistics from all his words\n");
    std::vector<bool> pass;
    for (size_t s = 0; s < sets.size(); ++s) {
        const auto inSet = [s](const Trial& t) { return t.set == static_cast<int>(s); };
        std::printf("\n=== %s set: %zu minimal pairs (both ways), %zu conditions\n", sets[s].name,
                    sets[s].pairs->size(), kConditions.size());
        header("condition");
        for (size_t c = 0; c < kConditions.size(); ++c)
            row(kConditions[c].name,
                [&](const Trial& t) { return inSet(t) && t.condition == static_cast<int>(c); });
        const Figures overall = row("overall", inSet);
        header("learner voice");
        for (size_t l : learners)
            row(kVoices[l].voice.name,
                [&](const Trial& t) { return inSet(t) && t.learner == static_cast<int>(l); });
        header("learner family");
        bool familiesPass = true;
        for (Family f : {Family::Espeak, Family::Flite, Family::Festival}) {
            const Figures fig = row(FamilyName(f), [&](const Trial& t) {
                return inSet(t) && kVoices[static_cast<size_t>(t.learner)].voice.family == f;
            });
            familiesPass &= fig.auc >= 0.85 && fig.auc > fig.standard && fig.same >= 7 && fig.other <= 4;
        }
        header("model family -> learner family");
        bool crossPass = true;
        for (Family mf : {Family::Espeak, Family::Flite, Family::Festival})
            for (Family lf : {Family::Espeak, Family::Flite, Family::Festival}) {
                const Figures fig =
                    row(std::string(FamilyName(mf)) + " -> " + FamilyName(lf), [&](const Trial& t) {
                        return inSet(t) && kVoices[static_cast<size_t>(t.model)].voice.family == mf &&
                               kVoices[static_cast<size_t>(t.learner)].voice.family == lf;
                    });
                if (fig.n && mf != lf) crossPass &= fig.auc >= 0.85;
            }
        header("model voice");
        for (size_t m : models)
            row(kVoices[m].voice.name,
                [&](const Trial& t) { return inSet(t) && t.model == static_cast<int>(m); });
        // Every pairing: AUC of the library / of the standard method.
        std::printf("\nAUC per model (columns) and learner (rows): library / standard\n%-22s", "");
        for (size_t m : models)
            std::printf(" %11.11s", kVoices[m].voice.name +
                                        std::strlen("espeak ") * (kVoices[m].voice.family == Family::Espeak));
        std::printf("\n");
        for (size_t l : learners) {
            std::printf("%-22.22s", kVoices[l].voice.name);
            for (size_t m : models) {
                const Figures f = figures([&](const Trial& t) {
                    return inSet(t) && t.learner == static_cast<int>(l) && t.model == static_cast<int>(m);
                });
                if (f.n == 0)
                    std::printf(" %11s", "");
                else
                    std::printf("  %4.2f/%4.2f", f.auc, f.standard);
            }
            std::printf("\n");
        }
        std::set<std::string> alike;
        size_t alikeTrials = 0;
        for (const Trial& t : trials)
            if (inSet(t) && !t.contrasted) {
                ++alikeTrials;
                const auto& pair = (*sets[s].pairs)[static_cast<size_t>(t.pair)];
                alike.insert(std::string(kVoices[t.learner].voice.name) + ": " + pair.first + "/" +
                             pair.second);
            }
        std::printf("not contrasted (the voice says both words alike), %zu trials left out:", alikeTrials);
        for (const std::string& a : alike) std::printf(" %s;", a.c_str());
        std::printf("\n");
        const bool ok = overall.auc >= 0.90 && familiesPass && crossPass;
        pass.push_back(ok);
        std::printf(
            "targets (%s set): overall AUC >= 0.90, every learner family >= 0.85 and above the\n"
            "standard method, same mean >= 7 and other mean <= 4, model of one family and learner\n"
            "of another >= 0.85: %s\n",
            sets[s].name, ok ? "met" : "not met");
    }
    std::printf("time: %.0f s with %d worker processes (synthesis, sox, both methods)\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), workers);
    return 0;
}
