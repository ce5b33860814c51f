/*
 * Collects recorded words of real speakers from installed packages and marks their vowels by
 * forced alignment. RealEnglishSpeakers walks three package folders; single-word files go through
 * AddWord, and sentences with a transcript go through CutSentence, which aligns the whole sentence
 * and cuts it into words. Both decode with sox to a numbered WAV file under the caller's folder
 * and store into a speaker's word map, where the first usable recording of a word stays. Files or
 * words that cannot be decoded, pronounced or aligned are passed over silently; only an absent
 * package folder is reported, through missing.
 */
#include "real_voices.h"

#include "tools/synth_voices.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace qrv::bench {

namespace {

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Returns bare names, not paths, and only those longer than the suffix, so cutting the suffix off
// leaves a non-empty stem. A folder that cannot be opened gives an empty list.
std::vector<std::string> Files(const std::string& folder, const std::string& suffix) {
    std::vector<std::string> out;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                out.push_back(name);
        }
        closedir(d);
    }
    // readdir gives no fixed order. Since the first recording of a word wins, sorting makes the
    // choice between duplicates repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

// A package's sound as 16-bit mono WAV at its own rate.
Utterance Decoded(const std::string& path, const std::string& out, bool raw16k = false) {
    Utterance u;
    std::vector<std::string> args = {"sox", "-R"};
    // A raw file has no header, so sox must be told its format, and these options have to stand
    // before the input path because they apply to the file that follows them.
    if (raw16k) args.insert(args.end(), {"-t", "raw", "-r", "16000", "-e", "signed", "-b", "16", "-c", "1"});
    args.insert(args.end(), {path, "-c", "1", "-b", "16", out});
    if (!RunQuietly(args)) return u;
    try {
        u.samples = ReadWave(out, u.rate);
    } catch (const std::exception&) {
        return {};
    }
    return u;
}

// Frames of the aligner are 10 ms.
constexpr double kFrameMs = 10;

// The words of a sentence cut out of its recording, each with a little of
// what surrounds it, and its vowels.
void CutSentence(valuation::PhoneAligner& aligner, const Utterance& sentence,
                 const std::vector<std::string>& words, RealSpeaker& speaker) {
    // phones is the whole sentence as one sequence, and wordOf tells for each phone which word it
    // came from: a two-phone word followed by a three-phone word gives 0 0 1 1 1.
    std::vector<std::string> phones;
    std::vector<size_t> wordOf;
    for (size_t w = 0; w < words.size(); ++w) {
        const std::vector<std::string> p = aligner.Pronounce(words[w]);
        // One unknown word gives up the sentence, because its sound would have no phones to align
        // to and would be assigned to its neighbours.
        if (p.empty()) return;
        phones.insert(phones.end(), p.begin(), p.end());
        wordOf.insert(wordOf.end(), p.size(), w);
    }
    const auto spans =
        aligner.Align(valuation::ToDecoderRate(sentence.samples.data(),
                                               static_cast<long>(sentence.samples.size()), sentence.rate),
                      phones, valuation::PhoneAligner::Pauses::Yes);
    // Spans are matched to words by index through wordOf, which holds only with exactly one span
    // per phone.
    if (spans.size() != phones.size()) return;
    for (size_t w = 0; w < words.size(); ++w) {
        // Covers a word repeated within this sentence as well as one stored from an earlier
        // recording.
        if (speaker.words.count(words[w])) continue;
        int from = -1, to = -1;
        std::vector<VowelMark> vowels;
        for (size_t i = 0; i < spans.size(); ++i) {
            if (wordOf[i] != w) continue;
            // The word reaches from its first phone's start to its last phone's end; -1 means that
            // no span was seen yet.
            if (from < 0) from = spans[i].from;
            to = spans[i].to;
            if (const std::string ipa = IpaOfCmu(spans[i].phone); !ipa.empty())
                vowels.push_back({spans[i].from * kFrameMs, spans[i].to * kFrameMs, ipa});
        }
        if (from < 0 || vowels.empty()) continue;
        // Keeps 40 ms on either side, but does not start before the recording does. Frames 50 to
        // 80 are 500 to 800 ms, so the cut runs from 460 to 840 ms, at 16000 Hz about samples 7360
        // to 13440.
        const double startMs = std::max(0.0, from * kFrameMs - 40), endMs = to * kFrameMs + 40;
        const size_t a = static_cast<size_t>(startMs / 1000 * sentence.rate);
        const size_t b = std::min(sentence.samples.size(), static_cast<size_t>(endMs / 1000 * sentence.rate));
        if (b <= a) continue;
        Utterance u;
        u.rate = sentence.rate;
        u.samples.assign(sentence.samples.begin() + static_cast<long>(a),
                         sentence.samples.begin() + static_cast<long>(b));
        // Marks are still in sentence time and must be moved to the start of the cut, margin
        // included: with a cut at 460 ms, a vowel from 600 to 700 ms becomes 140 to 240 ms.
        for (VowelMark& v : vowels) {
            v.startMs -= startMs;
            v.endMs -= startMs;
        }
        u.vowels = std::move(vowels);
        u.segments = SegmentsText(u.vowels);
        speaker.words[words[w]] = std::move(u);
    }
}

void AddWord(valuation::PhoneAligner& aligner, RealSpeaker& speaker, const std::string& word,
             const std::string& path, const std::string& out) {
    // Both checks come first because they spare a run of sox and an alignment for a word that
    // would not be stored.
    if (aligner.Pronounce(word).empty() || speaker.words.count(word)) return;
    Utterance u = Decoded(path, out);
    if (u.Empty()) return;
    u.vowels = AlignedVowels(aligner, u, word);
    // As in CutSentence, a word is stored only with at least one vowel mark, so users of the map
    // can count on one.
    if (u.vowels.empty()) return;
    u.segments = SegmentsText(u.vowels);
    speaker.words[word] = std::move(u);
}

// The index is the digit, which is also the number in the stamp's file name.
const char* kDigits[] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // Drops the sentence marks and tokens that open with a parenthesis. Extraction yields no empty
    // token, so w[0] is valid.
    for (std::string w; in >> w;)
        if (w != "<s>" && w != "</s>" && w[0] != '(') out.push_back(w);
    return out;
}

}  // namespace

std::vector<VowelMark> AlignedVowels(valuation::PhoneAligner& aligner, const Utterance& u,
                                     const std::string& word) {
    std::vector<VowelMark> vowels;
    const std::vector<std::string> phones = aligner.Pronounce(word);
    // Checked before aligning; an empty utterance may also have rate 0, by which the length below
    // would be divided.
    if (phones.empty() || u.Empty()) return vowels;
    // Silence may lie around the word (and the acoustic model's vowel is a
    // place to measure here, not a judgement).
    const auto spans =
        aligner.Align(valuation::ToDecoderRate(u.samples.data(), static_cast<long>(u.samples.size()), u.rate),
                      phones, valuation::PhoneAligner::Pauses::Yes);
    const double lengthMs = u.samples.size() * 1000.0 / u.rate;
    // Each span carries its own phone name, so no index into phones is needed here. The last frame
    // can reach past the sound: 16100 samples at 16000 Hz last 1006.25 ms, and a span ending at
    // frame 101 is cut from 1010 to that.
    for (const auto& s : spans)
        if (const std::string ipa = IpaOfCmu(s.phone); !ipa.empty())
            vowels.push_back({s.from * kFrameMs, std::min(lengthMs, s.to * kFrameMs), ipa});
    return vowels;
}

std::vector<RealSpeaker> RealEnglishSpeakers(valuation::PhoneAligner& aligner, const std::string& folder,
                                             std::vector<std::string>& missing) {
    std::vector<RealSpeaker> speakers;
    int file = 0;
    // Each call takes a new number, and the argument is evaluated even when AddWord returns early,
    // so the numbers on disk can have gaps.
    auto out = [&] { return folder + "/r" + std::to_string(file++) + ".wav"; };
    const std::string ktuberling = "/usr/share/ktuberling/sounds/en";
    if (Exists(ktuberling)) {
        RealSpeaker s{"ktuberling en", "ktuberling-data", Accent::American, {}};
        for (const std::string& name : Files(ktuberling, ".ogg")) {
            // Removes ".ogg", and then anything up to the first underscore: a_cat.ogg becomes cat.
            std::string word = name.substr(0, name.size() - 4);
            if (const size_t bar = word.find('_'); bar != std::string::npos) word = word.substr(bar + 1);
            // Pronounce is asked by spelling, so these two file names are turned into the usual
            // spelling first.
            if (word == "broccolli") word = "broccoli";
            if (word == "sphynx") word = "sphinx";
            AddWord(aligner, s, word, ktuberling + "/" + name, out());
        }
        // Added even when no word was usable, unlike the speakers below, which are left out when
        // empty.
        speakers.push_back(std::move(s));
    } else {
        missing.push_back("ktuberling-data");
    }
    const std::string tux = "/usr/share/tuxpaint/stamps";
    if (Exists(tux)) {
        RealSpeaker names{"tuxpaint animals", "tuxpaint-stamps-default", Accent::American, {}};
        RealSpeaker digits{"tuxpaint digits", "tuxpaint-stamps-default", Accent::American, {}};
        RealSpeaker british{"tuxpaint en_GB", "tuxpaint-stamps-default", Accent::British, {}};
        for (const char* group :
             {"animals/marsupials", "animals/insects", "animals/lizards", "animals/amphibians",
              "animals/rodents", "animals/mammals", "animals/birds", "animals/sea"}) {
            const std::string dir = tux + "/" + group;
            // The 9 characters cut off are "_desc.ogg", so koala_desc.ogg gives the word koala.
            for (const std::string& name : Files(dir, "_desc.ogg"))
                AddWord(aligner, names, name.substr(0, name.size() - 9), dir + "/" + name, out());
        }
        // Names in subfolders deeper down.
        if (DIR* d = opendir((tux + "/animals").c_str())) {
            // This list includes the eight groups already read. Their stored words are skipped by
            // AddWord, and an entry that is not a folder yields no files.
            std::vector<std::string> subs;
            while (const dirent* e = readdir(d))
                if (e->d_name[0] != '.') subs.push_back(e->d_name);
            closedir(d);
            std::sort(subs.begin(), subs.end());
            for (const std::string& sub : subs) {
                const std::string dir = tux + "/animals/" + sub;
                for (const std::string& name : Files(dir, "_desc.ogg"))
                    AddWord(aligner, names, name.substr(0, name.size() - 9), dir + "/" + name, out());
            }
        }
        for (int i = 0; i < 10; ++i) {
            const std::string dir = tux + "/symbols/math/";
            AddWord(aligner, digits, kDigits[i], dir + std::to_string(i) + ".ogg", out());
            // The same ten words go to a second speaker because the accent belongs to the speaker,
            // not to the word. A file that is absent fails to decode and adds nothing.
            AddWord(aligner, british, kDigits[i], dir + std::to_string(i) + "_en_GB.ogg", out());
        }
        // Pointers are used because a braced list of the speakers themselves would copy them, and
        // its elements could not be moved from.
        for (RealSpeaker* s : {&names, &digits, &british})
            if (!s->words.empty()) speakers.push_back(std::move(*s));
    } else {
        missing.push_back("tuxpaint-stamps-default");
    }
    const std::string sphinx = "/usr/share/pocketsphinx/test/data";
    if (Exists(sphinx)) {
        RealSpeaker reader{"librivox reader", "pocketsphinx-testdata", Accent::American, {}};
        RealSpeaker cards{"cards speaker", "pocketsphinx-testdata", Accent::American, {}};
        RealSpeaker digits{"tidigits speaker", "pocketsphinx-testdata", Accent::American, {}};
        auto transcribed = [&](const std::string& dir, const std::string& list, RealSpeaker& s) {
            std::ifstream in(dir + "/" + list);
            for (std::string line; std::getline(in, line);) {
                // A transcript line ends in the recording's name in parentheses: "some words (id)"
                // is cut at the last "(" and read from id.wav. Lines without such a pair are
                // skipped, and a list that cannot be opened adds no words.
                const size_t open = line.rfind('('), close = line.rfind(')');
                if (open == std::string::npos || close == std::string::npos || close < open) continue;
                const std::string id = line.substr(open + 1, close - open - 1);
                const Utterance sentence = Decoded(dir + "/" + id + ".wav", out());
                if (!sentence.Empty()) CutSentence(aligner, sentence, Words(line.substr(0, open)), s);
            }
        };
        transcribed(sphinx + "/librivox", "transcription", reader);
        transcribed(sphinx + "/cards", "cards.transcription", cards);
        const Utterance tidigits = Decoded(sphinx + "/tidigits/dhd.2934z.raw", out(), true);
        // This recording has no transcript read from disk, so its words are given here; alignment
        // needs them in the order in which they are spoken.
        if (!tidigits.Empty())
            CutSentence(aligner, tidigits, {"two", "nine", "three", "four", "zero"}, digits);
        for (RealSpeaker* s : {&reader, &cards, &digits})
            if (!s->words.empty()) speakers.push_back(std::move(*s));
    } else {
        missing.push_back("pocketsphinx-testdata");
    }
    return speakers;
}

}  // namespace qrv::bench
