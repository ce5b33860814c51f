// The marks of the current exercise, one line a sound, kept in the
// statistics file's section "Phon" under the exercise key.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qrv {

class TPhonVar;

class TPhStat {
public:
    explicit TPhStat(const TPhonVar& store) : store_(store) {}

    // Reads the record of the store's current exercise key; a record that
    // is not one of ours loads as empty, with a warning on the console.
    void Load();
    // Throws std::runtime_error "Unable to write to <path>" (the file stays).
    void Save() const;
    // Sets the sound's line to the mark and sorts the lines; false (and a
    // console line) for a name the stored form cannot hold.
    bool AddMark(const std::string& name, int mark);

    // The stored form: "##Count~" TotalCount "_" then name "~" mark "_" a line.
    std::string Record() const;
    // nullopt when value is not a record of this form.
    static std::optional<TPhStat> Parse(const TPhonVar& store, const std::string& value);

    std::vector<std::string> Results;  // "name=mark", UTF-8, sorted
    int TotalCount = 0;

private:
    const TPhonVar& store_;
};

// The name of a result line and its mark text.
std::string ResultName(const std::string& line);
std::string ResultMark(const std::string& line);

}  // namespace qrv
