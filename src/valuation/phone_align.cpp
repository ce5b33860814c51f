/*
 * Turns phone alignment into recognition with a very narrow grammar: a request is written as a
 * JSGF rule over one-phone words, decoded, and the segments of the best path are read back as
 * phone spans. Open comes first; it reads the pronunciation dictionary into memory, writes a
 * temporary dictionary of the phone words and starts the decoder on it. The three Align calls
 * differ in the slots their grammar leaves open, and share the path through Grammar, Decode and
 * WordPhones. VowelGoodness runs a closed and an open search over the same samples and compares
 * their totals. All searches of an aligner use its one decoder, one after the other.
 */
#include "valuation/phone_align.h"

#include "valuation/formants.h"

#include <pocketsphinx.h>
#include <unistd.h>

#include <sys/stat.h>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qrv::valuation {

namespace {

// Feeds both the decoder's dictionary and the alternatives of an open slot. SIL is left out on
// purpose of the grammar: an open slot must be filled by a phone, not by silence.
const std::vector<std::string> kPhones = {"AA", "AE", "AH", "AO", "AW", "AY", "B",  "CH", "D",  "DH",
                                          "EH", "ER", "EY", "F",  "G",  "HH", "IH", "IY", "JH", "K",
                                          "L",  "M",  "N",  "NG", "OW", "OY", "P",  "R",  "S",  "SH",
                                          "T",  "TH", "UH", "UW", "V",  "W",  "Y",  "Z",  "ZH"};

// The grammar's word for a phone: "ph" and the phone in lower case.
std::string WordOf(const std::string& phone) {
    std::string word = "ph";
    for (char c : phone) word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word;
}

// Undoes WordOf: "phiy" gives "IY", and a variant such as "phiy(2)" gives "IY" too, since copying
// stops at the bracket. "phsil" becomes "SIL" the same way, and a word without the prefix, such as
// the decoder's own "<sil>", counts as silence.
std::string PhoneOf(const std::string& word) {
    if (word.size() < 3 || word.compare(0, 2, "ph") != 0) return "SIL";
    std::string phone;
    for (size_t i = 2; i < word.size() && word[i] != '('; ++i)
        phone += static_cast<char>(std::toupper(static_cast<unsigned char>(word[i])));
    return phone;
}

// True for a folder as well as a file, and no proof that it can be read; that shows when Open
// reads it.
bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

// Looks for the same two files Open asks for, so a folder returned here passes Open's first check.
std::string PhoneAligner::InstalledModel() {
    const char* folders[] = {"/usr/share/pocketsphinx/model/en-us"};
    for (const char* f : folders)
        if (Exists(std::string(f) + "/en-us/mdef") && Exists(std::string(f) + "/cmudict-en-us.dict"))
            return f;
    return "";
}

// Each failure sets why and returns nullptr; the half-built aligner is then destroyed, and its
// destructor cleans up whatever had been made by then. On success why is left as it was.
std::unique_ptr<PhoneAligner> PhoneAligner::Open(const std::string& modelFolder, std::string& why) {
    const std::string hmm = modelFolder + "/en-us", dictionary = modelFolder + "/cmudict-en-us.dict";
    if (modelFolder.empty() || !Exists(hmm + "/mdef") || !Exists(dictionary)) {
        why = "no acoustic model in " + (modelFolder.empty() ? std::string("(none)") : modelFolder);
        return nullptr;
    }
    std::unique_ptr<PhoneAligner> aligner(new PhoneAligner);
    {
        std::ifstream in(dictionary);
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            std::string word;
            // Further pronunciations are listed as "word(2)"; skipping them leaves the first one.
            if (!(fields >> word) || word.find('(') != std::string::npos) continue;
            std::vector<std::string> phones;
            // The stress digit goes, so "IY1" is stored as "IY" and matches the names in kPhones.
            for (std::string p; fields >> p;) {
                while (!p.empty() && std::isdigit(static_cast<unsigned char>(p.back()))) p.pop_back();
                phones.push_back(p);
            }
            aligner->words_.emplace(std::move(word), std::move(phones));
        }
    }
    if (aligner->words_.empty()) {
        why = "cannot read " + dictionary;
        return nullptr;
    }
    // The decoder's dictionary: one word per phone.
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkstemp needs the six X at the end and overwrites them with
    // the name it chose, hence the writable, zero-terminated copy below.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qrv-phones-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        why = "cannot write the phone dictionary in " + pattern;
        return nullptr;
    }
    std::string text;
    for (const std::string& p : kPhones) text += WordOf(p) + " " + p + "\n";
    text += "phsil SIL\n";
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    // Recorded before the write is checked, so that the destructor removes the file after a failed
    // write too.
    aligner->dictionaryFile_ = name.data();
    if (!written) {
        why = "cannot write " + aligner->dictionaryFile_;
        return nullptr;
    }
    // Scores of two searches compare only when every senone is computed;
    // noise removal and silence removal carry state across utterances and
    // move the frames. Silence is where the grammar says only.
    cmd_ln_t* config = cmd_ln_init(
        nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-dict", aligner->dictionaryFile_.c_str(), "-samprate",
        "16000", "-compallsen", "yes", "-remove_noise", "no", "-remove_silence", "no", "-fsgusefiller", "no",
        "-logfn", "/dev/null", "-beam", "1e-60", "-wbeam", "1e-40", "-pbeam", "1e-60", nullptr);
    if (!config) {
        why = "the decoder refuses its settings";
        return nullptr;
    }
    aligner->decoder_ = ps_init(config);
    // The decoder holds its own reference to the configuration, so ours is released whether or not
    // ps_init succeeded.
    cmd_ln_free_r(config);
    if (!aligner->decoder_) {
        why = "cannot load the acoustic model in " + hmm;
        return nullptr;
    }
    return aligner;
}

// Also runs for an aligner that Open gave up on, where the decoder or the file may not exist yet.
PhoneAligner::~PhoneAligner() {
    if (decoder_) ps_free(decoder_);
    if (!dictionaryFile_.empty()) unlink(dictionaryFile_.c_str());
}

const std::vector<std::string>& PhoneAligner::Phones() {
    return kPhones;
}

// Expects the dictionary's form: upper case, without a stress digit.
bool PhoneAligner::IsVowel(const std::string& phone) {
    static const char* vowels[] = {"AA", "AE", "AH", "AO", "AW", "AY", "EH", "ER",
                                   "EY", "IH", "IY", "OW", "OY", "UH", "UW"};
    return std::any_of(std::begin(vowels), std::end(vowels), [&](const char* v) { return phone == v; });
}

std::vector<std::string> PhoneAligner::Pronounce(const std::string& word) const {
    std::string key;
    for (char c : word) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto found = words_.find(key);
    return found == words_.end() ? std::vector<std::string>() : found->second;
}

// Runs one search over the samples and returns its segments, silences included. An empty result
// stands for every failure: too little sound, a grammar refused, or no path found.
std::vector<PhoneSpan> PhoneAligner::Decode(const std::vector<int16_t>& samples, const std::string& grammar) {
    std::vector<PhoneSpan> spans;
    // Less than a tenth of a second (1,600 samples) is not tried.
    if (!decoder_ || samples.size() < static_cast<size_t>(kRate / 10)) return spans;
    // A fresh name for each call ("g1", "g2", ...) keeps one search from being taken for an
    // earlier one.
    const std::string name = "g" + std::to_string(++grammars_);
    if (ps_set_jsgf_string(decoder_, name.c_str(), grammar.c_str()) != 0) return spans;
    if (ps_set_search(decoder_, name.c_str()) != 0) return spans;
    if (ps_start_utt(decoder_) == 0) {
        // The last argument says that this is the whole utterance, so the decoder can normalise
        // over all of it instead of adapting as it goes.
        ps_process_raw(decoder_, samples.data(), samples.size(), FALSE, TRUE);
        ps_end_utt(decoder_);
        int32 score = 0;
        // ps_seg_next frees the iterator when it passes the last segment; leaving this loop early
        // would need ps_seg_free.
        if (ps_get_hyp(decoder_, &score))
            for (ps_seg_t* seg = ps_seg_iter(decoder_); seg; seg = ps_seg_next(seg)) {
                PhoneSpan span;
                span.phone = PhoneOf(ps_seg_word(seg));
                ps_seg_frames(seg, &span.from, &span.to);
                // The decoder names the last frame itself, while a span ends one past it: frames
                // 12 to 19 become [12, 20), 8 frames.
                ++span.to;
                int32 ascr = 0, lscr = 0, lback = 0;
                // Only the acoustic score is kept; the grammar's share would blur the comparison
                // of two searches.
                ps_seg_prob(seg, &ascr, &lscr, &lback);
                span.score = ascr;
                if (span.to > span.from) spans.push_back(span);
            }
    }
    // Drops this grammar's search, which would otherwise stay in the decoder with every call.
    ps_unset_search(decoder_, name.c_str());
    return spans;
}

namespace {

// A value for open that is no slot index. Align uses phones.size() instead, which matches no slot
// and so opens none.
constexpr size_t kEveryVowel = static_cast<size_t>(-2);

// Writes the rule for a word. K AE T with open = 1 gives "phk (phaa | phae | ...) pht"; with
// pauses an optional phsil stands before each phone and after the last.
std::string Grammar(const std::vector<std::string>& phones, size_t open, bool pauses = false) {
    std::string rule;
    for (size_t i = 0; i < phones.size(); ++i) {
        rule += pauses ? " [phsil] " : " ";
        if (i != open && !(open == kEveryVowel && PhoneAligner::IsVowel(phones[i]))) {
            rule += WordOf(phones[i]);
            continue;
        }
        rule += "(";
        for (size_t k = 0; k < kPhones.size(); ++k) rule += (k ? " | " : "") + WordOf(kPhones[k]);
        rule += ")";
    }
    return "#JSGF V1.0;\ngrammar word;\npublic <word> =" + rule + (pauses ? " [phsil]" : "") + ";\n";
}

// The spans of the word's phones only (the silences left out), when there
// is one for each phone.
std::vector<PhoneSpan> WordPhones(std::vector<PhoneSpan> spans, size_t count) {
    spans.erase(
        std::remove_if(spans.begin(), spans.end(), [](const PhoneSpan& s) { return s.phone == "SIL"; }),
        spans.end());
    // Callers take span i for phone i, so a list of another length is worth nothing to them and is
    // dropped whole.
    if (spans.size() != count) return {};
    return spans;
}

}  // namespace

std::vector<PhoneSpan> PhoneAligner::Align(const std::vector<int16_t>& samples,
                                           const std::vector<std::string>& phones, Pauses pauses) {
    if (phones.empty()) return {};
    return WordPhones(Decode(samples, Grammar(phones, phones.size(), pauses == Pauses::Yes)), phones.size());
}

std::vector<PhoneSpan> PhoneAligner::AlignOpen(const std::vector<int16_t>& samples,
                                               const std::vector<std::string>& phones, size_t slot) {
    // A slot past the end would open nothing, or, at kEveryVowel, all vowels; both are refused
    // here.
    if (phones.empty() || slot >= phones.size()) return {};
    return WordPhones(Decode(samples, Grammar(phones, slot)), phones.size());
}

std::vector<PhoneSpan> PhoneAligner::AlignOpenVowels(const std::vector<int16_t>& samples,
                                                     const std::vector<std::string>& phones) {
    if (phones.empty()) return {};
    return WordPhones(Decode(samples, Grammar(phones, kEveryVowel)), phones.size());
}

std::vector<int16_t> ToDecoderRate(const double* samples, long count, int rate) {
    std::vector<int16_t> out;
    if (!samples || count <= 0 || rate <= 0) return out;
    const std::vector<double> x = Resample(samples, 0, count, count, rate, PhoneAligner::kRate);
    out.reserve(x.size());
    // Rounds and limits before narrowing, as a resampled peak can overshoot the 16-bit range. The
    // samples are expected on the 16-bit scale already, not as -1 ... 1.
    for (double v : x) out.push_back(static_cast<int16_t>(std::clamp(std::lround(v), -32768l, 32767l)));
    return out;
}

// Without a forced alignment, or with a slot outside the word, found stays false and the other
// fields mean nothing.
Goodness VowelGoodness(PhoneAligner& aligner, const std::vector<int16_t>& samples,
                       const std::vector<std::string>& phones, size_t slot) {
    Goodness g;
    const std::vector<PhoneSpan> forced = aligner.Align(samples, phones);
    if (forced.empty() || slot >= forced.size()) return g;
    // The best phone over the very frames the forced vowel took.
    const std::vector<PhoneSpan> open = aligner.AlignOpen(samples, phones, slot);
    const PhoneSpan& vowel = forced[slot];
    g.from = vowel.from;
    g.to = vowel.to;
    const double frames = std::max(1, vowel.to - vowel.from);
    // With no open path there is nothing to hold against the vowel, so it counts as its own best
    // fit.
    if (open.empty()) {
        g.found = true;
        g.perFrame = 0;
        g.best = vowel.phone;
        return g;
    }
    // Both paths cover the whole word: their difference is what the vowel
    // slot costs against the best phone there, per frame of the vowel.
    double forcedTotal = 0, openTotal = 0;
    for (const PhoneSpan& s : forced) forcedTotal += s.score;
    for (const PhoneSpan& s : open) openTotal += s.score;
    g.found = true;
    // Totals of -5,200 forced and -4,800 open over a vowel of 20 frames give -20 per frame. The
    // open grammar contains the forced path, so it should not score lower, but pruning can lose
    // that path; the upper limit of 0 covers this.
    g.perFrame = std::min(0.0, (forcedTotal - openTotal) / frames);
    // The slot is a valid index here: a non-empty open alignment has one span per phone, as the
    // forced one has.
    g.best = open[slot].phone;
    return g;
}

}  // namespace qrv::valuation
