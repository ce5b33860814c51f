/*
 * Keeps exercise results in memory and turns them into text records of the statistics store and
 * back. TEx1Stat holds blocks, each with a result and the states of its fields; TAEx1Stat holds a
 * flat list of items with a result, a chosen and a right text. Load empties the object, remembers
 * the key and parses the stored record; Save writes the whole record under that remembered key, so
 * the key must be set before saving. The walks (FirstBlock and NextBlock, First and Next) keep
 * their place in the object's Cursor, so an object supports one walk at a time.
 */
#include "exercises/exercise_stat.h"

#include "shell/phon_var.h"
#include "shell/text_utils.h"

#include <strings.h>

namespace qrv {

namespace {

// The sections the records are stored under; a changed name would leave existing records unread.
// TPhonEx1::Start spells out "Grammatics" itself and must agree.
constexpr const char* kGrammatics = "Grammatics";
constexpr const char* kAudiEx1 = "AudiEx1";

bool SameId(const std::string& a, const std::string& b) {
    // The lengths are compared first, so that "a1" does not match "a10".
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

std::string NameOf(const std::string& part) {
    return part.substr(0, part.find('='));
}
std::string ValueOf(const std::string& part) {
    size_t at = part.find('=');
    return at == std::string::npos ? std::string() : part.substr(at + 1);
}

// The value of the first part whose name matches, without regard to case.
std::string Lookup(const std::vector<std::string>& parts, const std::string& name) {
    for (const std::string& part : parts)
        if (SameId(NameOf(part), name)) return ValueOf(part);
    return {};
}

}  // namespace

// --- TEx1Stat ---

int TEx1Stat::FindBlock(const std::string& name) const {
    // Block names are compared exactly, while field ids within a block go through SameId and
    // ignore case.
    for (size_t i = 0; i < Blocks.size(); ++i)
        if (Blocks[i].Name == name) return static_cast<int>(i);
    return -1;
}

void TEx1Stat::PutFieldState(const std::string& block, const std::string& field, const std::string& state) {
    int index = FindBlock(block);
    if (index < 0) {
        // A block first met through one of its fields has the result "S" until PutBlockResult sets
        // another.
        Blocks.push_back({block, {{field, state}}, "S"});
        return;
    }
    auto& fields = Blocks[static_cast<size_t>(index)].Fields;
    // An id that differs only in case replaces the state, but the spelling stored first is kept.
    for (auto& entry : fields)
        if (SameId(entry.first, field)) {
            entry.second = state;
            return;
        }
    fields.emplace_back(field, state);
}

void TEx1Stat::PutBlockResult(const std::string& block, const std::string& result) {
    int index = FindBlock(block);
    if (index < 0) {
        Blocks.push_back({block, {}, result});
        return;
    }
    Blocks[static_cast<size_t>(index)].Result = result;
}

std::string TEx1Stat::GetBlockResult(const std::string& block) const {
    int index = FindBlock(block);
    return index < 0 ? "S" : Blocks[static_cast<size_t>(index)].Result;
}

const std::vector<std::pair<std::string, std::string>>* TEx1Stat::BlockFields(
    const std::string& block) const {
    int index = FindBlock(block);
    // Points into Blocks, so adding a block or calling Clear may leave the pointer dangling.
    return index < 0 ? nullptr : &Blocks[static_cast<size_t>(index)].Fields;
}

std::string TEx1Stat::FirstBlock() {
    Cursor = 0;
    return Blocks.empty() ? std::string() : Blocks[0].Name;
}

std::string TEx1Stat::NextBlock() {
    // The cursor stays on the last block at the end, so further calls go on returning the empty
    // name that tells callers to stop.
    if (Cursor + 1 >= BlockCount()) return {};
    return Blocks[static_cast<size_t>(++Cursor)].Name;
}

void TEx1Stat::Clear() {
    // Key is left alone: Clear followed by Save empties the stored record of the current exercise.
    Blocks.clear();
}

void TEx1Stat::ResetAll() {
    // Blocks and fields stay in the list, so that a replay can still reach each one on the page
    // and put it back.
    for (BlockRec& block : Blocks) {
        block.Result = "S";
        for (auto& field : block.Fields) field.second = "S";
    }
}

// "name=<block>,right=<Y|N|S>,<id>=<state>,...;" per block.
std::string TEx1Stat::Record() const {
    // Block b1 with the result Y and field f1 in state Y2 gives "name=b1,right=Y,f1=Y2,;".
    std::string text;
    for (const BlockRec& block : Blocks) {
        text += "name=" + block.Name + ",right=" + block.Result + ",";
        for (const auto& [id, state] : block.Fields) text += id + "=" + state + ",";
        text += ";";
    }
    return text;
}

void TEx1Stat::ParseRecord(const std::string& value) {
    for (const std::string& piece : SplitText(value, ";")) {
        // The text after the last ";" is empty and ends the loop; an empty record adds no block at
        // all.
        if (piece.empty()) break;
        std::vector<std::string> parts = SplitText(piece, ",");
        const std::string name = Lookup(parts, "name");
        PutBlockResult(name, Lookup(parts, "right"));
        // Parts 0 and 1 are the name and the result. The comma after the last field leaves an
        // empty part, which the test on id drops.
        for (size_t i = 2; i < parts.size(); ++i) {
            std::string id = NameOf(parts[i]);
            if (!id.empty()) PutFieldState(name, id, Lookup(parts, id));
        }
    }
}

void TEx1Stat::Load(const std::string& key) {
    Clear();
    // Set even when nothing is stored yet, so that the first Save creates the record under this
    // key.
    Key = key;
    ParseRecord(store_.ReadExerciseStat(kGrammatics, key));
}

void TEx1Stat::Save() const {
    store_.WriteExerciseStat(kGrammatics, Key, Record());
}

// --- TAEx1Stat ---

int TAEx1Stat::IndexOf(const std::string& item) const {
    for (size_t i = 0; i < Items.size(); ++i)
        if (Items[i] == item) return static_cast<int>(i);
    return -1;
}

int TAEx1Stat::Append(const std::string& item) {
    Items.push_back(item);
    // The four lists are parallel: one index means the same item in each. Every new item must come
    // through here, or the other methods would index past the end of a shorter list.
    for (auto* list : {&Results, &ChosenTexts, &RightTexts})
        while (list->size() < Items.size()) list->emplace_back();
    return static_cast<int>(Items.size()) - 1;
}

void TAEx1Stat::PutResult(const std::string& item, const std::string& ch) {
    int index = IndexOf(item);
    if (index < 0) index = Append(item);
    Results[static_cast<size_t>(index)] = ch;
}

char TAEx1Stat::GetResult(const std::string& item) const {
    int index = IndexOf(item);
    // An item not in the list reads as 'N', unlike a listed one without a result, which reads as
    // 'S'.
    if (index < 0) return 'N';
    const std::string& result = Results[static_cast<size_t>(index)];
    // A result written empty (by hand, or damaged) counts as not answered.
    return result.empty() ? 'S' : result[0];
}

void TAEx1Stat::PutChosenText(const std::string& item, const std::string& text) {
    int index = IndexOf(item);
    if (index < 0) index = Append(item);
    ChosenTexts[static_cast<size_t>(index)] = text;
}

std::string TAEx1Stat::GetChosenText(const std::string& item) const {
    int index = IndexOf(item);
    return index < 0 ? std::string() : ChosenTexts[static_cast<size_t>(index)];
}

void TAEx1Stat::PutRightText(const std::string& item, const std::string& text) {
    int index = IndexOf(item);
    if (index < 0) index = Append(item);
    RightTexts[static_cast<size_t>(index)] = text;
}

std::string TAEx1Stat::GetRightText(const std::string& item) const {
    int index = IndexOf(item);
    return index < 0 ? std::string() : RightTexts[static_cast<size_t>(index)];
}

std::string TAEx1Stat::First() {
    Cursor = 0;
    return Items.empty() ? std::string() : Items[0];
}

std::string TAEx1Stat::Next() {
    if (Cursor + 1 >= static_cast<int>(Items.size())) return {};
    return Items[static_cast<size_t>(++Cursor)];
}

void TAEx1Stat::Clear() {
    Items.clear();
    Results.clear();
    ChosenTexts.clear();
    RightTexts.clear();
}

// "<kind>|item#result#chosen#right;item#..."
std::string TAEx1Stat::Record() const {
    // Kind 1 with item a, result Y, chosen text x and right text y gives "1|a#Y#x#y".
    std::string text = std::to_string(Kind) + "|";
    for (size_t i = 0; i < Items.size(); ++i) {
        if (i) text += ";";
        text += Items[i] + "#" + Results[i] + "#" + ChosenTexts[i] + "#" + RightTexts[i];
    }
    return text;
}

void TAEx1Stat::ParseRecord(const std::string& value) {
    if (value.empty()) return;
    // The kind is the first character alone; anything but a digit gives 0. An empty record returns
    // earlier and leaves Kind as it was.
    Kind = static_cast<uint8_t>(value[0] >= '0' && value[0] <= '9' ? value[0] - '0' : 0);
    const std::string body = ExtractWord(2, value, CharSet("|"));
    const CharSet semicolon(";"), hash("#");
    const int count = WordCount(body, semicolon);
    for (int i = 1; i <= count; ++i) {
        const std::string field = ExtractWord(i, body, semicolon);
        const std::string item = ExtractWord(1, field, hash);
        const std::string result = ExtractWord(2, field, hash);
        PutChosenText(item, ExtractWord(3, field, hash));
        PutRightText(item, ExtractWord(4, field, hash));
        // PutChosenText has already added the item, so a new item with no result keeps an empty
        // one, which GetResult reads as 'S'.
        if (!result.empty()) PutResult(item, result.substr(0, 1));
    }
}

void TAEx1Stat::Load(const std::string& key) {
    Clear();
    Key = key;
    ParseRecord(store_.ReadExerciseStat(kAudiEx1, key));
}

void TAEx1Stat::Save() const {
    store_.WriteExerciseStat(kAudiEx1, Key, Record());
}

// One reading of the file for all records: their number grows with the
// learner's history.
TextExerciseTotals CountTextExerciseResults(const TPhonVar& store) {
    TextExerciseTotals totals;
    for (const auto& [key, record] : store.ExerciseStatSection(kGrammatics)) {
        // A fresh object for each record: blocks of the same name in two exercises would otherwise
        // merge and be counted once.
        TEx1Stat stat(store);
        stat.Key = key;
        stat.ParseRecord(record);
        for (std::string name = stat.FirstBlock(); !name.empty(); name = stat.NextBlock()) {
            ++totals.total;
            // Blocks with "N" or "S" raise only the total.
            if (stat.GetBlockResult(name) == "Y") ++totals.right;
        }
    }
    return totals;
}

}  // namespace qrv
