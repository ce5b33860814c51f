#include "exercises/sound_list.h"

#include "platform/bounded_file.h"
#include "platform/code_page.h"
#include "platform/message_box.h"
#include "platform/text_lines.h"
#include "shell/phon_var.h"
#include "shell/text_utils.h"

#include <chrono>
#include <iterator>
#include <sstream>

namespace qrv {

namespace {

// Leading and trailing white space and control characters.
std::string_view TrimLine(std::string_view line) {
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == '\x7f'; };
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    while (!line.empty() && blank(line.back())) line.remove_suffix(1);
    return line;
}

bool IsSectionLine(std::string_view line, SectionLines sections) {
    if (line.empty() || line.front() != '[') return false;
    return sections == SectionLines::OpenBracket || line.back() == ']';
}

}  // namespace

TListSndItem::TListSndItem() : random_(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())) {}

void TListSndItem::AddItem(const std::string& name, int32_t number) {
    entries_.push_back({name, TSndItemObj{number, false}});
}

void TListSndItem::Clear() {
    entries_.clear();
}

int TListSndItem::IndexOf(const std::string& name) const {
    const std::string wanted = UpperCaseUtf8(name);
    for (size_t i = 0; i < entries_.size(); ++i)
        if (UpperCaseUtf8(entries_[i].name) == wanted) return static_cast<int>(i);
    return -1;
}

void TListSndItem::Delete(int index) {
    if (index >= 0 && index < Count()) entries_.erase(entries_.begin() + index);
}

bool TListSndItem::ItemAt(int index, std::string& name, int32_t& number) const {
    if (index < 0 || index >= Count()) return false;
    name = entries_[static_cast<size_t>(index)].name;
    number = entries_[static_cast<size_t>(index)].object.Number;
    return true;
}

void TListSndItem::ResetPlayed() {
    random_.seed(static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count()));
    for (Entry& entry : entries_) entry.object.Played = false;
}

// The first entry from start on (wrapping) not yet played; when every entry
// has been, a new pass that opens with start itself.
int TListSndItem::NextFrom(int start) {
    int i = start;
    do {
        TSndItemObj& object = entries_[static_cast<size_t>(i)].object;
        if (!object.Played) {
            object.Played = true;
            return i;
        }
        i = (i + 1) % Count();
    } while (i != start);
    ResetPlayed();
    entries_[static_cast<size_t>(start)].object.Played = true;
    return start;
}

int TListSndItem::NextRandom() {
    if (entries_.empty()) return -1;
    std::uniform_int_distribution<int> pick(0, Count() - 1);
    return NextFrom(pick(random_));
}

int TListSndItem::NextInOrder() {
    if (entries_.empty()) return -1;
    return NextFrom(0);
}

int TListSndItem::NextRandomItem(std::string& name, int32_t& number) {
    int index = NextRandom();
    if (index != -1) ItemAt(index, name, number);
    return index;
}

int TListSndItem::NextItemInOrder(std::string& name, int32_t& number) {
    int index = NextInOrder();
    if (index != -1) ItemAt(index, name, number);
    return index;
}

// One entry a line (CR LF, LF or CR): the name, then optionally a tab and a
// number; empty lines, section lines and ";" comments are skipped.
void TListSndItem::AddListText(std::string_view text, SectionLines sections) {
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view raw = text.substr(at, end - at);
        const std::string_view line = TrimLine(raw);
        at = end + 1;
        if (end < text.size() && text[end] == '\r' && at < text.size() && text[at] == '\n') ++at;
        if (line.empty() || IsSectionLine(line, sections) || line.front() == ';') continue;
        // The fields come from the line as written: one that opens with a
        // tab has an empty name and is dropped.
        std::string name;
        int number = 0;
        if (TPhonVar::ParseListLine(raw, name, number)) AddItem(name, number);
    }
}

bool TListSndItem::LoadListFile(const std::string& path, SectionLines sections) {
    std::string bytes;
    if (!ReadBoundedFile(path, FileKind::Exercise, bytes)) return false;
    std::istringstream in(bytes);
    // A file without line breaks is refused at its first long line, not read whole.
    std::string text;
    if (const int tooLong = ReadBoundedText(in, text)) {
        ShowMessage(path + ": " + TooLongLine(tooLong));
        return false;
    }
    if (in.bad()) return false;
    AddListText(text, sections);
    return true;
}

}  // namespace qrv
