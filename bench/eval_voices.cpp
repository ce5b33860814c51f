/*
 * Speaks words with three synthesizers and returns each word's samples together with the times of
 * its vowels. SpeakWords picks a path by voice family: for espeak-ng the segments text is parsed
 * into marks, while flite and festival run as child processes that write WAV files and print phone
 * end times. Those times pass through VowelsOfPhones, which keeps the vowels under the course's
 * labels, and FromFile joins them with the samples. A word that fails leaves an empty utterance in
 * its place, so results match the words by index.
 */
#include "eval_voices.h"

#include "audio/sample_source.h"
#include "tools/tts.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

extern char** environ;

namespace qrv::bench {

const char* FamilyName(Family family) {
    switch (family) {
        case Family::Espeak: return "espeak-ng";
        case Family::Flite: return "flite";
        case Family::Festival: return "festival";
    }
    return "?";
}

// Times are rounded to whole milliseconds, so the text is coarser than the marks: a vowel from
// 120.4 to 299.6 ms labelled ɪ gives s120\|300\ɪ. An empty list gives just "s". MarksOfSegments
// reads the same layout back.
std::string SegmentsText(const std::vector<VowelMark>& vowels) {
    std::string text = "s";
    for (const VowelMark& v : vowels) {
        if (text.size() > 1) text += "|";
        text += std::to_string(std::lround(v.startMs)) + "\\|" + std::to_string(std::lround(v.endMs)) + "\\" +
                v.label;
    }
    return text;
}

namespace {

// Runs a program; its standard output comes back in output (when given).
bool Run(const std::vector<std::string>& args, std::string* output) {
    // The pointers borrow from args, which outlives the call, and posix_spawnp needs the list to
    // end in a null pointer.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipeEnds[2] = {-1, -1};
    if (output && pipe(pipeEnds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output) {
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (output) {
        // The parent's copy of the write end has to be closed before the loop: read reports end of
        // file only once no writer is left. Reading to the end also comes before waitpid, since a
        // child blocked on a full pipe would not exit.
        close(pipeEnds[1]);
        if (spawned == 0) {
            char buffer[4096];
            for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
                output->append(buffer, static_cast<size_t>(n));
        }
        close(pipeEnds[0]);
    }
    if (spawned != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal counts as a failure, just like a non-zero exit status.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// flite's and festival's phones (CMU's American set) as the course's labels.
const std::map<std::string, std::string>& CmuVowels() {
    // Keys are lower case without stress digits, so callers normalize a phone before the lookup. A
    // phone that is not here is treated as no vowel. Labels may repeat: ax and axr both give ə.
    static const std::map<std::string, std::string> table = {
        {"iy", "iː"}, {"ih", "ɪ"},  {"eh", "e"},  {"ae", "æ"},  {"aa", "ɑː"}, {"ao", "ɔː"},
        {"uh", "ʊ"},  {"uw", "uː"}, {"ah", "ʌ"},  {"ax", "ə"},  {"er", "ɜː"}, {"axr", "ə"},
        {"ey", "eɪ"}, {"ay", "aɪ"}, {"oy", "ɔɪ"}, {"ow", "əʊ"}, {"aw", "aʊ"},
    };
    return table;
}

// Phones and their end times (s) as "name end" pairs: the vowels.
std::vector<VowelMark> VowelsOfPhones(const std::vector<std::pair<std::string, double>>& phones) {
    std::vector<VowelMark> vowels;
    // Only end times are given, so a phone starts where the one before it ended: pau 0.164, sh
    // 0.273, ih 0.380 yields one mark, ɪ from 273 to 380 ms.
    double start = 0;
    for (const auto& [name, end] : phones) {
        std::string base = name;
        while (!base.empty() && std::isdigit(static_cast<unsigned char>(base.back()))) base.pop_back();
        if (auto it = CmuVowels().find(base); it != CmuVowels().end() && end > start)
            vowels.push_back({start * 1000, end * 1000, it->second});
        // Consonants and pauses move the start as well; otherwise the next vowel would stretch
        // back over them.
        start = end;
    }
    return vowels;
}

// Joins a synthesizer's WAV file with its vowel marks. When reading throws, the marks are dropped
// too, so an empty utterance carries no vowels.
Utterance FromFile(const std::string& path, std::vector<VowelMark> vowels) {
    Utterance u;
    try {
        u.samples = ReadWave(path, u.rate);
    } catch (const std::exception&) {
        return {};
    }
    const double lengthMs = u.rate > 0 ? u.samples.size() * 1000.0 / u.rate : 0;
    // Ends are cut to the length of the sound before the segments text is built, so text and marks
    // agree.
    for (VowelMark& v : vowels) v.endMs = std::min(v.endMs, lengthMs);
    u.vowels = std::move(vowels);
    u.segments = SegmentsText(u.vowels);
    return u;
}

Utterance Flite(const Voice& voice, const std::string& word, const std::string& path) {
    std::string printed;
    if (!Run({"flite", "-voice", voice.id, "-psdur", "-t", word, "-o", path}, &printed)) return {};
    // "pau:0.164 sh:0.273 ih:0.380 ..."
    std::vector<std::pair<std::string, double>> phones;
    std::istringstream in(printed);
    for (std::string item; in >> item;) {
        // The last colon splits name from time; items without one are skipped as not being phones.
        const size_t colon = item.rfind(':');
        if (colon == std::string::npos) continue;
        phones.emplace_back(item.substr(0, colon), std::atof(item.c_str() + colon + 1));
    }
    return FromFile(path, VowelsOfPhones(phones));
}

// One festival process speaks all the words and prints their phones.
std::vector<Utterance> Festival(const Voice& voice, const std::vector<std::string>& words,
                                const std::string& folder) {
    const std::string script = folder + "/" + voice.id + ".scm";
    {
        // The inner block closes the stream, which flushes the script to disk before festival is
        // started on it.
        std::ofstream out(script);
        // The voice's id is itself the Scheme call that selects it. For each word, say saves the
        // wave and prints one line: "@", then name and end time of each segment.
        out << "(" << voice.id << ")\n"
            << "(define (say w f)\n"
               " (let ((utt (SynthText w)))\n"
               "  (utt.save.wave utt f 'riff)\n"
               "  (format t \"@\")\n"
               "  (mapcar (lambda (s) (format t \" %s %f\" (item.name s) (item.feat s \"end\")))\n"
               "          (utt.relation.items utt 'Segment))\n"
               "  (format t \"\\n\")))\n";
        for (size_t i = 0; i < words.size(); ++i)
            out << "(say \"" << words[i] << "\" \"" << folder << "/" << voice.id << "_" << i << ".wav\")\n";
    }
    std::string printed;
    std::vector<Utterance> result(words.size());
    // If the process fails as a whole, there is still one empty utterance per word.
    if (!Run({"festival", "-b", script}, &printed)) return result;
    std::istringstream lines(printed);
    size_t i = 0;
    for (std::string line; std::getline(lines, line) && i < words.size();) {
        // Only lines marked with "@" advance i, so other output cannot shift the phones onto the
        // wrong word. The i-th marked line belongs to the file that the script numbered i.
        if (line.empty() || line[0] != '@') continue;
        std::istringstream in(line.substr(1));
        std::vector<std::pair<std::string, double>> phones;
        std::string name;
        double end = 0;
        while (in >> name >> end) phones.emplace_back(name, end);
        result[i] =
            FromFile(folder + "/" + voice.id + "_" + std::to_string(i) + ".wav", VowelsOfPhones(phones));
        ++i;
    }
    return result;
}

// espeak-ng's segments text as marks.
std::vector<VowelMark> MarksOfSegments(const std::string& segments) {
    std::vector<VowelMark> vowels;
    // "s<start>\|<end>\<label>|..."
    std::string rest = segments.substr(segments.empty() ? 0 : 1);
    size_t at = 0;
    while (at < rest.size()) {
        size_t bar = rest.find("\\|", at);
        if (bar == std::string::npos) break;
        // The search starts past the two characters of the first separator, or it would find that
        // same backslash again. In 120\|300\ɪ|400\|520\ə bar is 3 and slash is 8, which leaves 300
        // between them and ɪ up to the next bar.
        size_t slash = rest.find('\\', bar + 2);
        if (slash == std::string::npos) break;
        size_t next = rest.find('|', slash + 1);
        VowelMark v;
        v.startMs = std::atof(rest.substr(at, bar - at).c_str());
        v.endMs = std::atof(rest.substr(bar + 2, slash - bar - 2).c_str());
        v.label = rest.substr(slash + 1, next == std::string::npos ? std::string::npos : next - slash - 1);
        vowels.push_back(v);
        // The last mark has no bar after it. An incomplete mark also ends the loop, and the marks
        // read before it are kept.
        if (next == std::string::npos) break;
        at = next + 1;
    }
    return vowels;
}

}  // namespace

// Accepts either case and drops digits, so IH1 becomes ih and gives ɪ. With its stress gone, AH0
// gives ʌ like AH1, not ə.
std::string IpaOfCmu(const std::string& phone) {
    std::string base;
    for (char c : phone)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            base += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto found = CmuVowels().find(base);
    return found == CmuVowels().end() ? std::string() : found->second;
}

bool RunQuietly(const std::vector<std::string>& args) {
    return Run(args, nullptr);
}

// Samples keep their 16-bit scale, -32768 to 32767, and are not normalized to 1. Callers here
// catch std::exception around it.
std::vector<double> ReadWave(const std::string& path, int& rate) {
    std::vector<int16_t> samples = ReadWavChannel(path, 0, rate);
    return {samples.begin(), samples.end()};
}

void WriteWave(const std::string& path, const std::vector<double>& samples, int rate) {
    std::vector<short> s;
    s.reserve(samples.size());
    // Clamping comes before the narrowing: 40000 is written as 32767 instead of wrapping to a
    // negative value.
    for (double x : samples) s.push_back(static_cast<short>(std::clamp(std::lround(x), -32768l, 32767l)));
    TWavFileReceive out;
    out.Open(path, rate, 1, 2);
    out.WriteBlock(0, s.data(), static_cast<int>(s.size()));
    out.Close();
}

std::vector<Utterance> SpeakWords(const Voice& voice, const std::vector<std::string>& words,
                                  const std::string& folder) {
    std::vector<Utterance> result;
    switch (voice.family) {
        case Family::Espeak:
            for (const std::string& word : words) {
                Utterance u;
                try {
                    Speech s = SpeakWithMarks(voice.id, word);
                    u.rate = s.sampleRate;
                    u.samples.assign(s.samples.begin(), s.samples.end());
                    u.segments = s.segments;
                    u.vowels = MarksOfSegments(s.segments);
                } catch (const std::exception&) {
                }
                // Pushed even after an exception, so that result[i] stays the utterance of
                // words[i].
                result.push_back(std::move(u));
            }
            return result;
        case Family::Flite:
            for (size_t i = 0; i < words.size(); ++i)
                result.push_back(
                    Flite(voice, words[i], folder + "/" + voice.id + "_" + std::to_string(i) + ".wav"));
            return result;
        case Family::Festival: return Festival(voice, words, folder);
    }
    return result;
}

}  // namespace qrv::bench
