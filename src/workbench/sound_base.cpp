/*
 * Packs and unpacks the items of a name-sorted sound index, checks and writes its header, and
 * searches it. Searches go from LookUp through IndexOf to Find, which unpacks a record at each
 * step and relies on the items standing in CompareNames order. ParseSegments works apart from the
 * list and turns the Segments text of a record into timed marks.
 */
#include "workbench/sound_base.h"

#include "shell/colors.h"
#include "shell/text_utils.h"

#include <cstring>

namespace qrv {

bool TSBFList::CheckHead(std::istream& stream) {
    uint8_t magic[4];
    if (!stream.read(reinterpret_cast<char*>(magic), 4)) return false;
    // Built byte by byte, so the host's byte order does not matter: 250306 is stored as C2 D1 03
    // 00. The top byte is widened to unsigned first, because shifting 128 or more by 24 would
    // overflow an int.
    int32_t value = static_cast<int32_t>(magic[0] | magic[1] << 8 | magic[2] << 16 |
                                         static_cast<uint32_t>(magic[3]) << 24);
    if (value != kSoundBaseMagic) return false;
    char signature[21];
    if (!stream.read(signature, 21)) return false;
    return std::memcmp(signature, kSoundBaseSignature, 21) == 0;
}

void TSBFList::WriteHead(std::ostream& stream) const {
    uint32_t v = kSoundBaseMagic;
    char magic[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
    stream.write(magic, 4);
    stream.write(kSoundBaseSignature, 21);
}

// The read order must mirror EncodeSound, not the order of the fields in TSoundRec.
void TSBFList::GetSound(int index, TSoundRec& record) const {
    TDataExtracter extracter(&GetItem(index));
    extracter.ReadString(record.Name);
    extracter.ReadString(record.FileName);
    record.StartMs = extracter.ReadInteger();
    record.EndMs = extracter.ReadInteger();
    extracter.ReadString(record.Transcription);
    extracter.ReadString(record.Translation);
    extracter.ReadString(record.Segments);
}

std::string TSBFList::GetName(int index) const {
    TSoundRec record;
    GetSound(index, record);
    return record.Name;
}

int CompareNames(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    int c = n ? std::memcmp(a.data(), b.data(), n) : 0;  // memcmp compares as unsigned char
    if (c != 0) return c < 0 ? -1 : 1;
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Binary search. On a match lo becomes mid and hi mid - 1, which ends the loop with index at the
// match. Without one, index is where the name would be inserted: b in {a, c} gives 1, and an empty
// list gives 0.
bool TSBFList::Find(const std::string& name, int& index) const {
    int lo = 0, hi = Count() - 1;
    bool found = false;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = CompareNames(GetName(mid), name);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0) {
                found = true;
                lo = mid;
            }
        }
    }
    index = lo;
    return found;
}

int TSBFList::IndexOf(const std::string& name) const {
    int index = 0;
    return Find(name, index) ? index : -1;
}

int TSBFList::LookUp(const std::string& name, int recordNumber) const {
    // Record numbers count from 1, so 3 gives index 2.
    if (recordNumber > 0) return recordNumber - 1;
    return IndexOf(name);
}

std::string TSBFList::EncodeSound(const TSoundRec& record) {
    TDataComposer item;
    item.WriteString(record.Name);
    item.WriteString(record.FileName);
    item.WriteInteger(record.StartMs);
    item.WriteInteger(record.EndMs);
    item.WriteString(record.Transcription);
    item.WriteString(record.Translation);
    item.WriteString(record.Segments);
    return item.Bytes();
}

// For example "s120\|300\i" gives type 2 and two marks: 120 without a label, then 300 labelled
// "i".
SoundSegments ParseSegments(const std::string& text) {
    SoundSegments result;
    if (text.empty()) return result;
    result.empty = false;
    static const std::string kLetters = "zdsf";
    size_t letter = kLetters.find(text[0]);
    result.type = letter == std::string::npos ? 4 : static_cast<int>(letter);
    // The unknown type keeps its first character as part of the first mark.
    std::string marks = result.type == 4 ? text : text.substr(1);
    for (const std::string& piece : SplitText(marks, "|")) {
        SoundMark mark;
        size_t slash = piece.find('\\');
        std::string position = piece.substr(0, slash);
        if (slash != std::string::npos) mark.label = piece.substr(slash + 1);
        std::optional<int32_t> value = IntegerFromText(Trim(position));
        // Blanks around the number or a leading "$" make the position invalid; the mark is kept
        // with its label and position 0.
        mark.positionValid =
            value.has_value() && Trim(position) == position && position[0] != '$';  // decimal only
        mark.positionMs = value && mark.positionValid ? *value : 0;
        result.marks.push_back(mark);
    }
    // A trailing "|" adds no empty mark.
    if (!marks.empty() && marks.back() == '|' && !result.marks.empty()) result.marks.pop_back();
    return result;
}

}  // namespace qrv
