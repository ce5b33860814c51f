/*
 * Keeps a contrast's results as one line of text in the statistics file and works out from them
 * how often a voice should come. Load reads the line through Parse, the drill then changes the
 * record with CountAnswer and AddRound, and Save writes it back whole through Format. Format and
 * Parse must stay in step, as must the separators of both and the characters Clean takes out. Both
 * lists are bounded in their own way: old rounds are dropped, while voice tallies are halved.
 */
#include "exercises/drill_record.h"

#include "shell/phon_var.h"
#include "shell/text_utils.h"

#include <algorithm>
#include <charconv>

namespace qrv {

namespace {

constexpr std::string_view kVersion = "1";

// Separators inside a text become blanks, since the format has no escapes and a stray one would
// shift every field after it.
std::string Clean(std::string text, std::string_view separators) {
    for (char& c : text)
        if (separators.find(c) != std::string_view::npos) c = ' ';
    return text;
}

std::string JoinClean(const std::vector<std::string>& items, std::string_view separators) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) text += (i ? "#" : "") + Clean(items[i], separators);
    return text;
}

// Pieces between separators, an empty text giving none.
std::vector<std::string> Pieces(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    if (text.empty()) return pieces;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        // Empty pieces between separators are kept. Parse relies on it: "1|a#b|||" still gives
        // five fields, the last three empty, for a record without vowels, rounds or voices.
        pieces.emplace_back(
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return pieces;
        start = end + 1;
    }
}

template <typename Number>
bool ReadNumber(const std::string& text, Number& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number in range, so an empty text, "12x" and a value too large for
    // the type are all refused.
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

// The order of the words counts: the same words in another order on the page are kept as another
// record.
std::string DrillRecord::Key(const std::vector<std::string>& words) {
    std::string key;
    for (size_t i = 0; i < words.size(); ++i) key += (i ? "|" : "") + words[i];
    return key;
}

// Five fields: version, words, vowels, rounds, voices. Two words, one round of 15 right out of 20
// and one voice give "1|ship#sheep|i#ee|1000,15,20|flite/slt,7,9".
std::string DrillRecord::Format() const {
    std::string text =
        std::string(kVersion) + "|" + JoinClean(words, "|#") + "|" + JoinClean(vowels, "|#") + "|";
    for (size_t i = 0; i < rounds.size(); ++i)
        text += (i ? ";" : "") + std::to_string(rounds[i].timeS) + "," + std::to_string(rounds[i].right) +
                "," + std::to_string(rounds[i].total);
    text += "|";
    for (size_t i = 0; i < voices.size(); ++i)
        text += (i ? ";" : "") + Clean(voices[i].voice, "|;,") + "," + std::to_string(voices[i].right) + "," +
                std::to_string(voices[i].total);
    return text;
}

// All or nothing: one bad round or tally rejects the whole text, so callers never get a half-read
// record. Rounds must have a total above zero because shares are divided by it, while a tally of 0
// out of 0 is accepted.
std::optional<DrillRecord> DrillRecord::Parse(std::string_view text) {
    const std::vector<std::string> fields = Pieces(text, '|');
    if (fields.size() != 5 || fields[0] != kVersion) return std::nullopt;
    DrillRecord record;
    record.words = Pieces(fields[1], '#');
    record.vowels = Pieces(fields[2], '#');
    for (const std::string& piece : Pieces(fields[3], ';')) {
        const std::vector<std::string> numbers = Pieces(piece, ',');
        DrillRound round;
        if (numbers.size() != 3 || !ReadNumber(numbers[0], round.timeS) ||
            !ReadNumber(numbers[1], round.right) || !ReadNumber(numbers[2], round.total) ||
            round.total <= 0 || round.right < 0 || round.right > round.total)
            return std::nullopt;
        record.rounds.push_back(round);
    }
    for (const std::string& piece : Pieces(fields[4], ';')) {
        const std::vector<std::string> parts = Pieces(piece, ',');
        VoiceTally tally;
        if (parts.size() != 3 || parts[0].empty() || !ReadNumber(parts[1], tally.right) ||
            !ReadNumber(parts[2], tally.total) || tally.right < 0 || tally.right > tally.total)
            return std::nullopt;
        tally.voice = parts[0];
        record.voices.push_back(tally);
    }
    return record;
}

DrillRecord DrillRecord::Load(const TPhonVar& store, const std::vector<std::string>& words,
                              const std::vector<std::string>& vowels, std::string& why) {
    why.clear();
    const std::string value = store.ReadExerciseStat(kSection, Key(words));
    // No stored value is the normal start of a new contrast and leaves why empty; only a value
    // that cannot be read sets it. The old text stays in the file until the next Save.
    std::optional<DrillRecord> record = value.empty() ? DrillRecord() : Parse(value);
    if (!record) {
        why = "the record of " + Key(words) + " is not one of a drill: it starts again";
        record = DrillRecord();
    }
    // The page's words and vowels replace the stored ones, so Save uses the same key as this call
    // and a changed vowel list takes effect.
    record->words = words;
    record->vowels = vowels;
    return *record;
}

void DrillRecord::Save(const TPhonVar& store) const {
    store.WriteExerciseStat(kSection, Key(words), Format());
}

void DrillRecord::CountAnswer(const std::string& voice, bool right) {
    auto found =
        std::find_if(voices.begin(), voices.end(), [&](const VoiceTally& t) { return t.voice == voice; });
    if (found == voices.end()) found = voices.insert(voices.end(), VoiceTally{voice, 0, 0});
    // Halving at the limit lets newer answers weigh more than old ones, so a voice that has been
    // learned loses its bad past. From 15 right out of 30 it would go to 7 of 15, and a right
    // answer then makes 8 of 16. Rounding down both keeps right from exceeding total.
    if (found->total >= kRecentAnswers) {
        found->right /= 2;
        found->total /= 2;
    }
    ++found->total;
    if (right) ++found->right;
}

void DrillRecord::AddRound(const DrillRound& round) {
    rounds.push_back(round);
    // New rounds go to the end, so the oldest are cut from the front.
    if (rounds.size() > kKeptRounds) rounds.erase(rounds.begin(), rounds.end() - kKeptRounds);
}

// The pointer leads into voices and may dangle once CountAnswer adds a voice, so use it at once.
// Null means the voice has no answers yet.
const VoiceTally* DrillRecord::Tally(const std::string& voice) const {
    for (const VoiceTally& tally : voices)
        if (tally.voice == voice) return &tally;
    return nullptr;
}

double VoiceWeight(const VoiceTally* tally) {
    const int right = tally ? tally->right : 0, total = tally ? tally->total : 0;
    // The weight lies between 1 and 5, so even a mastered voice still comes up. An unheard voice
    // gets 1 + 4 * 1/2 = 3; ten right out of ten give 1 + 4 * 1/12, about 1.33, and none out of
    // ten 1 + 4 * 11/12, about 4.67.
    return 1 + 4.0 * (total - right + 1) / (total + 2);
}

}  // namespace qrv
