// How well the scoring library tells a vowel from another, on recordings
// as learners make them. Minimal pairs over the English vowel contrasts are
// spoken by espeak-ng model voices (men's and women's) and by learner voices
// of three synthesizers (espeak-ng, flite, festival); every learner word is
// also put through channel conditions made with sox. For each condition and
// overall it prints the area under the ROC curve of "the same word" against
// "the other word of the pair", and the mean mark of each group.
// Targets: AUC >= 0.95, same-word mean >= 7, other-word mean <= 4 overall,
// and a same-word mean >= 6 in every condition.
//
// Usage: bench_valuation_eval [FOLDER]  (FOLDER holds Valuation/; the
// default is the program's own folder). QRV_EVAL_DETAIL=1 prints each trial;
// QRV_EVAL_ONLY=0,4 runs only those conditions (rows of the table).
#include "audio/sample_source.h"
#include "platform/paths.h"
#include "tools/tts.h"
#include "workbench/valuation_client.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

const std::vector<std::pair<const char*, const char*>> kPairs = {
    {"ship", "sheep"}, {"sit", "seat"},   {"bit", "beat"},   {"fill", "feel"},  {"lid", "lead"},
    {"full", "fool"},  {"pull", "pool"},  {"look", "luke"},  {"hood", "who'd"}, {"bad", "bed"},
    {"man", "men"},    {"pan", "pen"},    {"sat", "set"},    {"cat", "cut"},    {"hat", "hut"},
    {"cap", "cup"},    {"bag", "bug"},    {"cot", "caught"}, {"not", "nought"}, {"dock", "dork"},
    {"bed", "bid"},    {"pet", "pit"},    {"hot", "hut"},    {"cart", "cut"},   {"heart", "hat"},
    {"bird", "bard"},  {"head", "heard"}, {"pool", "pole"},
};

// Models: men's and women's voices, of British and of American English.
// A learner is scored against models of his own accent: the vowels of the
// two accents really differ (an American "bad" is close to a British "bed",
// an American "cot" to a British "cart"), and a course models one of them.
enum class Accent { British, American };
struct Model {
    const char* voice;
    Accent accent;
};
const std::vector<Model> kModels = {
    {"en", Accent::British},        {"en+m3", Accent::British},     {"en+f3", Accent::British},
    {"en+f4", Accent::British},     {"en-us", Accent::American},    {"en-us+m3", Accent::American},
    {"en-us+f3", Accent::American}, {"en-us+f4", Accent::American},
};
constexpr size_t kModelsPerAccent = 4;

enum class Engine { Espeak, Flite, Festival };
struct Learner {
    const char* name;
    Engine engine;
    const char* voice;
    Accent accent;
};
// Other voices and synthesizers (flite's and festival's English voices are
// American). A Scottish voice (which merges full and fool) is left out: its
// marks would measure the accent, not the scorer.
const std::vector<Learner> kLearners = {
    {"espeak en+f2", Engine::Espeak, "en+f2", Accent::British},
    {"espeak en+m7", Engine::Espeak, "en+m7", Accent::British},
    {"espeak en-gb-x-rp", Engine::Espeak, "en-gb-x-rp", Accent::British},
    {"flite slt (f)", Engine::Flite, "slt", Accent::American},
    {"flite rms", Engine::Flite, "rms", Accent::American},
    {"flite kal16", Engine::Flite, "kal16", Accent::American},
    {"festival ked", Engine::Festival, "voice_ked_diphone", Accent::American},
    {"festival slt-hts (f)", Engine::Festival, "voice_cmu_us_slt_arctic_hts", Accent::American},
};

struct Condition {
    const char* name;
    std::vector<std::string> effects;  // sox effects
    double padBefore = 0, padAfter = 0;
    bool noise = false;
};
const std::vector<Condition> kConditions = {
    {"clean", {}},
    {"silence 0.5 s after", {}, 0, 0.5},
    {"silence 2 s after", {}, 0, 2},
    {"silence 1 s before, 1 s after", {}, 1, 1},
    {"telephone 300-3400 Hz, 8 kHz", {"sinc", "300-3400", "rate", "8000"}},
    {"pitch +3 semitones", {"pitch", "300"}},
    {"pitch -3 semitones", {"pitch", "-300"}},
    {"tempo 0.8", {"tempo", "0.8"}},
    {"tempo 1.2", {"tempo", "1.2"}},
    {"pink noise 20 dB SNR", {}, 0, 0, true},
    {"reverb", {"reverb", "50", "50", "100"}},
    {"0.5+1.5 s silence, noise, telephone", {"sinc", "300-3400", "rate", "8000"}, 0.5, 1.5, true},
};

bool Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<double> ReadWav(const std::string& path, int& rate) {
    std::vector<int16_t> samples = qrv::ReadWavChannel(path, 0, rate);
    return {samples.begin(), samples.end()};
}

void WriteWav(const std::string& path, const std::vector<short>& samples, int rate) {
    qrv::TWavFileReceive out;
    out.Open(path, rate, 1, 2);
    out.WriteBlock(0, samples.data(), static_cast<int>(samples.size()));
    out.Close();
}

// The learner's word under a condition, made with sox from the clean file.
std::string MakeCondition(const std::string& clean, const Condition& c, const std::string& out) {
    if (c.effects.empty() && !c.noise && c.padBefore == 0 && c.padAfter == 0) return clean;
    std::string source = clean;
    if (c.padBefore > 0 || c.padAfter > 0) {
        std::string padded = out + ".pad.wav";
        if (!Run({"sox", source, padded, "pad", std::to_string(c.padBefore), std::to_string(c.padAfter)}))
            return "";
        source = padded;
    }
    if (c.noise) {
        // Pink noise 20 dB below the level of the speech itself (its loud
        // half), mixed in.
        int rate = 0;
        std::vector<double> x = ReadWav(source, rate);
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
        if (!Run({"sox", "-n", "-r", std::to_string(rate), "-b", "16", noise, "synth",
                  std::to_string(static_cast<double>(x.size()) / rate), "pinknoise", "vol",
                  std::to_string(noiseRms / 0.1)}))
            return "";
        if (!Run({"sox", "-m", "-v", "1", source, "-v", "1", noise, "-b", "16", mixed})) return "";
        source = mixed;
    }
    if (c.effects.empty()) return source;
    std::vector<std::string> args = {"sox", source, "-b", "16", out};
    args.insert(args.end(), c.effects.begin(), c.effects.end());
    return Run(args) ? out : "";
}

std::string Synthesize(const Learner& learner, const std::string& word, const std::string& out) {
    switch (learner.engine) {
        case Engine::Espeak: {
            qrv::Speech s = qrv::SpeakWithMarks(learner.voice, word);
            WriteWav(out, s.samples, s.sampleRate);
            return out;
        }
        case Engine::Flite: return Run({"flite", "-voice", learner.voice, "-t", word, "-o", out}) ? out : "";
        case Engine::Festival: {
            std::string text = out + ".txt";
            std::ofstream(text) << word << "\n";
            return Run({"text2wave", "-eval", std::string("(") + learner.voice + ")", "-o", out, text}) ? out
                                                                                                        : "";
        }
    }
    return "";
}

struct Trial {
    int same = 0, other = 0;
    int condition = 0, learner = 0, model = 0;
};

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

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::printf(
            "Usage: bench_valuation_eval [FOLDER]\n"
            "Scores minimal pairs of several synthesizers under sox conditions with the\n"
            "scoring library in FOLDER/Valuation (default: beside this program).\n");
        return 0;
    }
    const auto started = std::chrono::steady_clock::now();
    std::string here = qrv::FolderOfPath(qrv::ProgramFile());
    std::vector<std::string> folders = {here};
    if (argc > 1) folders.insert(folders.begin(), argv[1]);
    std::string message;
    if (!qrv::ValuationLibrary::Load(folders, message)) {
        std::printf("valuation_eval: %s\n", message.c_str());
        return 1;
    }
    char pattern[] = "/tmp/qrv-eval-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::string work = pattern;

    // Every word of the pairs; the models and espeak-ng's learners are
    // spoken here, before the workers start.
    std::vector<std::string> words;
    for (auto [a, b] : kPairs)
        for (const char* w : {a, b})
            if (std::find(words.begin(), words.end(), w) == words.end()) words.push_back(w);
    auto index = [&](const std::string& w) {
        return static_cast<int>(std::find(words.begin(), words.end(), w) - words.begin());
    };
    std::vector<std::vector<qrv::Speech>> models(kModels.size());
    for (size_t m = 0; m < kModels.size(); ++m)
        for (const std::string& w : words) models[m].push_back(qrv::SpeakWithMarks(kModels[m].voice, w));
    auto clean = [&](size_t learner, int word) {
        return work + "/l" + std::to_string(learner) + "_w" + std::to_string(word) + ".wav";
    };
    for (size_t l = 0; l < kLearners.size(); ++l)
        if (kLearners[l].engine == Engine::Espeak)
            for (size_t w = 0; w < words.size(); ++w)
                Synthesize(kLearners[l], words[w], clean(l, static_cast<int>(w)));

    // Work items: one learner and one pair direction; every condition of
    // it, each against one model in turn, so that every model meets every
    // learner and condition.
    struct Item {
        int learner, word, contrast, pairIndex, direction;
    };
    std::vector<Item> items;
    for (size_t l = 0; l < kLearners.size(); ++l)
        for (size_t p = 0; p < kPairs.size(); ++p)
            for (int d = 0; d < 2; ++d)
                items.push_back({static_cast<int>(l), index(d ? kPairs[p].second : kPairs[p].first),
                                 index(d ? kPairs[p].first : kPairs[p].second), static_cast<int>(p), d});
    const int workers = 4;
    std::vector<pid_t> children;
    for (int k = 0; k < workers; ++k) {
        pid_t pid = fork();
        if (pid < 0) return 1;
        if (pid > 0) {
            children.push_back(pid);
            continue;
        }
        // A worker: its own library state; synthesizes its learners' words
        // (each word belongs to items of one worker's share or is shared;
        // files are made under names of their own per worker).
        auto library = qrv::ValuationLibrary::Load(folders, message);
        std::FILE* out = std::fopen((work + "/results" + std::to_string(k)).c_str(), "w");
        if (!library || !out) _exit(1);
        std::map<std::string, std::string> made;
        auto cleanFile = [&](int learner, int word) {
            if (kLearners[static_cast<size_t>(learner)].engine == Engine::Espeak)
                return clean(static_cast<size_t>(learner), word);
            std::string path = work + "/k" + std::to_string(k) + "_" + std::to_string(learner) + "_" +
                               std::to_string(word) + ".wav";
            if (!made.count(path))
                made[path] = Synthesize(kLearners[static_cast<size_t>(learner)],
                                        words[static_cast<size_t>(word)], path);
            return made[path];
        };
        // QRV_EVAL_ONLY=0,6: only those conditions (by row), for tuning.
        std::vector<size_t> conditions;
        for (size_t c = 0; c < kConditions.size(); ++c) conditions.push_back(c);
        if (const char* only = std::getenv("QRV_EVAL_ONLY")) {
            conditions.clear();
            for (const char* p = only; *p;) {
                char* end = nullptr;
                const unsigned long c = std::strtoul(p, &end, 10);
                if (end == p) break;
                if (c < kConditions.size()) conditions.push_back(c);
                p = *end ? end + 1 : end;
            }
        }
        for (size_t i = static_cast<size_t>(k); i < items.size(); i += workers) {
            const Item& item = items[i];
            std::string cleanSame = cleanFile(item.learner, item.word),
                        cleanOther = cleanFile(item.learner, item.contrast);
            for (size_t c : conditions) {
                const size_t m = (kLearners[static_cast<size_t>(item.learner)].accent == Accent::American
                                      ? kModelsPerAccent
                                      : 0) +
                                 (static_cast<size_t>(item.pairIndex) + c +
                                  static_cast<size_t>(item.learner) + static_cast<size_t>(item.direction)) %
                                     kModelsPerAccent;
                const qrv::Speech& model = models[m][static_cast<size_t>(item.word)];
                std::string base = work + "/c" + std::to_string(k) + "_";
                std::string same = MakeCondition(cleanSame, kConditions[c], base + "s.wav");
                std::string other = MakeCondition(cleanOther, kConditions[c], base + "o.wav");
                if (same.empty() || other.empty()) {
                    std::fprintf(stderr, "valuation_eval: sox failed for %s\n", kConditions[c].name);
                    _exit(1);
                }
                int rateSame = 0, rateOther = 0;
                std::vector<double> us = ReadWav(same, rateSame), uo = ReadWav(other, rateOther);
                std::vector<double> md(model.samples.begin(), model.samples.end());
                auto r1 = qrv::ValuateSound(*library, md, model.sampleRate, us, rateSame, model.segments);
                auto r2 = qrv::ValuateSound(*library, md, model.sampleRate, uo, rateOther, model.segments);
                std::fprintf(out, "%d %d %zu %zu %d %d\n", item.learner, static_cast<int>(i), c, m, r1.common,
                             r2.common);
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
        std::ifstream in(work + "/results" + std::to_string(k));
        int learner, item, c, m, same, other;
        while (in >> learner >> item >> c >> m >> same >> other) {
            trials.push_back({same, other, c, learner, m});
            if (std::getenv("QRV_EVAL_DETAIL")) {
                const Item& it = items[static_cast<size_t>(item)];
                std::printf("%-7s %-22s %-7s %-36s same %2d  other(%s) %2d\n",
                            words[static_cast<size_t>(it.word)].c_str(),
                            kLearners[static_cast<size_t>(learner)].name,
                            kModels[static_cast<size_t>(m)].voice, kConditions[static_cast<size_t>(c)].name,
                            same, words[static_cast<size_t>(it.contrast)].c_str(), other);
            }
        }
    }
    Run({"rm", "-rf", work});

    auto row = [&](const char* name, auto pick) {
        std::vector<double> same, other;
        for (const Trial& t : trials)
            if (pick(t)) {
                same.push_back(std::max(0, t.same));
                other.push_back(std::max(0, t.other));
            }
        std::printf("%-38s %5zu %6.3f %10.2f %10.2f\n", name, same.size(), Auc(same, other), Mean(same),
                    Mean(other));
    };
    std::printf("minimal pairs: %zu (both ways); models:", kPairs.size());
    for (const Model& m : kModels) std::printf(" %s", m.voice);
    std::printf("; learners: %zu voices of espeak-ng, flite and festival\n", kLearners.size());
    std::printf("%-38s %5s %6s %10s %10s\n", "condition", "n", "AUC", "same mean", "other mean");
    for (size_t c = 0; c < kConditions.size(); ++c)
        row(kConditions[c].name, [&](const Trial& t) { return t.condition == static_cast<int>(c); });
    row("overall", [](const Trial&) { return true; });
    std::printf("\n%-38s %5s %6s %10s %10s\n", "learner (all conditions)", "n", "AUC", "same mean",
                "other mean");
    for (size_t l = 0; l < kLearners.size(); ++l)
        row(kLearners[l].name, [&](const Trial& t) { return t.learner == static_cast<int>(l); });
    std::printf("\n%-38s %5s %6s %10s %10s\n", "model (all conditions)", "n", "AUC", "same mean",
                "other mean");
    for (size_t m = 0; m < kModels.size(); ++m)
        row(kModels[m].voice, [&](const Trial& t) { return t.model == static_cast<int>(m); });
    std::printf(
        "targets: AUC >= 0.95, same-word mean >= 7, other-word mean <= 4; every condition same >= 6\n");
    std::printf("time: %.0f s with %d worker processes\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), workers);
    return 0;
}
