// The per-user results of the text-entry and choice exercises, one record a
// key in the statistics file.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qrv {

// Holds exercise results in memory between a load and a save. Both record classes keep a reference
// to a TPhonVar, which must outlive them. The text-entry exercise sets Key, loads the record at
// its start, puts field states and a block result when it checks a block, then saves. It also
// walks the blocks to redraw them on the page.
class TPhonVar;

// The common ancestor of the exercises that keep statistics.
class TExercise {
public:
    virtual ~TExercise() = default;
};

// A new block has the result "S", which the text-entry report counts neither as right nor as
// wrong: it tallies "Y" and "N" only.
struct BlockRec {
    std::string Name;
    // The text-entry exercise writes "N1" for a wrong or empty field and "Y" with the matching
    // variant's number, from 1, for a right one: "Y2" for the second variant.
    std::vector<std::pair<std::string, std::string>> Fields;  // id, state
    std::string Result = "S";
};

class TEx1Stat {
public:
    explicit TEx1Stat(const TPhonVar& store) : store_(store) { Blocks.reserve(10); }

    int FindBlock(const std::string& name) const;
    void PutFieldState(const std::string& block, const std::string& field, const std::string& state);
    void PutBlockResult(const std::string& block, const std::string& result);
    std::string GetBlockResult(const std::string& block) const;
    const std::vector<std::pair<std::string, std::string>>* BlockFields(const std::string& block) const;
    // Callers walk until an empty name comes back, so a block without a name would end the walk
    // early.
    std::string FirstBlock();
    std::string NextBlock();
    void Clear();
    void ResetAll();
    void Load(const std::string& key);
    void Save() const;
    // The record as the file stores it.
    std::string Record() const;
    void ParseRecord(const std::string& value);
    int BlockCount() const { return static_cast<int>(Blocks.size()); }

    std::vector<BlockRec> Blocks;
    int Cursor = 0;
    std::string Key;

private:
    const TPhonVar& store_;
};

class TAEx1Stat {
public:
    explicit TAEx1Stat(const TPhonVar& store) : store_(store) {}

    int IndexOf(const std::string& item) const;
    void PutResult(const std::string& item, const std::string& ch);
    char GetResult(const std::string& item) const;
    void PutChosenText(const std::string& item, const std::string& text);
    std::string GetChosenText(const std::string& item) const;
    void PutRightText(const std::string& item, const std::string& text);
    std::string GetRightText(const std::string& item) const;
    std::string First();
    std::string Next();
    void Clear();
    void Load(const std::string& key);
    void Save() const;
    std::string Record() const;
    void ParseRecord(const std::string& value);

    std::vector<std::string> Items, Results, ChosenTexts, RightTexts;
    std::string Key;
    int Cursor = 0;
    uint8_t Kind = 0;

private:
    int Append(const std::string& item);
    const TPhonVar& store_;
};

struct TextExerciseTotals {
    int total = 0;
    int right = 0;
};
TextExerciseTotals CountTextExerciseResults(const TPhonVar& store);

}  // namespace qrv
