/*
 * Finds the English voices of espeak-ng, flite and festival and has them speak words, returning
 * samples together with timed sound labels in milliseconds. SpeakWords picks the synthesizer:
 * espeak-ng is reached through SpeakWithMarks, while flite and festival run as programs through
 * RunProgram, write WAV files into the caller's folder and print their phones. Those phones carry
 * end times in seconds and pass through VowelsOfPhones and FromFile, which joins them to the
 * samples. A synthesizer that is missing or fails leads to empty results and not to an exception.
 */
#include "tools/synth_voices.h"

#include "audio/sample_source.h"
#include "tools/tts.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

extern char** environ;

namespace qrv {

namespace {

struct Family {
    Synthesizer synthesizer;
    const char* name;
};
// The one list of name prefixes, used both to write a voice name and to parse it, so the two
// directions agree.
constexpr Family kFamilies[] = {
    {Synthesizer::EspeakNg, "espeak-ng"}, {Synthesizer::Flite, "flite"}, {Synthesizer::Festival, "festival"}};

// flite's and festival's phones (CMU's American set) as the course's labels.
const std::map<std::string, std::string>& CmuVowels() {
    static const std::map<std::string, std::string> table = {
        {"iy", "iː"}, {"ih", "ɪ"},  {"eh", "e"},  {"ae", "æ"},  {"aa", "ɑː"}, {"ao", "ɔː"},
        {"uh", "ʊ"},  {"uw", "uː"}, {"ah", "ʌ"},  {"ax", "ə"},  {"er", "ɜː"}, {"axr", "ə"},
        {"ey", "eɪ"}, {"ay", "aɪ"}, {"oy", "ɔɪ"}, {"ow", "əʊ"}, {"aw", "aʊ"},
    };
    return table;
}

}  // namespace

// Drops digits and lowers the case before the lookup: "AH0" becomes "ah" and gives "ʌ". A phone
// that is no vowel, such as "K", gives an empty string.
std::string IpaOfCmu(const std::string& phone) {
    std::string base;
    for (char c : phone)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            base += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto found = CmuVowels().find(base);
    return found == CmuVowels().end() ? std::string() : found->second;
}

namespace {

// Phones and their end times (s): the vowels.
std::vector<VowelTiming> VowelsOfPhones(const std::vector<std::pair<std::string, double>>& phones) {
    std::vector<VowelTiming> vowels;
    double start = 0;
    for (const auto& [name, end] : phones) {
        std::string base = name;
        while (!base.empty() && std::isdigit(static_cast<unsigned char>(base.back()))) base.pop_back();
        // A vowel that would have no length or a negative one is left out.
        if (auto it = CmuVowels().find(base); it != CmuVowels().end() && end > start)
            vowels.push_back({start * 1000, end * 1000, it->second});
        // Moves on for consonants and pauses too; otherwise the next vowel would begin too early.
        start = end;
    }
    return vowels;
}

// Joins the first channel of a WAV file to timings made beforehand. An unreadable file gives an
// empty word, and the timings are dropped with it.
SpokenWord FromFile(const std::string& path, std::vector<VowelTiming> vowels) {
    SpokenWord word;
    try {
        const std::vector<int16_t> samples = ReadWavChannel(path, 0, word.rate);
        word.samples.assign(samples.begin(), samples.end());
    } catch (const std::exception&) {
        return {};
    }
    const double lengthMs = word.rate > 0 ? word.samples.size() * 1000.0 / word.rate : 0;
    // Printed times can run past the end of the sound. With 8,000 samples at 16,000 Hz the length
    // is 500 ms, so an end of 512 becomes 500.
    for (VowelTiming& v : vowels) v.endMs = std::min(v.endMs, lengthMs);
    word.vowels = std::move(vowels);
    return word;
}

// espeak-ng's segments text ("s<start>\|<end>\<label>|...") as timings.
std::vector<VowelTiming> VowelsOfSegments(const std::string& segments) {
    std::vector<VowelTiming> vowels;
    // Skips the leading letter. The test for empty matters because substr(1) throws on an empty
    // string.
    const std::string rest = segments.substr(segments.empty() ? 0 : 1);
    size_t at = 0;
    while (at < rest.size()) {
        const size_t bar = rest.find("\\|", at);
        if (bar == std::string::npos) break;
        const size_t slash = rest.find('\\', bar + 2);
        if (slash == std::string::npos) break;
        // Searching behind the second backslash avoids the bar inside "\|". If there is no further
        // bar, the label runs to the end of the text.
        const size_t next = rest.find('|', slash + 1);
        VowelTiming v;
        v.startMs = std::atof(rest.substr(at, bar - at).c_str());
        v.endMs = std::atof(rest.substr(bar + 2, slash - bar - 2).c_str());
        v.label = rest.substr(slash + 1, next == std::string::npos ? std::string::npos : next - slash - 1);
        vowels.push_back(v);
        if (next == std::string::npos) break;
        at = next + 1;
    }
    return vowels;
}

SpokenWord Espeak(const std::string& voice, const std::string& text) {
    SpokenWord word;
    try {
        Speech speech = SpeakWithMarks(voice, text);
        word.rate = speech.sampleRate;
        word.samples = std::move(speech.samples);
        word.vowels = VowelsOfSegments(speech.segments);
    } catch (const std::exception&) {
        return {};
    }
    return word;
}

// Has flite write the sound to path and print its phones with their end times, which are then
// matched to that file.
SpokenWord Flite(const std::string& voice, const std::string& text, const std::string& path) {
    std::string printed;
    if (!RunProgram({"flite", "-voice", voice, "-psdur", "-t", text, "-o", path}, &printed)) return {};
    // "pau:0.164 sh:0.273 ih:0.380 ..."
    std::vector<std::pair<std::string, double>> phones;
    std::istringstream in(printed);
    for (std::string item; in >> item;) {
        // Splits at the last colon, so that a colon within the phone's name would stay there.
        const size_t colon = item.rfind(':');
        if (colon == std::string::npos) continue;
        phones.emplace_back(item.substr(0, colon), std::atof(item.c_str() + colon + 1));
    }
    return FromFile(path, VowelsOfPhones(phones));
}

// A text as a string of festival's Scheme.
std::string SchemeString(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// One festival process speaks all the words and prints their phones.
std::vector<SpokenWord> Festival(const std::string& voice, const std::vector<std::string>& words,
                                 const std::string& folder) {
    const std::string stem = folder + "/" + voice;
    const std::string script = stem + ".scm";
    {
        // The enclosing block closes the file before festival is started. Without it, part of the
        // script could still be in the stream's buffer.
        std::ofstream out(script);
        // The voice stands in the script as bare Scheme, not as a string, so its id must hold no
        // blanks, quotes or brackets. ParseVoiceName refuses those.
        out << "(voice_" << voice << ")\n"
            << "(define (say w f)\n"
               " (let ((utt (SynthText w)))\n"
               "  (utt.save.wave utt f 'riff)\n"
               "  (format t \"@\")\n"
               "  (mapcar (lambda (s) (format t \" %s %f\" (item.name s) (item.feat s \"end\")))\n"
               "          (utt.relation.items utt 'Segment))\n"
               "  (format t \"\\n\")))\n";
        for (size_t i = 0; i < words.size(); ++i)
            out << "(say " << SchemeString(words[i]) << " "
                << SchemeString(stem + "_" + std::to_string(i) + ".wav") << ")\n";
    }
    std::string printed;
    // Sized in advance, so that even a failed run returns one entry, though empty, for each word.
    std::vector<SpokenWord> result(words.size());
    if (!RunProgram({"festival", "-b", script}, &printed)) return result;
    std::istringstream lines(printed);
    size_t i = 0;
    for (std::string line; std::getline(lines, line) && i < words.size();) {
        // The script starts each phone line with "@"; whatever else festival prints is skipped
        // without advancing i.
        if (line.empty() || line[0] != '@') continue;
        std::istringstream in(line.substr(1));
        std::vector<std::pair<std::string, double>> phones;
        std::string name;
        double end = 0;
        while (in >> name >> end) phones.emplace_back(name, end);
        // The file name must be built exactly as in the script above, since the counter is what
        // ties a line to its word.
        result[i] = FromFile(stem + "_" + std::to_string(i) + ".wav", VowelsOfPhones(phones));
        ++i;
    }
    return result;
}

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

}  // namespace

std::string SynthVoice::Name() const {
    for (const Family& family : kFamilies)
        if (family.synthesizer == synthesizer) return std::string(family.name) + "/" + id;
    return id;
}

// "flite/slt" gives the voice slt of flite, and an unknown prefix gives nothing. A text without a
// slash is all id and keeps the default synthesizer of SynthVoice. Only the first slash splits.
std::optional<SynthVoice> ParseVoiceName(const std::string& text) {
    const size_t slash = text.find('/');
    SynthVoice voice;
    if (slash == std::string::npos) {
        voice.id = text;
    } else {
        const std::string family = text.substr(0, slash);
        auto found = std::find_if(std::begin(kFamilies), std::end(kFamilies),
                                  [&](const Family& f) { return family == f.name; });
        if (found == std::end(kFamilies)) return std::nullopt;
        voice.synthesizer = found->synthesizer;
        voice.id = text.substr(slash + 1);
    }
    // The id ends up in festival's script and in file names, so an empty one or one with blanks,
    // quotes, backslashes or parentheses is refused.
    if (voice.id.empty() || voice.id.find_first_of(" \t\r\n\"\\()") != std::string::npos) return std::nullopt;
    return voice;
}

// Asks each synthesizer in turn and skips those that fail, so the list may be empty. The folder
// must be writable for the small festival script.
std::vector<SynthVoice> InstalledEnglishVoices(const std::string& folder) {
    std::vector<SynthVoice> voices;
    try {
        for (const std::string& name : EspeakEnglishVoices()) voices.push_back({Synthesizer::EspeakNg, name});
    } catch (const std::exception&) {
    }
    // "Voices available: kal awb_time kal16 awb rms slt "
    std::string listed;
    if (RunProgram({"flite", "-lv"}, &listed)) {
        const size_t colon = listed.find(':');
        for (const std::string& name : Words(colon == std::string::npos ? listed : listed.substr(colon + 1)))
            if (name.find("_time") == std::string::npos) voices.push_back({Synthesizer::Flite, name});
    }
    const std::string script = folder + "/voices.scm";
    // The temporary stream is closed at the end of this statement, so the script is complete when
    // festival reads it.
    std::ofstream(script) << "(print (voice.list))\n";
    // RunProgram appends to its output, so flite's list has to be cleared first.
    listed.clear();
    if (RunProgram({"festival", "-b", script}, &listed)) {
        // "(cmu_us_slt_arctic_hts ked_diphone)"
        for (char& c : listed)
            if (c == '(' || c == ')') c = ' ';
        for (const std::string& name : Words(listed)) voices.push_back({Synthesizer::Festival, name});
    }
    return voices;
}

// Results follow the order of words. flite is started once per word, festival once for all of
// them; the WAV files stay in the folder.
std::vector<SpokenWord> SpeakWords(const SynthVoice& voice, const std::vector<std::string>& words,
                                   const std::string& folder) {
    std::vector<SpokenWord> result;
    switch (voice.synthesizer) {
        case Synthesizer::EspeakNg:
            for (const std::string& word : words) result.push_back(Espeak(voice.id, word));
            return result;
        case Synthesizer::Flite:
            for (size_t i = 0; i < words.size(); ++i)
                result.push_back(
                    Flite(voice.id, words[i], folder + "/" + voice.id + "_" + std::to_string(i) + ".wav"));
            return result;
        case Synthesizer::Festival: return Festival(voice.id, words, folder);
    }
    return result;
}

// Runs a program found through PATH without a shell, so spaces and quotes in an argument arrive
// unchanged. args must not be empty. True means that it exited with status 0; on false, output may
// still have gained text.
bool RunProgram(const std::vector<std::string>& args, std::string* output) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipeEnds[2] = {-1, -1};
    if (output && pipe(pipeEnds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output) {
        // The child's standard output becomes the pipe first; then its two spare pipe ends are
        // closed.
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
        // The parent must give up its writing end, or the read below would never see the end of
        // the output.
        close(pipeEnds[1]);
        // Reading comes before waitpid: a child that fills the pipe would otherwise block while
        // the parent waits for it to exit.
        if (spawned == 0) {
            char buffer[4096];
            for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
                output->append(buffer, static_cast<size_t>(n));
        }
        close(pipeEnds[0]);
    }
    if (spawned != 0) return false;
    int status = 0;
    // A signal can interrupt the wait, so it is repeated until the child has been collected.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace qrv
