/*
 * Shared helpers that normalise answer texts, derive file paths and record keys, read exercise
 * files and take a snapshot of page elements. FittedKey and TakeOverEarlierRecord belong together:
 * a caller builds the fitted key, has an earlier record moved to it, and only then loads by it.
 * PageElements reads the page once, in its constructor, and answers from that copy afterwards, so
 * later changes on the page do not show in it.
 */
#include "exercises/exercise_common.h"

#include "platform/atomic_file.h"
#include "platform/code_page.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "shell/phon_var.h"
#include "shell/text_utils.h"

#include <strings.h>

#include <cstdint>
#include <cstdio>

namespace qrv {

std::string ComparisonForm(std::string_view text) {
    return UpperCaseUtf8(Trim(TPhonVar::NormalizeAnswer(text)));
}

std::string StatisticsUserName(const TPhonVar& store) {
    return store.StatisticsUserName();
}

std::string ExerciseFilePath(std::string_view name, std::string_view extension) {
    return WithExtension(AbsolutePath(TPhonVar::AddressToPath(name)), extension);
}

std::string WithExtension(std::string path, std::string_view extension) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // A dot counts only after the last slash: "a/c.txt" loses ".txt", while in "a.b/c" the
    // folder's dot stays and the extension is just added.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.erase(dot);
    return path + std::string(extension);
}

std::string BaseTextToUtf8(const TPhonVar& store, const std::string& text) {
    return store.options.BaseFileUtf8 ? text : SystemCodePage().ToUtf8(text);
}

std::string FittedKey(const std::string& key, std::string_view answers) {
    if (answers.empty()) return key;
    // FNV-1a: the same answers give the same key in every version.
    uint64_t hash = 0xCBF29CE484222325u;
    for (char c : answers) {
        // Without the cast a byte above 127 would be sign-extended where char is signed, and the
        // key would differ between platforms.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001B3u;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(hash));
    return key + "|" + text;
}

void TakeOverEarlierRecord(TPhonVar& store, const std::string& section, const std::string& key,
                           const std::string& fitted) {
    // Equal keys mean there were no answers to hash, so there is nothing to move; a record already
    // under fitted is never overwritten.
    if (fitted == key || key.empty() || !store.ReadExerciseStat(section, fitted).empty()) return;
    const std::string earlier = store.ReadExerciseStat(section, key);
    if (earlier.empty()) return;
    // The copy comes first: if this write throws, the earlier record is still in place.
    store.WriteExerciseStat(section, fitted, earlier);
    // Emptied, not kept: another edition must not take it for its own too.
    store.WriteExerciseStat(section, key, "");
}

std::string ExerciseAttribute(const std::vector<std::string>& pieces, const std::string& name) {
    // Piece 0 is the command itself. A piece without "=" is all name, so it matches with an empty
    // value.
    for (size_t i = 1; i < pieces.size(); ++i) {
        size_t equals = pieces[i].find('=');
        std::string key = pieces[i].substr(0, equals);
        if (key.size() == name.size() && strncasecmp(key.c_str(), name.c_str(), key.size()) == 0)
            return equals == std::string::npos ? std::string() : pieces[i].substr(equals + 1);
    }
    return {};
}

bool LoadExerciseFile(IniFile& file, const std::string& path) {
    std::string text;
    if (!ReadBoundedFile(path, FileKind::Exercise, text)) return false;
    if (!IsValidUtf8(text)) text = SystemCodePage().ToUtf8(text);
    file.LoadFromText(text);
    return true;
}

PageElements::PageElements(PagePane& pane, const std::vector<std::string>& ids) {
    std::vector<std::string> wanted;
    for (const std::string& id : ids)
        if (!id.empty() && !elements_.count(id)) {
            // The default entry marks the id as seen, so a duplicate is asked for once, and it
            // stays when the pane returns no element.
            elements_[id];
            wanted.push_back(id);
        }
    if (wanted.empty() || !pane.HasDocument()) return;
    std::vector<ElementInfo> infos = pane.ReadElements(wanted, {});
    for (size_t i = 0; i < wanted.size() && i < infos.size(); ++i) elements_[wanted[i]] = infos[i];
}

const ElementInfo& PageElements::Find(const std::string& id) const {
    // Static because a reference to it is returned.
    static const ElementInfo none;
    auto it = elements_.find(id);
    return it == elements_.end() ? none : it->second;
}

int IntegerOr(const std::string& text, int fallback) {
    return IntegerFromText(Trim(text)).value_or(fallback);
}

}  // namespace qrv
