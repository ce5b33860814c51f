// Mark classes and colours, the mark windows' argument texts and the marks
// kept per exercise.
#include "workbench/marks.h"
#include "workbench/ph_stat.h"

#include "platform/message_box.h"
#include "platform/write_queue.h"
#include "shell/console_log.h"
#include "shell/phon_var.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace qrv {
namespace {

// The colours mix names and a hexadecimal value whose bytes run blue, green, red. In $000080FF
// blue is 00, green 80 and red FF, which comes out as #FF8000.
TOptions DemoColors() {
    TOptions options;
    options.MarkColorN = "clGray";
    options.MarkColor1 = "clRed";
    options.MarkColor2 = "$000080FF";  // $00BBGGRR: orange
    options.MarkColor3 = "clOlive";
    options.MarkColor4 = "clGreen";
    return options;
}

TEST(MarkClassTest, ClassAndColourOfEachMark) {
    // The table takes both ends of most classes: 0 to 2, 3 to 5, 6 to 7 and 8 to 10, with -1 in a
    // class of its own. Marks outside -1 to 10 have an empty class and a bare "#".
    const TMarkPalette palette(DemoColors());
    struct Case {
        int mark;
        const char* cls;
        const char* color;
    } const cases[] = {
        {-1, "m0", "#808080"}, {0, "m2", "#FF0000"}, {2, "m2", "#FF0000"}, {3, "m3", "#FF8000"},
        {5, "m3", "#FF8000"},  {6, "m4", "#808000"}, {7, "m4", "#808000"}, {8, "m5", "#008000"},
        {10, "m5", "#008000"}, {12, "", "#"},        {-2, "", "#"},        {11, "", "#"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MarkClass(c.mark), c.cls) << c.mark;
        EXPECT_EQ(palette.MarkColorText(c.mark), c.color) << c.mark;
    }
}

TEST(MarkClassTest, AbsentOptionsAreBlackAndBadOnesFallBack) {
    RecordingBoxes boxes;
    // Warnings are recorded here instead of shown. The former boxes must be put back at the end,
    // since this recorder is a local object.
    MessageBoxes* old = SetBoxes(&boxes);
    const TMarkPalette absent{TOptions{}};
    EXPECT_EQ(absent.MarkColorText(-1), "#000000");
    EXPECT_EQ(absent.MarkColorText(9), "#000000");
    EXPECT_TRUE(boxes.shown.empty());

    // A bad colour for unvalued marks falls back to silver, a bad one for the highest class to
    // black. The options left empty bring no warning, so two bad values make two boxes.
    TOptions bad;
    bad.MarkColorN = "grey-ish";
    bad.MarkColor4 = "no colour";
    bad.MarkColor2 = "clBtnFace";  // a system colour, resolved to its RGB
    const TMarkPalette palette(bad);
    EXPECT_EQ(palette.MarkColorText(-1), "#C0C0C0");  // silver
    EXPECT_EQ(palette.MarkColorText(10), "#000000");
    EXPECT_EQ(
        palette.MarkColorText(4), "#" + [] {
            char text[8];
            std::snprintf(text, sizeof text, "%06X", RgbOfColor(clBtnFace));
            return std::string(text);
        }());
    // Converted once: one warning for each bad option, however often the colour is asked for.
    palette.MarkColorText(-1);
    EXPECT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[0].text, "Not valid color!");
    SetBoxes(old);
}

// Segments as the library leaves them: label handle, mark and rows.
VowelTag Segment(uint32_t label, int mark, int rows = 0) {
    // The braces zero the pairs and ranges too. The expected texts for segments without rows rely
    // on this, with their [0] and "0 - 0".
    VowelTag tag{};
    tag.Label = label;
    tag.Mark = mark;
    tag.RowCount = rows;
    return tag;
}

TEST(MarkTextTest, FillMarkArguments) {
    const TMarkPalette palette(DemoColors());
    const LabelTable labels = {"ʃ", "ɪ", "p"};
    std::vector<VowelTag> vowels = {Segment(0, -1), Segment(1, 7, 2), Segment(2, 12)};
    // The pairs are scaled by 165 and rounded to whole numbers, so 1.0 becomes 165. The values
    // chosen here lie on or near a half to pin down the rounding.
    vowels[1].Pairs[0][0] = 0.5;  // 82.5 -> 82 (ties to even)
    vowels[1].Pairs[0][1] = 0.1;  // 16.5 -> 16
    vowels[1].Pairs[1][0] = 1.0;
    vowels[1].Pairs[1][1] = 0.503;  // 82.995 -> 83
    vowels[1].RangeFrom[0] = 200;
    vowels[1].RangeTo[0] = 400.5;  // -> 400
    vowels[1].RangeFrom[1] = 400.6;
    vowels[1].RangeTo[1] = 800;
    vowels[1].Pairs[2][0] = 0.9;  // beyond RowCount: not sent

    // The text runs: language, labels before the segment, its own label, labels after it, row
    // count, both pair columns, ranges, then class, mark and colour. Non-ASCII letters become
    // numeric entities, so ʃ is &#643;.
    EXPECT_EQ(FillMarkArguments(vowels, labels, 1, "'ru'", true, palette),
              "'ru',\"&#643;\",\"&#618;\",\"p\",2,[82,165],[16,83],[\"200 - 400\",\"401 - 800\"],"
              "\"m4\",\"7\",\"#808000\"");
    // Row 0 is written also without rows; a mark without a class has "#".
    EXPECT_EQ(FillMarkArguments(vowels, labels, 2, "", true, palette),
              ",\"&#643;&#618;\",\"p\",\"\",0,[0],[0],[\"0 - 0\"],\"\",\"12\",\"#\"");
    // A base in UTF-8 off: the labels are shown as their text.
    EXPECT_EQ(FillMarkArguments(vowels, labels, 0, "'en'", false, palette).substr(0, 21),
              "'en',\"\",\"ʃ\",\"ɪp\",0,");
    // Index 3 equals the number of segments, one past the last, and gives an empty text instead of
    // a read beyond the vector.
    EXPECT_EQ(FillMarkArguments(vowels, labels, 3, "", true, palette), "");  // not a segment
}

TEST(MarkTextTest, DefaultLabelAndQuotesInLabels) {
    const TMarkPalette palette(DemoColors());
    const LabelTable labels = {"Default", "a\"b"};
    std::vector<VowelTag> vowels = {Segment(0, 9), Segment(1, 3)};
    const std::string arguments = FillMarkArguments(vowels, labels, 0, "'ru'", true, palette);
    // The label "Default" is shown as a space, and the quote in the other label gets a backslash
    // so that it does not end the string early.
    EXPECT_EQ(arguments.substr(0, 21), "'ru',\"\",\" \",\"a\\\"b\",0,");
}

TEST(MarkTextTest, FillMarkCommonArguments) {
    const TMarkPalette palette(DemoColors());
    const LabelTable labels = {"ʃ", "iː", "p"};
    std::vector<VowelTag> vowels = {Segment(0, -1), Segment(1, 8), Segment(2, -2)};
    // A mark of -1 is written as "-" and -2 as a space, both quoted and both black, although the
    // palette has grey for -1. The valued 8 stays a bare number with its own colour.
    EXPECT_EQ(FillMarkCommonArguments(vowels, labels, 8, "'ru'", palette),
              "'ru',3,[\"&#643;\",\"i&#720;\",\"p\"],[\"-\",8,\" \"],[\"#000000\",\"#008000\",\"#000000\"],"
              "8,\"m5\",\"#008000\"");
    std::vector<VowelTag> none = {Segment(0, -1)};
    // With no common mark the text has a space in its place, class m0 and black.
    EXPECT_EQ(FillMarkCommonArguments(none, labels, -1, "", palette),
              ",1,[\"&#643;\"],[\"-\"],[\"#000000\"],\" \",\"m0\",\"#000000\"");
}

TEST(MarkStripTest, PaintsOfTheSegments) {
    const TMarkPalette palette(DemoColors());
    const LabelTable labels = {"ʃ", " ", "iː", "p", "Default"};
    // Two of the four segments are painted: the blank label is skipped despite its mark of 9, and
    // so is the mark -2. The mark -1 is still painted, in grey.
    std::vector<VowelTag> vowels = {Segment(0, 8), Segment(1, 9), Segment(2, -1), Segment(3, -2)};
    const int bounds[][2] = {{1, 30}, {30, 44}, {44, 90}, {90, 120}};
    for (size_t i = 0; i < vowels.size(); ++i) {
        vowels[i].StartX = bounds[i][0];
        vowels[i].EndX = bounds[i][1];
    }
    // Green 008000: bottom 004000, top 7FBF7F; grey 808080: 404040, BFBFBF.
    EXPECT_EQ(MarkStripPaints(vowels, labels, palette, 200),
              (std::vector<StripPaint>{{1, 30, 0x008000, 0x004000, 0x7FBF7F},
                                       {44, 90, 0x808080, 0x404040, 0xBFBFBF}}));
    // A "Default" segment fills the strip from 0 to the full width of 200, whatever its own bounds
    // of 5 and 6 say. Shades are worked out per channel: 80 gives 40 at the bottom and BF at the
    // top.
    std::vector<VowelTag> whole = {Segment(4, 3)};
    whole[0].StartX = 5;
    whole[0].EndX = 6;
    EXPECT_EQ(MarkStripPaints(whole, labels, palette, 200),
              (std::vector<StripPaint>{{0, 200, 0xFF8000, 0x7F4000, 0xFFBF7F}}));
}

class PhStatTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Course and state lie in the test's own folder, so records do not pass from one test to
        // another. The console is shared by the process and is cleared for the same reason.
        store.SetInstallation(folder.File("course"), "quorvane");
        std::filesystem::create_directories(folder.File("course"));
        store.options.TempDir = folder.File("state");
        store.CurrentExercise = "Text/Урок 1/Слова.htm1";
        Console().Clear();
    }
    // The statistics a test queued are written before its folder goes.
    void TearDown() override { FileWriter().Drain(); }
    test::TempFolder folder;
    TPhonVar store;
};

TEST_F(PhStatTest, StoredFormBothWays) {
    // The stored form is the count followed by name~mark pairs, each closed by an underscore. In
    // memory the same pair reads name=mark.
    store.WriteExerciseStat("Phon", store.CurrentExercise, "##Count~3_ship~7_");
    TPhStat stat(store);
    stat.Load();
    EXPECT_EQ(stat.TotalCount, 3);
    ASSERT_EQ(stat.Results, std::vector<std::string>{"ship=7"});
    stat.Save();
    EXPECT_EQ(store.ReadExerciseStat("Phon", store.CurrentExercise), "##Count~3_ship~7_");

    // The expected list is in byte order: capitals before small letters and Cyrillic after ASCII.
    // Adding "ship" again changes its mark from 7 to 9 without a second entry.
    EXPECT_TRUE(stat.AddMark("sheep", 4));
    EXPECT_TRUE(stat.AddMark("Bad", 10));
    EXPECT_TRUE(stat.AddMark("ship", 9));  // replaces
    EXPECT_TRUE(stat.AddMark("кот", -1));
    EXPECT_EQ(stat.Results, (std::vector<std::string>{"Bad=10", "sheep=4", "ship=9", "кот=-1"}));
    stat.Save();
    TPhStat again(store);
    again.Load();
    EXPECT_EQ(again.Results, stat.Results);
    EXPECT_EQ(store.ReadExerciseStat("Phon", store.CurrentExercise),
              "##Count~3_Bad~10_sheep~4_ship~9_кот~-1_");

    // The key is used as given, the other exercise's record is apart.
    store.CurrentExercise = "text/урок 1/слова.htm1";
    // Loads into an object that still holds four marks. As the new key has no record, the old
    // marks and count must go.
    again.Load();
    EXPECT_TRUE(again.Results.empty());
    EXPECT_EQ(again.TotalCount, 0);
}

TEST_F(PhStatTest, NamesTheFormCannotHoldAreRefused) {
    TPhStat stat(store);
    stat.TotalCount = 2;
    // The underscore and tilde separate the stored form and the equals sign the form in memory, so
    // such names could not be read back. Empty names and line breaks are refused as well.
    for (const char* name : {"a_b", "a~b", "a=b", "", "a\nb"}) {
        EXPECT_FALSE(stat.AddMark(name, 5)) << name;
    }
    EXPECT_TRUE(stat.Results.empty());
    EXPECT_TRUE(Console().Contains("is not stored"));
    EXPECT_EQ(stat.Record(), "##Count~2_");
}

TEST_F(PhStatTest, DamagedValuesLoadEmptyWithAWarning) {
    // In turn: no count, a count that is no number, a name without a mark, a mark in words, an
    // empty name and bytes that are not UTF-8. One bad part discards the whole record, even where
    // the count was readable.
    for (const char* value : {"ship~7_", "##Count~x_ship~7_", "##Count~3_ship_", "##Count~3_ship~seven_",
                              "##Count~3_~7_", "##Count~3_\xff\xfe~1_"}) {
        store.WriteExerciseStat("Phon", store.CurrentExercise, value);
        Console().Clear();
        TPhStat stat(store);
        // Old values are put in first, so the test fails if Load merely stops at the damage and
        // leaves them standing.
        stat.TotalCount = 9;
        stat.Results = {"old=1"};
        stat.Load();
        EXPECT_TRUE(stat.Results.empty()) << value;
        EXPECT_EQ(stat.TotalCount, 0) << value;
        EXPECT_TRUE(Console().Contains("damaged")) << value;
    }
    // Absent is no damage; a record without marks is none either.
    for (const char* value : {"", "##Count~4_"}) {
        store.WriteExerciseStat("Phon", store.CurrentExercise, value);
        Console().Clear();
        TPhStat stat(store);
        stat.Load();
        EXPECT_FALSE(Console().Contains("damaged")) << value;
        EXPECT_TRUE(stat.Results.empty());
    }
}

}  // namespace
}  // namespace qrv
