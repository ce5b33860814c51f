// The results of a listening drill's contrast, kept per user in the
// statistics file (section "Drill", one record a contrast under its words),
// and how the drill picks what it plays next from them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qrv {

class TPhonVar;

struct DrillRound {
    int64_t timeS = 0;  // when it ended, seconds since 1970 (UTC)
    int right = 0, total = 0;
    bool operator==(const DrillRound&) const = default;
};

// A voice's answers in this contrast, the recent ones weighing more: once
// there are kRecentAnswers, both counts are halved.
struct VoiceTally {
    std::string voice;
    int right = 0, total = 0;
    bool operator==(const VoiceTally&) const = default;
};

class DrillRecord {
public:
    static constexpr const char* kSection = "Drill";
    static constexpr size_t kKeptRounds = 100;
    static constexpr int kRecentAnswers = 40;

    // The key of a contrast: its words joined by "|" (which no word holds).
    static std::string Key(const std::vector<std::string>& words);

    // The stored form: "1|" words joined by "#" "|" vowels joined by "#" "|"
    // the rounds (time "," right "," total) joined by ";" "|" the voices
    // (name "," right "," total) joined by ";". A word holds neither "|" nor
    // "#" (the course tool refuses them), nor a voice "|", ";" or ","; a
    // separator in a text is written as a space, so that a stray one cannot
    // shift the fields after it.
    std::string Format() const;
    // nullopt when the text is not a record of this form.
    static std::optional<DrillRecord> Parse(std::string_view text);

    // The record of the words' contrast; an empty one (with these words and
    // vowels) when there is none or it cannot be read (then why says so).
    static DrillRecord Load(const TPhonVar& store, const std::vector<std::string>& words,
                            const std::vector<std::string>& vowels, std::string& why);
    // Throws std::runtime_error "Unable to write to <path>" as the
    // statistics accessors do.
    void Save(const TPhonVar& store) const;

    void CountAnswer(const std::string& voice, bool right);
    void AddRound(const DrillRound& round);
    const VoiceTally* Tally(const std::string& voice) const;

    std::vector<std::string> words, vowels;  // UTF-8
    std::vector<DrillRound> rounds;          // oldest first
    std::vector<VoiceTally> voices;
};

// How often a voice comes, against the others: 1 + 4 x its share of wrong
// answers in the contrast, counted with one wrong and one right answer more
// (so a voice not heard yet counts as half wrong, and one answer does not
// decide). A voice always missed comes up to 5 times as often as one always
// heard right.
double VoiceWeight(const VoiceTally* tally);

}  // namespace qrv
