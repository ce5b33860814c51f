/*
 * Pins down the observable rules of the block lists: how capacity grows, how ranges are cut, what
 * out-of-range access does and how the saved form looks. Each test builds its own list and checks
 * it through counts, capacities and raw bytes, so a change in growth steps or stream layout shows
 * up here.
 */
#include "audio/block_list.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <sstream>

namespace qrv {
namespace {

TEST(BlockListTest, GrowthByAdd) {
    TBlockDataList list(4);
    std::vector<int> capacities;
    int32_t value = 0;
    for (int i = 0; i < 120; ++i) {
        int before = list.Capacity();
        list.Add(&value);
        if (list.Capacity() != before) capacities.push_back(list.Capacity());
    }
    // The steps are 4 up to a capacity of 12, then 16 up to 76, then a quarter of the current
    // capacity rounded down: 76 + 19 = 95, 95 + 23 = 118, 118 + 29 = 147.
    EXPECT_EQ(capacities, (std::vector<int>{4, 8, 12, 28, 44, 60, 76, 95, 118, 147}));
    EXPECT_EQ(list.MaxCapacity(), 536870911 / 4);
}

TEST(BlockListTest, AddBlockRoom) {
    TSampleList list;
    int16_t block[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    list.AddBlock(block, 10);
    EXPECT_EQ(list.Capacity(), 20);
    list.AddBlock(block, 3);
    EXPECT_EQ(list.Capacity(), 20);
    list.AddBlock(block, 8);
    // 21 samples no longer fit in 20, so one step of 16 is added. Index 13 below is the first
    // sample of the third block, after 10 + 3 others.
    EXPECT_EQ(list.Capacity(), 36);
    EXPECT_EQ(list.Count(), 21);
    EXPECT_EQ(list.Samples()[13], 1);
}

TEST(BlockListTest, DeleteAndRanges) {
    TBlockDataList list(4);
    for (int32_t i = 0; i < 12; ++i) list.Add(&i);
    list.Delete(0, 5);
    ASSERT_EQ(list.Count(), 7);
    for (int32_t i = 0; i < 7; ++i) {
        int32_t v = -1;
        list.Get(i, &v);
        EXPECT_EQ(v, i + 5);
    }
    list.Delete(5, 8);  // cut to the end
    EXPECT_EQ(list.Count(), 5);
    list.Delete(9, 1);  // outside: nothing
    EXPECT_EQ(list.Count(), 5);
    int32_t v = 42;
    list.Get(7, &v);
    // A read outside the list leaves the caller's variable untouched, and the write at -1 is
    // ignored without an exception.
    EXPECT_EQ(v, 42);
    list.Put(-1, &v);
    EXPECT_EQ(list.ItemPtr(5), nullptr);
    list.SetCount(8);
    int32_t zero = -1;
    list.Get(7, &zero);
    EXPECT_EQ(zero, 0);  // new records are zero-filled
    list.Clear();
    EXPECT_EQ(list.Data(), nullptr);
    EXPECT_EQ(list.Capacity(), 0);
}

TEST(BlockListTest, FileForm) {
    test::TempFolder folder;
    TBlockDataList list(3);
    const uint8_t rec[3] = {1, 2, 3};
    list.Add(rec);
    list.Add(rec);
    list.SaveToFile(folder.File("l.bin"));
    // A 4-byte little-endian count, then the records without padding: 4 + 2 * 3 = 10 bytes. The
    // explicit length keeps the zero bytes from ending the string.
    EXPECT_EQ(test::ReadFile(folder.File("l.bin")), std::string("\x02\0\0\0\x01\x02\x03\x01\x02\x03", 10));
    TBlockDataList again(3);
    again.LoadFromFile(folder.File("l.bin"));
    EXPECT_EQ(again.Count(), 2);

    TBlockDataList empty(3);
    empty.SaveToFile(folder.File("e.bin"));
    EXPECT_EQ(test::ReadFile(folder.File("e.bin")), std::string(4, '\0'));
}

TEST(BlockListTest, DamagedStreamsAreErrors) {
    TBlockDataList list(2);
    // The count promises 5 records of 2 bytes, but only one follows; the failed load must leave
    // the list empty.
    std::istringstream truncated(std::string("\x05\0\0\0\x01\x02", 6));
    EXPECT_THROW(list.LoadFromStream(truncated), std::runtime_error);
    EXPECT_EQ(list.Count(), 0);
    std::istringstream huge(std::string("\xFF\xFF\xFF\x7F", 4));
    EXPECT_THROW(list.LoadFromStream(huge), std::runtime_error);
    // These bytes are -1 as a signed count, which loads as an empty list instead of throwing.
    std::istringstream negative(std::string("\xFF\xFF\xFF\xFF", 4));
    list.LoadFromStream(negative);
    EXPECT_EQ(list.Count(), 0);
}

}  // namespace
}  // namespace qrv
