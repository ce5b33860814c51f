// Phones of a word found in a recording by an acoustic model trained on many
// real speakers (pocketsphinx with its US English model): where each phone
// of a known pronunciation lies (forced alignment), and how well the
// recording's vowel fits the vowel it should be against the best fitting of
// all phones (a goodness of pronunciation). Debian's pocketsphinx has no
// alignment call of its own: a grammar of one dictionary word per phone
// does it, and its segments give each phone's frames and score.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct ps_decoder_s;

namespace qrv::valuation {

// One phone of an alignment: 10 ms frames [from, to) and its acoustic score
// (the model's log scale, larger is better).
struct PhoneSpan {
    std::string phone;  // CMU phone without stress ("IY"); "SIL" for silence
    int from = 0, to = 0;
    int32_t score = 0;
};

class PhoneAligner {
public:
    // The model's folder holds the acoustic model (en-us/) and its
    // dictionary (cmudict-en-us.dict). nullptr with why when either is
    // missing or cannot be loaded.
    static std::unique_ptr<PhoneAligner> Open(const std::string& modelFolder, std::string& why);
    // The installed model's folder, "" when it is not installed.
    static std::string InstalledModel();
    ~PhoneAligner();
    PhoneAligner(const PhoneAligner&) = delete;
    PhoneAligner& operator=(const PhoneAligner&) = delete;

    // The word's phones from the dictionary (its first pronunciation),
    // stress marks dropped; empty for a word it does not have.
    std::vector<std::string> Pronounce(const std::string& word) const;
    static bool IsVowel(const std::string& phone);
    static const std::vector<std::string>& Phones();  // the model's 39

    // The phones found in 16 kHz samples of the word's speech alone (no
    // silence is looked for: what lies before or after goes to the first
    // and last phones); empty when the decoder finds no path through them.
    // With pauses, silence may come before, between and after the phones
    // (read speech, a recording with silence around the word); a vowel that
    // fits none of them may then go to the silence.
    enum class Pauses { No, Yes };
    std::vector<PhoneSpan> Align(const std::vector<int16_t>& samples, const std::vector<std::string>& phones,
                                 Pauses pauses = Pauses::No);
    // The same with phone slot open to every phone: the best path's spans.
    std::vector<PhoneSpan> AlignOpen(const std::vector<int16_t>& samples,
                                     const std::vector<std::string>& phones, size_t slot);
    // The same with every vowel slot open to every phone.
    std::vector<PhoneSpan> AlignOpenVowels(const std::vector<int16_t>& samples,
                                           const std::vector<std::string>& phones);
    // 10 ms frames of the decoder.
    static constexpr int kRate = 16000;

private:
    PhoneAligner() = default;
    std::vector<PhoneSpan> Decode(const std::vector<int16_t>& samples, const std::string& grammar);

    ps_decoder_s* decoder_ = nullptr;
    std::string dictionaryFile_;
    std::map<std::string, std::vector<std::string>> words_;
    int grammars_ = 0;
};

// samples at rate as 16 kHz 16-bit samples for the decoder.
std::vector<int16_t> ToDecoderRate(const double* samples, long count, int rate);

// The substitution score of a vowel: with the word's phones aligned, the
// vowel slot's score per frame less the best score per frame any phone
// gets there (0 when the vowel is the best fit, below it the worse).
struct Goodness {
    bool found = false;
    double perFrame = 0;
    int from = 0, to = 0;  // the vowel's frames in the alignment
    std::string best;      // the phone that fits best there
};
Goodness VowelGoodness(PhoneAligner& aligner, const std::vector<int16_t>& samples,
                       const std::vector<std::string>& phones, size_t slot);

}  // namespace qrv::valuation
