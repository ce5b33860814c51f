// Delimited-text operations shared by every part of the program. Positions are
// 1-based, as in the course texts; fields are never trimmed.
#pragma once

#include <bitset>
#include <string>
#include <string_view>
#include <vector>

namespace qrv {

// A set of single-byte delimiter characters.
class CharSet {
public:
    CharSet() = default;
    CharSet(std::string_view members);
    bool Contains(char c) const { return bits_.test(static_cast<unsigned char>(c)); }
    void Add(char c) { bits_.set(static_cast<unsigned char>(c)); }

private:
    std::bitset<256> bits_;
};

struct WordPos {
    std::string word;
    int start = 0;              // 0 when there is no such field
    char delimiter = '\0';      // the delimiter that ends the field
    bool hasDelimiter = false;  // false for the last field
};

int CharCount(std::string_view text, const CharSet& set);
int WordCount(std::string_view text, const CharSet& set);
WordPos ExtractWordPos(int n, std::string_view text, const CharSet& set);
std::string ExtractWord(int n, std::string_view text, const CharSet& set);
// Pieces between occurrences of a one-character separator; a separator of any
// other length splits nothing.
std::vector<std::string> SplitText(std::string_view text, std::string_view separator);

// Removes leading and trailing white space (every character up to the space).
std::string Trim(std::string_view text);
// Trimmed text with a path separator added when it is not empty and lacks one.
std::string IncludeBackslash(std::string_view text);
// Tidies the white space of a multi-line text: no tabs, no runs of spaces, no
// spaces around line breaks.
std::string NormalizeSpaces(std::string_view text);

}  // namespace qrv
