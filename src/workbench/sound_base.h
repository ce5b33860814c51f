// The sound base: the index of a course's model utterances, a data container
// with its own header whose items are sorted by name.
#pragma once

#include "workbench/data_list.h"

#include <string>
#include <vector>

namespace qrv {

struct TSoundRec {
    std::string Name;
    std::string Transcription;
    std::string Translation;
    std::string Segments;
    std::string FileName;
    int32_t StartMs = 0;
    int32_t EndMs = 0;
};

constexpr int32_t kSoundBaseMagic = 250306;
constexpr char kSoundBaseSignature[] = "KESTROVIA SOUNDS BASE";

class TSBFList : public TDataList {
public:
    // Header: int32 250306 (little-endian), then the 21 characters of the signature.
    bool CheckHead(std::istream& stream) override;
    void WriteHead(std::ostream& stream) const override;

    // Item layout: Name, FileName (strings), StartMs, EndMs (int32),
    // Transcription, Translation, Segments (strings).
    void GetSound(int index, TSoundRec& record) const;
    std::string GetName(int index) const;
    bool Find(const std::string& name, int& index) const;
    int IndexOf(const std::string& name) const;
    // The look-up of a sound request: a record number above 0 selects that
    // record directly, otherwise the name is searched. -1 when absent.
    int LookUp(const std::string& name, int recordNumber) const;

    static std::string EncodeSound(const TSoundRec& record);
};

// Byte-wise, unsigned, a prefix first: the order of the items.
int CompareNames(const std::string& a, const std::string& b);

// The sound type letter and the marks of a Segments text.
struct SoundMark {
    int positionMs = 0;         // from StartMs
    bool positionValid = true;  // false: the text was not a number (it counts as 0)
    std::string label;          // empty: a pause (boundary only)
};
struct SoundSegments {
    int type = 4;  // 0 "z", 1 "d", 2 "s", 3 "f", 4 unknown
    bool empty = true;
    std::vector<SoundMark> marks;
};
SoundSegments ParseSegments(const std::string& text);

}  // namespace qrv
