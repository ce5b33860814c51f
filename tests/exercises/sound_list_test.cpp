/*
 * Checks the list of sounds shared by the drills: reading it from text, walking it in order or at
 * random, and finding names. Both walks mark entries as played and clear the marks once all are
 * used, so each entry comes up once per pass. Loading a file adds to the list, and a refused file
 * adds nothing.
 */
#include "exercises/sound_list.h"

#include "platform/message_box.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <set>

namespace qrv {
namespace {

std::vector<std::pair<std::string, int>> Entries(const TListSndItem& list) {
    std::vector<std::pair<std::string, int>> out;
    for (int i = 0; i < list.Count(); ++i) out.emplace_back(list.Name(i), list.Object(i).Number);
    return out;
}

TEST(SoundListTest, ListFileLinesForBothDrills) {
    using E = std::vector<std::pair<std::string, int>>;
    // Mixes all three line endings. The line with only a number has no name and is dropped; in the
    // line with three columns the second is no number, so the entry gets 0 and the 7 is ignored;
    // the last line needs no line end.
    const std::string text =
        "[Words]\r\n; comment\r\n \r\nhouse\t12 \r\ntree\n\t5\r[Words\r\n  дом \t x\t7\n[half]open\nlast";
    struct {
        SectionLines rule;
        E expected;
    } cases[] = {
        {SectionLines::Bracketed,
         E{{"house", 12}, {"tree", 0}, {"[Words", 0}, {"дом", 0}, {"[half]open", 0}, {"last", 0}}},
        {SectionLines::OpenBracket, E{{"house", 12}, {"tree", 0}, {"дом", 0}, {"last", 0}}},
    };
    // Bracketed skips only a line that is bracketed from end to end, so [Words and [half]open
    // become entries; OpenBracket skips whatever starts with a bracket.
    for (const auto& c : cases) {
        TListSndItem list;
        list.AddListText(text, c.rule);
        EXPECT_EQ(Entries(list), c.expected);
    }
}

TEST(SoundListTest, MissingFileLeavesTheListAlone) {
    test::TempFolder folder;
    TListSndItem list;
    list.AddItem("a", 1);
    EXPECT_FALSE(list.LoadListFile(folder.File("none.lst"), SectionLines::Bracketed));
    EXPECT_EQ(list.Count(), 1);
    EXPECT_TRUE(list.LoadListFile(folder.Write("w.lst", "b\nc\n"), SectionLines::Bracketed));
    EXPECT_EQ(list.Count(), 3);
    // A list without line breaks is refused at its first long line, with its number.
    RecordingBoxes boxes;
    ScopedBoxes installed(boxes);
    // The three short lines end in CR LF, CR and LF, each counted as one line end, so the long
    // line is number 4.
    std::string path = folder.Write("long.lst", "d\r\ne\rf\n" + std::string(3 << 20, 'x'));
    EXPECT_FALSE(list.LoadListFile(path, SectionLines::Bracketed));
    // The lines d, e and f before the long one are not kept either.
    EXPECT_EQ(list.Count(), 3);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, path + ": line 4 is longer than 1048576 bytes");
    // A line of exactly 1048576 bytes is still accepted, so the two entries bring the count to 5.
    EXPECT_TRUE(list.LoadListFile(folder.Write("ok.lst", "g\r" + std::string(1 << 20, 'y')), SectionLines::Bracketed));
    EXPECT_EQ(list.Count(), 5);
}

TEST(SoundListTest, ListOrderEveryEntryOncePerPass) {
    TListSndItem list;
    for (const char* name : {"a", "b", "c"}) list.AddItem(name, 0);
    std::vector<int> got;
    for (int i = 0; i < 7; ++i) {
        got.push_back(list.NextInOrder());
        if (i == 2) {
            // The pass is complete: every flag set until the fourth call resets them.
            for (int k = 0; k < 3; ++k) EXPECT_TRUE(list.Object(k).Played);
        }
    }
    EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 0, 1, 2, 0}));
    // The seventh call opened the third pass: it cleared all marks and set only that of entry 0.
    EXPECT_TRUE(list.Object(0).Played);
    EXPECT_FALSE(list.Object(1).Played);
}

TEST(SoundListTest, RandomOrderEveryEntryOncePerPass) {
    TListSndItem list;
    const int n = 7;
    for (int i = 0; i < n; ++i) list.AddItem("w" + std::to_string(i), i);
    list.ResetPlayed();
    for (int pass = 0; pass < 20; ++pass) {
        std::set<int> seen;
        for (int i = 0; i < n; ++i) {
            std::string name;
            int32_t number = -1;
            // Returns the index and fills in name and number; they are numbered alike here so that
            // a mix-up between entries would show.
            int index = list.NextRandomItem(name, number);
            ASSERT_GE(index, 0);
            EXPECT_EQ(name, "w" + std::to_string(index));
            EXPECT_EQ(number, index);
            EXPECT_TRUE(seen.insert(index).second) << "pass " << pass << " repeated " << index;
        }
        EXPECT_EQ(seen.size(), static_cast<size_t>(n));
    }
}

TEST(SoundListTest, EmptyAndSingleLists) {
    TListSndItem list;
    std::string name = "kept";
    int32_t number = 9;
    // An empty list gives -1, and the caller's name and number keep their values.
    EXPECT_EQ(list.NextRandom(), -1);
    EXPECT_EQ(list.NextItemInOrder(name, number), -1);
    EXPECT_EQ(name, "kept");
    list.AddItem("one", 3);
    // A single entry is a whole pass by itself, so it comes up every time.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(list.NextRandom(), 0);
    for (int index : {-1, 1}) {
        EXPECT_FALSE(list.ItemAt(index, name, number));
        EXPECT_EQ(name, "kept");
        EXPECT_EQ(number, 9);
    }
}

TEST(SoundListTest, NamesAreFoundWithoutRegardToLetterCase) {
    TListSndItem list;
    list.AddItem("Ship", 0);
    list.AddItem("Дом", 0);
    EXPECT_EQ(list.IndexOf("SHIP"), 0);
    EXPECT_EQ(list.IndexOf("дом"), 1);
    EXPECT_EQ(list.IndexOf("sheep"), -1);
    // Deleting moves the later entries down, so an index obtained earlier no longer holds.
    list.Delete(0);
    EXPECT_EQ(list.IndexOf("дом"), 0);
}

}  // namespace
}  // namespace qrv
