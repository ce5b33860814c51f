/*
 * Holds an exercise's marks as sorted "name=mark" lines and converts them to and from one record
 * in the statistics store. Load replaces the lines through Parse, which accepts a record whole or
 * not at all; AddMark changes them in memory, and only Save, by way of Record, writes them back.
 * The store is held by reference and must outlive the object.
 */
#include "workbench/ph_stat.h"

#include "platform/code_page.h"
#include "shell/console_log.h"
#include "shell/phon_var.h"

#include <algorithm>
#include <cctype>

namespace qrv {

namespace {

constexpr const char* kSection = "Phon";
constexpr const char* kCountName = "##Count";

// Nine digits at most, so that std::stoi cannot overflow: "999999999" passes and "1000000000" does
// not. An empty text and a lone "-" are refused.
bool IsDecimal(const std::string& text) {
    size_t at = !text.empty() && text[0] == '-' ? 1 : 0;
    if (at == text.size() || text.size() - at > 9) return false;
    return std::all_of(text.begin() + static_cast<long>(at), text.end(),
                       [](unsigned char c) { return std::isdigit(c); });
}

std::string Folded(const std::string& text) {
    std::string folded = text;
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

// Case is ignored first and decides only between names that are otherwise equal, so "A" comes
// directly before "a". The mark takes no part.
void SortResults(std::vector<std::string>& results) {
    std::stable_sort(results.begin(), results.end(), [](const std::string& a, const std::string& b) {
        std::string na = Folded(ResultName(a)), nb = Folded(ResultName(b));
        if (na != nb) return na < nb;
        return ResultName(a) < ResultName(b);
    });
}

}  // namespace

std::string ResultName(const std::string& line) {
    // Without a "=" find gives npos, and the whole line is the name.
    return line.substr(0, line.find('='));
}

std::string ResultMark(const std::string& line) {
    size_t equals = line.find('=');
    return equals == std::string::npos ? std::string() : line.substr(equals + 1);
}

std::optional<TPhStat> TPhStat::Parse(const TPhonVar& store, const std::string& value) {
    TPhStat stat(store);
    // An empty value is an exercise without marks, not a damaged record.
    if (value.empty()) return stat;
    if (!IsValidUtf8(value)) return std::nullopt;
    std::vector<std::string> lines;
    std::string line;
    for (char c : value) {
        if (c == '_') {
            // Empty pieces are skipped, so the closing "_" adds no line: "##Count~2_a~7_" gives a
            // TotalCount of 2 and the line "a=7".
            if (!line.empty()) lines.push_back(line);
            line.clear();
            continue;
        }
        line += c == '~' ? '=' : c;
    }
    if (!line.empty()) lines.push_back(line);
    if (lines.empty() || ResultName(lines[0]) != kCountName || !IsDecimal(ResultMark(lines[0])))
        return std::nullopt;
    stat.TotalCount = std::stoi(ResultMark(lines[0]));
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].find('=') == std::string::npos || ResultName(lines[i]).empty() ||
            !IsDecimal(ResultMark(lines[i])))
            return std::nullopt;
        stat.Results.push_back(lines[i]);
    }
    SortResults(stat.Results);
    return stat;
}

void TPhStat::Load() {
    const std::string& key = store_.CurrentExercise;
    const std::string value = store_.ReadExerciseStat(kSection, key);
    // Cleared before parsing, so a damaged record does not leave the previous exercise's marks in
    // place.
    Results.clear();
    TotalCount = 0;
    std::optional<TPhStat> parsed = Parse(store_, value);
    if (!parsed) {
        Console().Log(
            "Warning: the marks of \"" + key + "\" in the statistics file are damaged and were not loaded",
            clRed);
        return;
    }
    Results = std::move(parsed->Results);
    TotalCount = parsed->TotalCount;
}

// The inverse of Parse, which is why AddMark refuses names holding the separators.
std::string TPhStat::Record() const {
    std::string record = std::string(kCountName) + "~" + std::to_string(TotalCount) + "_";
    for (const std::string& line : Results) {
        std::string stored = line;
        std::replace(stored.begin(), stored.end(), '=', '~');
        record += stored + "_";
    }
    return record;
}

void TPhStat::Save() const {
    store_.WriteExerciseStat(kSection, store_.CurrentExercise, Record());
}

bool TPhStat::AddMark(const std::string& name, int mark) {
    // The stored form separates with these; a line break would end the line.
    if (name.empty() || name.find_first_of("_~=\r\n") != std::string::npos) {
        Console().Log("Phon statistics: the mark of \"" + name +
                          "\" is not stored: a sound name must not hold \"_\", \"~\" or \"=\"",
                      clRed);
        return false;
    }
    const std::string line = name + "=" + std::to_string(mark);
    // Names are compared exactly, so "a" and "A" keep separate lines. TotalCount is not changed
    // here.
    auto it = std::find_if(Results.begin(), Results.end(),
                           [&](const std::string& result) { return ResultName(result) == name; });
    if (it != Results.end())
        *it = line;
    else
        Results.push_back(line);
    SortResults(Results);
    return true;
}

}  // namespace qrv
