// How well the scoring library tells a vowel from another: minimal pairs
// spoken by one espeak-ng voice as the model and by other voices and accents
// as learners. Prints the area under the ROC curve of "the same word"
// against "the other word of the pair", and the mean mark of each group.
// Targets: AUC >= 0.95, same-word mean >= 7, other-word mean <= 4.
#include "platform/paths.h"
#include "tools/tts.h"
#include "workbench/valuation_client.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::pair<const char*, const char*>> pairs = {
        {"ship", "sheep"}, {"full", "fool"},  {"bad", "bed"}, {"cat", "cut"}, {"cot", "caught"},
        {"sit", "seat"},   {"pull", "pool"},  {"man", "men"}, {"hat", "hut"}, {"fill", "feel"},
        {"bit", "beat"},   {"look", "luke"},  {"pan", "pen"}, {"cap", "cup"}, {"not", "nought"},
        {"lid", "lead"},   {"hood", "who'd"}, {"sat", "set"}, {"bag", "bug"}, {"dock", "dork"},
    };
    const char* model = "en";
    // Other speakers of the model's accent (women's and men's voices), and
    // other accents, whose vowels really differ: American English merges
    // cot and caught, Scottish English full and fool.
    const std::vector<const char*> speakers = {"en+f3", "en+m3", "en+f2", "en+f4", "en+m7"};
    const std::vector<const char*> accents = {"en-gb-x-rp", "en-us", "en-gb-scotland"};
    std::vector<const char*> learners = speakers;
    learners.insert(learners.end(), accents.begin(), accents.end());
    std::string here = qrv::FolderOfPath(qrv::ProgramFile());
    std::string message;
    auto library = qrv::ValuationLibrary::Load({here, argc > 1 ? argv[1] : here}, message);
    if (!library) {
        std::printf("valuation_eval: %s\n", message.c_str());
        return 1;
    }
    auto doubles = [](const std::vector<short>& s) { return std::vector<double>(s.begin(), s.end()); };
    std::vector<double> same, other, sameSpeakers, otherSpeakers;
    for (auto [a, b] : pairs) {
        for (int direction = 0; direction < 2; ++direction) {
            const char* word = direction ? b : a;
            const char* contrast = direction ? a : b;
            qrv::Speech m = qrv::SpeakWithMarks(model, word);
            for (const char* voice : learners) {
                qrv::Speech u1 = qrv::SpeakWithMarks(voice, word), u2 = qrv::SpeakWithMarks(voice, contrast);
                auto r1 = qrv::ValuateSound(*library, doubles(m.samples), m.sampleRate, doubles(u1.samples),
                                            u1.sampleRate, m.segments);
                auto r2 = qrv::ValuateSound(*library, doubles(m.samples), m.sampleRate, doubles(u2.samples),
                                            u2.sampleRate, m.segments);
                same.push_back(std::max(0, r1.common));
                other.push_back(std::max(0, r2.common));
                if (std::find(speakers.begin(), speakers.end(), voice) != speakers.end()) {
                    sameSpeakers.push_back(same.back());
                    otherSpeakers.push_back(other.back());
                }
                if (std::getenv("QRV_EVAL_DETAIL"))
                    std::printf("%-8s %-14s same %2d  other(%s) %2d\n", word, voice, r1.common, contrast,
                                r2.common);
            }
        }
    }
    // AUC: the chance that a same-word mark beats an other-word mark (ties count half).
    auto auc = [](const std::vector<double>& a, const std::vector<double>& b) {
        double wins = 0;
        for (double s : a)
            for (double o : b) wins += s > o ? 1 : s == o ? 0.5 : 0;
        return wins / (static_cast<double>(a.size()) * b.size());
    };
    auto mean = [](const std::vector<double>& v) {
        double sum = 0;
        for (double x : v) sum += x;
        return v.empty() ? 0 : sum / v.size();
    };
    std::printf("minimal pairs: %zu (both ways), model voice: %s\n", pairs.size(), model);
    std::printf("%-34s %6s %10s %10s\n", "learners", "AUC", "same mean", "other mean");
    std::printf("%-34s %6.3f %10.2f %10.2f\n", "other speakers of the accent (5)",
                auc(sameSpeakers, otherSpeakers), mean(sameSpeakers), mean(otherSpeakers));
    std::printf("%-34s %6.3f %10.2f %10.2f\n", "all, with 3 other accents (8)", auc(same, other), mean(same),
                mean(other));
    std::printf("targets: AUC >= 0.95, same-word mean >= 7, other-word mean <= 4\n");
    return 0;
}
