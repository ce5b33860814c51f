// A list of model sounds named in a plain-text list file, handed out one at
// a time in random or in list order: every entry once before any comes
// again.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace qrv {

struct TSndItemObj {
    int32_t Number = 0;   // the number the list file gives; kept, not used by the drills
    bool Played = false;  // handed out in the current pass
};

// Which lines of a list file are section lines (and so skipped).
enum class SectionLines {
    Bracketed,     // "[" ... "]": the word-card drill
    OpenBracket,   // anything that begins with "[": the listening drill
};

class TListSndItem {
public:
    TListSndItem();

    void AddItem(const std::string& name, int32_t number);
    void Clear();
    int Count() const { return static_cast<int>(entries_.size()); }
    const std::string& Name(int index) const { return entries_.at(static_cast<size_t>(index)).name; }
    const TSndItemObj& Object(int index) const { return entries_.at(static_cast<size_t>(index)).object; }
    // Without regard to letter case (Cyrillic letters too); -1 when absent.
    int IndexOf(const std::string& name) const;
    void Delete(int index);
    // false (and the variables untouched) outside 0 .. Count - 1.
    bool ItemAt(int index, std::string& name, int32_t& number) const;

    // A new pass: the generator re-seeded from the clock, no entry played.
    void ResetPlayed();
    int NextRandom();
    int NextInOrder();
    int NextRandomItem(std::string& name, int32_t& number);
    int NextItemInOrder(std::string& name, int32_t& number);

    // The entries of a list file's text (bytes as they stand), appended.
    void AddListText(std::string_view text, SectionLines sections);
    // false when the file cannot be read (the list is left as it was).
    bool LoadListFile(const std::string& path, SectionLines sections);

private:
    struct Entry {
        std::string name;
        TSndItemObj object;
    };
    int NextFrom(int start);

    std::vector<Entry> entries_;
    std::mt19937 random_;
};

}  // namespace qrv
