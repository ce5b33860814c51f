/*
 * Checks the list of sound records through its byte form: records are encoded, added as bytes,
 * saved with a header, loaded again and decoded one at a time. Loading must refuse a wrong header,
 * while a damaged record is noticed only when it is fetched. Searching relies on names in byte
 * order and reports an insertion place for a missing one. The last test covers the parsing of a
 * record's segment text into a type and marks.
 */
#include "workbench/sound_base.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <sstream>

namespace qrv {
namespace {

// A complete record whose texts derive from the name, so a mixed-up field shows in a comparison.
TSoundRec Rec(const std::string& name, const std::string& segments = "s") {
    TSoundRec r;
    r.Name = name;
    r.FileName = name + ".sf6";
    r.StartMs = 10;
    r.EndMs = 900;
    r.Transcription = "[" + name + "]";
    r.Translation = "перевод";
    r.Segments = segments;
    return r;
}

// Adds in the order given; the tests list their names already sorted, which makes a name's place
// in the list its expected index.
void Fill(TSBFList& base, const std::vector<std::string>& names) {
    for (const auto& name : names) base.AddBytes(TSBFList::EncodeSound(Rec(name)));
}

TEST(SoundBaseTest, HeaderBytesAndRoundTrip) {
    TSBFList base;
    base.AddBytes(TSBFList::EncodeSound(Rec("cat", "s120\\æ|300\\")));
    std::ostringstream out;
    base.SaveToStream(out);
    std::string bytes = out.str();
    // The length is given because the last of the four bytes is zero and would otherwise end the
    // literal early. The signature's 21 characters follow directly, at offset 4.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\xC2\xD1\x03\x00", 4));
    EXPECT_EQ(bytes.substr(4, 21), "KESTROVIA SOUNDS BASE");
    TSBFList again;
    std::istringstream in(bytes);
    again.LoadFromStream(in);
    TSoundRec r;
    again.GetSound(0, r);
    EXPECT_EQ(r.Name, "cat");
    EXPECT_EQ(r.FileName, "cat.sf6");
    EXPECT_EQ(r.StartMs, 10);
    EXPECT_EQ(r.EndMs, 900);
    EXPECT_EQ(r.Transcription, "[cat]");
    EXPECT_EQ(r.Translation, "перевод");
    EXPECT_EQ(r.Segments, "s120\\æ|300\\");
}

TEST(SoundBaseTest, SignatureMustMatchExactly) {
    // Both have the right length: one differs in the last letter, the other only in letter case.
    for (const char* signature : {"KESTROVIA SOUNDS BASF", "Kestrovia SOUNDS BASE"}) {
        std::string bytes = std::string("\xC2\xD1\x03\x00", 4) + signature + std::string(4, '\0');
        TSBFList base;
        std::istringstream in(bytes);
        EXPECT_THROW(base.LoadFromStream(in), EReadHeadError) << signature;
    }
    // Here the signature is right and only the first byte differs, C3 for C2.
    std::string wrongMagic =
        std::string("\xC3\xD1\x03\x00", 4) + "KESTROVIA SOUNDS BASE" + std::string(4, '\0');
    TSBFList base;
    std::istringstream in(wrongMagic);
    EXPECT_THROW(base.LoadFromStream(in), EReadHeadError);
}

TEST(SoundBaseTest, Search) {
    TSBFList empty;
    EXPECT_EQ(empty.IndexOf("cat"), -1);

    TSBFList base;
    Fill(base, {"Zoo", "bed", "cat", "cat2", "ship", "\xD0\xB4\xD0\xBE\xD0\xBC"});  // byte order
    // For a missing name, index is where it would be inserted: "sheep" belongs after "cat2" (3)
    // and before "ship", so 4. The Cyrillic name coming last shows that bytes compare as unsigned.
    struct {
        const char* name;
        bool found;
        int index;
    } cases[] = {
        {"Zoo", true, 0},    {"bed", true, 1},   {"cat", true, 2},
        {"cat2", true, 3},   {"ship", true, 4},  {"\xD0\xB4\xD0\xBE\xD0\xBC", true, 5},
        {"AAA", false, 0},                        // before all: insertion index 0
        {"ca", false, 2},                         // a prefix sorts first
        {"sheep", false, 4}, {"\xFF", false, 6},  // after all: insertion index Count
        {"Cat", false, 0},                        // letter case counts: "C" sorts before "Z"
    };
    for (const auto& c : cases) {
        // No case expects -1, so a Find that left the index unset on a miss would fail here.
        int index = -1;
        EXPECT_EQ(base.Find(c.name, index), c.found) << c.name;
        EXPECT_EQ(index, c.index) << c.name;
        EXPECT_EQ(base.IndexOf(c.name), c.found ? c.index : -1) << c.name;
    }
    // Record numbers count from 1, so 3 means index 2; 0 stands for no number and the name
    // decides.
    EXPECT_EQ(base.LookUp("anything", 3), 2);  // a record number wins over the name
    EXPECT_EQ(base.LookUp("ship", 0), 4);
}

// Any of the indexes 1 to 3 would pass, since only the name found is compared.
TEST(SoundBaseTest, DuplicatesFindTheFirstProbed) {
    TSBFList base;
    Fill(base, {"a", "b", "b", "b", "c"});
    int index = -1;
    EXPECT_TRUE(base.Find("b", index));
    EXPECT_EQ(base.GetName(index), "b");
}

TEST(SoundBaseTest, MalformedItemFailsWhenDecoded) {
    TSBFList base;
    // A two-byte length, low byte first, then the three letters. Adding must accept it, as only
    // GetSound is expected to throw.
    base.AddBytes(std::string("\x03\0cat", 5));  // the name only
    TSoundRec r;
    EXPECT_THROW(base.GetSound(0, r), ENoDataLength);
}

TEST(SegmentsTest, TypesAndMarks) {
    SoundSegments z = ParseSegments("z");
    EXPECT_EQ(z.type, 0);
    EXPECT_TRUE(z.marks.empty());

    // After the type letter, bars separate the marks and a backslash parts position from label.
    // The "x" is no number, so that mark stays in the list with position 0 and is flagged invalid.
    SoundSegments s = ParseSegments("s120\\i|250\\|x\\e|");
    EXPECT_EQ(s.type, 2);
    ASSERT_EQ(s.marks.size(), 3u);  // the trailing bar adds none
    EXPECT_EQ(s.marks[0].positionMs, 120);
    EXPECT_EQ(s.marks[0].label, "i");
    EXPECT_EQ(s.marks[1].label, "");  // a pause
    EXPECT_FALSE(s.marks[2].positionValid);
    EXPECT_EQ(s.marks[2].positionMs, 0);

    SoundSegments unknown = ParseSegments("q100\\a");
    EXPECT_EQ(unknown.type, 4);
    ASSERT_EQ(unknown.marks.size(), 1u);
    EXPECT_FALSE(unknown.marks[0].positionValid);  // "q100" is the first mark's position
    EXPECT_EQ(ParseSegments("d").type, 1);
    EXPECT_EQ(ParseSegments("f").type, 3);
    EXPECT_TRUE(ParseSegments("").empty);
}

}  // namespace
}  // namespace qrv
