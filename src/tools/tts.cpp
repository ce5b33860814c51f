#include "tools/tts.h"

#include <espeak-ng/speak_lib.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>

namespace qrv {

namespace {

// A mark in the sound, in milliseconds from its start. Marks that are not phonemes carry an empty
// name and serve only to end a vowel before them.
struct Event {
    int ms;
    bool phoneme;
    std::string name;
};

struct Collector {
    std::vector<short> samples;
    std::vector<Event> events;
};
// Set only while SpeakWithMarks synthesises, under g_espeak. It points at a local there, so it
// must be null again before that function leaves.
Collector* g_collector = nullptr;

int OnSynth(short* wav, int count, espeak_EVENT* events) {
    if (!g_collector) return 0;
    if (wav && count > 0) g_collector->samples.insert(g_collector->samples.end(), wav, wav + count);
    for (espeak_EVENT* e = events; e && e->type != espeakEVENT_LIST_TERMINATED; ++e) {
        if (e->type == espeakEVENT_PHONEME) {
            // A mnemonic of the full 8 bytes has no terminator of its own; the ninth, zeroed byte
            // ends it.
            char name[9] = {};
            std::memcpy(name, e->id.string, 8);
            g_collector->events.push_back({e->audio_position, true, name});
        } else if (e->type == espeakEVENT_END || e->type == espeakEVENT_WORD ||
                   e->type == espeakEVENT_MSG_TERMINATED) {
            g_collector->events.push_back({e->audio_position, false, ""});
        }
    }
    return 0;
}

// espeak-ng's vowel mnemonics start with one of these.
bool IsVowel(const std::string& phoneme) {
    return !phoneme.empty() && std::strchr("aAeEiIoOuUV@03", phoneme[0]) != nullptr && phoneme != "_";
}

// The course labels its vowels in IPA, the British set: espeak-ng's English
// mnemonics (of its en, en-gb and en-us voices) to those labels. A vowel
// with a further sound in one phoneme ("fire", "power") keeps its first.
const std::map<std::string, std::string>& CourseVowels() {
    static const std::map<std::string, std::string> table = {
        {"a", "æ"},   {"aa", "ɑː"},  {"a2", "ə"},   {"a#", "ə"},   {"0", "ɒ"},   {"V", "ʌ"},   {"i:", "iː"},
        {"i", "ɪ"},   {"I", "ɪ"},    {"I2", "ɪ"},   {"I#", "ɪ"},   {"E", "e"},   {"e", "e"},   {"A:", "ɑː"},
        {"A@", "ɑː"}, {"A", "ɑː"},   {"O:", "ɔː"},  {"O@", "ɔː"},  {"o@", "ɔː"}, {"O", "ɔː"},  {"U", "ʊ"},
        {"u:", "uː"}, {"3:", "ɜː"},  {"3", "ə"},    {"@", "ə"},    {"@2", "ə"},  {"@5", "ə"},  {"@L", "ə"},
        {"eI", "eɪ"}, {"aI", "aɪ"},  {"aI@", "aɪ"}, {"aI3", "aɪ"}, {"OI", "ɔɪ"}, {"oU", "əʊ"}, {"o", "əʊ"},
        {"aU", "aʊ"}, {"aU@", "aʊ"}, {"i@", "ɪə"},  {"i@3", "ɪə"}, {"I@", "ɪə"}, {"e@", "eə"}, {"U@", "ʊə"},
    };
    return table;
}

std::string CourseLabel(const std::string& mnemonic) {
    const auto& table = CourseVowels();
    if (auto it = table.find(mnemonic); it != table.end()) return it->second;
    // A variant mark (a digit or "#") after a known vowel.
    std::string base = mnemonic;
    // "aI2" loses its mark and is found as "aI", giving "aɪ". At least one character stays, so "3"
    // is not emptied.
    while (base.size() > 1 && (std::isdigit(static_cast<unsigned char>(base.back())) || base.back() == '#'))
        base.pop_back();
    if (auto it = table.find(base); it != table.end()) return it->second;
    // Another voice's vowel: its first letter's vowel.
    if (auto it = table.find(mnemonic.substr(0, 1)); it != table.end()) return it->second;
    return "ə";
}

std::mutex g_espeak;

// Under g_espeak: espeak-ng started once; its sample rate.
int Started() {
    static int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr,
                                        espeakINITIALIZE_PHONEME_EVENTS | espeakINITIALIZE_DONT_EXIT);
    if (rate <= 0) throw std::runtime_error("espeak-ng cannot start");
    return rate;
}

// Under g_espeak: espeak-ng speaking with the voice. Returns its sample rate.
int StartVoice(const std::string& voice, const std::string& text) {
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        throw std::runtime_error("the text is empty: there is nothing to speak");
    const int rate = Started();
    if (espeak_SetVoiceByName(voice.c_str()) != EE_OK)
        throw std::runtime_error("espeak-ng has no voice '" + voice + "'");
    return rate;
}

// An MBROLA voice ("mb/mb-us2") speaks only with its voice file
// (/usr/share/mbrola/us2); without it espeak-ng says nothing or falls back.
bool MbrolaVoiceInstalled(const std::string& identifier) {
    std::string database = identifier.substr(identifier.rfind('/') + 1);
    if (database.rfind("mb-", 0) == 0) database.erase(0, 3);
    database = database.substr(0, database.find('-'));
    struct stat info {};
    for (const std::string& path :
         {"/usr/share/mbrola/" + database + "/" + database, "/usr/share/mbrola/" + database})
        if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return true;
    return false;
}

}  // namespace

std::vector<std::string> EspeakEnglishVoices() {
    std::lock_guard<std::mutex> lock(g_espeak);
    Started();
    std::vector<std::string> names;
    for (const espeak_VOICE** v = espeak_ListVoices(nullptr); v && *v; ++v) {
        const espeak_VOICE& voice = **v;
        if (!voice.languages || !voice.identifier) continue;
        // (priority byte, language) pairs; the first names the voice.
        const std::string language = voice.languages[0] ? voice.languages + 1 : "";
        if (language != "en" && language.rfind("en-", 0) != 0) continue;
        const std::string identifier = voice.identifier;
        if (identifier.rfind("mb/", 0) == 0 && !MbrolaVoiceInstalled(identifier)) continue;
        // espeak-ng takes a voice by its file's name ("gmw/en-GB-scotland"),
        // in any letter case; not every language is one ("en-gb" is "en").
        std::string name = identifier.substr(identifier.rfind('/') + 1);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

std::string IpaOf(const std::string& voice, const std::string& text) {
    std::lock_guard<std::mutex> lock(g_espeak);
    StartVoice(voice, text);
    std::string ipa;
    const void* next = text.c_str();
    // One clause at a time, until the text is used up.
    while (next) {
        // The call moves next past the clause it read and sets it to null at the end of the text,
        // which ends the loop. next points into text, which must stay unchanged meanwhile.
        const char* clause = espeak_TextToPhonemes(&next, espeakCHARS_UTF8, espeakPHONEMES_IPA);
        if (!clause) break;
        std::string part = clause;
        while (!part.empty() && part.back() == ' ') part.pop_back();
        size_t first = part.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        if (!ipa.empty()) ipa += ' ';
        ipa += part.substr(first);
    }
    return ipa;
}

Speech SpeakWithMarks(const std::string& voice, const std::string& text) {
    std::lock_guard<std::mutex> lock(g_espeak);
    const int rate = StartVoice(voice, text);
    Collector collector;
    g_collector = &collector;
    espeak_SetSynthCallback(OnSynth);
    espeak_ERROR error =
        espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
    espeak_Synchronize();
    // Cleared before the error check: the throw below would otherwise leave the pointer at a
    // collector that is gone.
    g_collector = nullptr;
    if (error != EE_OK) throw std::runtime_error("espeak-ng could not speak the text");

    Speech speech;
    speech.sampleRate = rate;
    speech.samples = std::move(collector.samples);
    speech.segments = "s";
    // The end of the sound closes a vowel that no later mark closes: 11025 samples at 22050 give
    // 500 ms.
    const int endMs = static_cast<int>(speech.samples.size() * 1000LL / rate);
    for (size_t i = 0; i < collector.events.size(); ++i) {
        const Event& e = collector.events[i];
        if (!e.phoneme || !IsVowel(e.name)) continue;
        int end = endMs;
        // The vowel ends at the first mark strictly later than its start, whatever its kind. With
        // a vowel at 120, a word mark also at 120 and the next phoneme at 210, the segment is 120
        // to 210.
        for (size_t j = i + 1; j < collector.events.size(); ++j)
            if (collector.events[j].ms > e.ms) {
                end = collector.events[j].ms;
                break;
            }
        if (end <= e.ms) continue;
        if (speech.segments.size() > 1) speech.segments += "|";
        speech.segments += std::to_string(e.ms) + "\\|" + std::to_string(end) + "\\" + CourseLabel(e.name);
    }
    return speech;
}

}  // namespace qrv
