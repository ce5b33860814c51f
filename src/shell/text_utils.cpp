/*
 * Counts, cuts and tidies text with plain byte scans. CharSet turns the delimiter test into one
 * bit lookup, and the counting and extracting functions walk the text with it; ExtractWord is
 * ExtractWordPos without the position. The white-space functions start from Trim. Results are new
 * strings, so none of them refers to the caller's text.
 */
#include "shell/text_utils.h"

namespace qrv {

CharSet::CharSet(std::string_view members) {
    for (char c : members) Add(c);
}

int CharCount(std::string_view text, const CharSet& set) {
    int count = 0;
    for (char c : text)
        if (set.Contains(c)) ++count;
    return count;
}

int WordCount(std::string_view text, const CharSet& set) {
    int count = CharCount(text, set);
    // A last field that no delimiter closes still counts: "a;b" and "a;b;" both give 2, an empty
    // text gives 0.
    if (!text.empty() && !set.Contains(text.back())) ++count;
    return count;
}

WordPos ExtractWordPos(int n, std::string_view text, const CharSet& set) {
    WordPos result;
    int field = 1;
    size_t opened = 0;  // 1-based position of the delimiter that opened the field
    size_t closed = 0;  // 1-based position of the delimiter that closes it
    // For n = 2 and the delimiter ";", "a;bc;d" gives opened 2 and closed 5, hence the word "bc"
    // with start 3.
    for (size_t k = 1; k <= text.size(); ++k) {
        char c = text[k - 1];
        if (!set.Contains(c)) continue;
        if (field >= n) {
            closed = k;
            result.delimiter = c;
            result.hasDelimiter = true;
            break;
        }
        opened = k;
        ++field;
    }
    // The end of the text closes the last field, as if a delimiter stood one place after it.
    if (field == n && closed == 0) closed = text.size() + 1;
    // With too few fields closed is still 0, and the result keeps its start of 0.
    if (opened >= closed) return result;
    result.word = std::string(text.substr(opened, closed - opened - 1));
    result.start = static_cast<int>(opened + 1);
    return result;
}

std::string ExtractWord(int n, std::string_view text, const CharSet& set) {
    return ExtractWordPos(n, text, set).word;
}

std::vector<std::string> SplitText(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    if (text.empty()) return pieces;
    if (separator.size() != 1) {
        pieces.emplace_back(text);
        return pieces;
    }
    // Starting with one empty piece makes "a;" give two pieces, the second one empty.
    pieces.emplace_back();
    for (char c : text) {
        if (c == separator[0])
            pieces.emplace_back();
        else
            pieces.back() += c;
    }
    return pieces;
}

static bool IsBlank(char c) {
    // Without the cast, bytes from 128 up could be negative and would count as blank.
    return static_cast<unsigned char>(c) <= ' ';
}

std::string Trim(std::string_view text) {
    size_t first = 0;
    while (first < text.size() && IsBlank(text[first])) ++first;
    size_t last = text.size();
    while (last > first && IsBlank(text[last - 1])) --last;
    return std::string(text.substr(first, last - first));
}

std::string IncludeBackslash(std::string_view text) {
    std::string result = Trim(text);
    if (!result.empty() && result.back() != '/') result += '/';
    return result;
}

static bool RemoveFirst(std::string& text, std::string_view pattern, size_t offset_in_pattern) {
    size_t at = text.find(pattern);
    if (at == std::string::npos) return false;
    text.erase(at + offset_in_pattern, 1);
    return true;
}

std::string NormalizeSpaces(std::string_view input) {
    std::string text = Trim(input);
    for (char& c : text)
        if (c == '\t') c = ' ';
    std::string collapsed;
    collapsed.reserve(text.size());
    for (char c : text) {
        if (c == ' ' && !collapsed.empty() && collapsed.back() == ' ') continue;
        collapsed += c;
    }
    // Runs are single spaces by now; each round takes at most one space before and one after a CR
    // LF pair, until a round finds neither.
    for (;;) {
        bool before = RemoveFirst(collapsed, " \r\n", 0);
        bool after = RemoveFirst(collapsed, "\r\n ", 2);
        if (!before && !after) break;
    }
    return collapsed;
}

}  // namespace qrv
