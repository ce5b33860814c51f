// Pieces the drills over model sounds share.
#pragma once

#include "platform/page_pane.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qrv {

class IniFile;
class TPhonVar;

// Punctuation ("!", double quote, apostrophe, ",", "-", ".", "?") to
// spaces, runs of spaces to one, trimmed, upper case (Cyrillic letters too).
std::string ComparisonForm(std::string_view text);
// The logged-in user when log-in is in use, else the computer's name.
std::string StatisticsUserName(const TPhonVar& store);
// An exercise file named in a page command: "%20" to spaces, "\" to "/",
// made absolute against the current directory, its extension replaced.
std::string ExerciseFilePath(std::string_view name, std::string_view extension);
// A page's own file with its extension replaced (the path is taken as it is).
std::string WithExtension(std::string path, std::string_view extension);
// A base text (UTF-8 when "/StartUp/BaseFileUtf8" is on, else the code page) as UTF-8.
std::string BaseTextToUtf8(const TPhonVar& store, const std::string& text);

// A record's key that also names what its exercise asks: key, "|" and a
// hash of answers (every right answer of the exercise, in one text), so
// that a record made on other answers (an earlier edition of the page) is
// kept under a key of its own and not shown here. Empty answers: key alone.
std::string FittedKey(const std::string& key, std::string_view answers);
// A record kept under key alone (as earlier versions kept every one) is
// taken to be fitted's, unless fitted holds one already: it moves there.
void TakeOverEarlierRecord(TPhonVar& store, const std::string& section, const std::string& key,
                           const std::string& fitted);

// The value of an attribute among the "~" pieces of a command after the
// first, its name compared without regard to letter case; empty when absent.
// A whole number in an exercise file or attribute (spaces around it allowed), else fallback.
int IntegerOr(const std::string& text, int fallback);

std::string ExerciseAttribute(const std::vector<std::string>& pieces, const std::string& name);

// Reads an exercise file, written in UTF-8 or in the course's code page.
// false when it cannot be read.
bool LoadExerciseFile(IniFile& file, const std::string& path);

// The page elements of some ids, read in one round trip.
class PageElements {
public:
    PageElements(PagePane& pane, const std::vector<std::string>& ids);
    // The element, or one of kind None when the id is empty or names none.
    const ElementInfo& Find(const std::string& id) const;
    bool Is(const std::string& id, ElementKind kind) const { return !id.empty() && Find(id).kind == kind; }
    bool IsImage(const std::string& id) const {
        return Is(id, ElementKind::Image) || Is(id, ElementKind::ImageInput);
    }
    // An element of any kind.
    bool Exists(const std::string& id) const { return !id.empty() && Find(id).kind != ElementKind::None; }

private:
    std::map<std::string, ElementInfo> elements_;
};

}  // namespace qrv
