/*
 * Pins down how the file and memory transceivers pack bits and when their output appears. Fields
 * fill 32-bit words from the top bit down, and the file form stores each word low byte first. A
 * writer finishes its last, partial word when it is destroyed, so the tests close an inner scope
 * before they look at the result. Readers return the number of bits they delivered.
 */
#include "codec/transceiver.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qrv {
namespace {

TEST(FileTransiverTest, HeaderLettersAndPartialWord) {
    test::TempFolder folder;
    {
        TFileTransiver out('w', folder.File("a.bin"));
        // The four fields make the word 0x00364653. Stored low byte first it is 53 46 36 00, so
        // the letters, written last to first, read "SF6" in the file.
        out.WriteBits(0, 8);
        out.WriteBits(54, 8);
        out.WriteBits(70, 8);
        out.WriteBits(83, 8);
    }
    EXPECT_EQ(test::ReadFile(folder.File("a.bin")), std::string("SF6\0", 4));
    {
        TFileTransiver out('w', folder.File("b.bin"));
        // 101 at the top of an otherwise zero word is 0xA0000000, whose high byte comes last in
        // the file.
        out.WriteBits(5, 3);
    }
    EXPECT_EQ(test::ReadFile(folder.File("b.bin")), std::string("\0\0\0\xA0", 4));
    TFileTransiver in('r', folder.File("b.bin"));
    uint32_t value = 0;
    EXPECT_EQ(in.ReadBits(3, value), 3);
    EXPECT_EQ(value, 5u);
    // The zero padding of the partial word reads back as data, as the file holds whole words: 3 +
    // 29 = 32 bits.
    EXPECT_EQ(in.ReadBits(29, value), 29);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(in.ReadBits(1, value), 0);  // short count at the end
}

TEST(FileTransiverTest, WrittenUnderATemporaryNameUntilFinished) {
    test::TempFolder folder;
    const std::string path = folder.Write("s.sf6", "old");
    {
        TFileTransiver out('w', path);
        out.WriteBits(7, 32);
        out.WriteBits(7, 32);
        EXPECT_EQ(test::ReadFile(path), "old");
        // Without this the end of the scope would put the new file in place of the old one.
        out.Abandon();
    }
    EXPECT_EQ(test::ReadFile(path), "old");
    {
        TFileTransiver out('w', path);
        out.WriteBits(7, 32);
        EXPECT_EQ(test::ReadFile(path), "old");
    }
    EXPECT_EQ(test::ReadFile(path), std::string("\7\0\0\0", 4));
    // One entry means that neither the abandoned writer nor the finished one left its temporary
    // file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(FileTransiverTest, FieldSpanningTwoWords) {
    test::TempFolder folder;
    {
        TFileTransiver out('w', folder.File("c.bin"));
        out.WriteBits(0, 24);
        out.WriteBits(0xABC, 12);  // 8 bits end the first word, 4 start the second
    }
    std::string bytes = test::ReadFile(folder.File("c.bin"));
    ASSERT_EQ(bytes.size(), 8u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0xAB);  // low byte of word 0 = its last 8 bits
    EXPECT_EQ(static_cast<uint8_t>(bytes[7]), 0xC0);  // top of word 1
    TFileTransiver in('r', folder.File("c.bin"));
    uint32_t value = 0;
    in.ReadBits(24, value);
    EXPECT_EQ(in.ReadBits(12, value), 12);
    EXPECT_EQ(value, 0xABCu);
}

TEST(TransiverTest, RefusesValuesWiderThanTheField) {
    TMemTransmiter out(1024, nullptr);
    EXPECT_THROW(out.WriteBits(8, 3), std::out_of_range);
    // Width 32 is the edge case: shifting a 32-bit value by 32 is undefined in C++, so a range
    // check cannot rely on it.
    EXPECT_NO_THROW(out.WriteBits(0xFFFFFFFFu, 32));
}

TEST(MemTransmiterTest, BlocksOf8160Bits) {
    std::vector<int64_t> blocks;
    {
        TMemTransmiter out(1024, [&](const uint32_t*, int64_t bits) { blocks.push_back(bits); });
        // 255 words of 32 bits are 8160 bits. The other 10000 - 8160 = 1840 come as a shorter
        // block from the destructor.
        EXPECT_EQ(out.Capacity, 255);
        for (int i = 0; i < 10000; ++i) out.WriteBits(i & 1, 1);
    }
    EXPECT_EQ(blocks, (std::vector<int64_t>{8160, 1840}));
}

TEST(MemReceiverTest, ReadsAcrossBlocksWithMarkAndRollback) {
    std::vector<uint32_t> words;
    std::vector<int64_t> sizes;
    {
        // 40 fields of 7 bits are 280 bits, and 7 does not divide 32, so some fields straddle
        // words.
        TMemTransmiter out(16, [&](const uint32_t* w, int64_t bits) {
            words.insert(words.end(), w, w + (bits + 31) / 32);
            sizes.push_back(bits);
        });
        for (uint32_t i = 0; i < 40; ++i) out.WriteBits(i, 7);
    }
    TMemReceiver in;
    size_t at = 0;
    for (int64_t bits : sizes) {
        // Each block needs its own bit count, because the last one may end inside a word.
        in.AddBlock(words.data() + at, bits);
        at += static_cast<size_t>((bits + 31) / 32);
    }
    uint32_t value = 0;
    for (uint32_t i = 0; i < 5; ++i) {
        ASSERT_EQ(in.ReadBits(7, value), 7);
        EXPECT_EQ(value, i);
    }
    in.Mark();
    std::vector<uint32_t> first;
    for (int i = 0; i < 20; ++i) {
        in.ReadBits(7, value);
        first.push_back(value);
    }
    // Goes back to the mark, so the 20 fields from 5 to 24 are read a second time.
    in.Commit(false);
    for (int i = 0; i < 20; ++i) {
        in.ReadBits(7, value);
        EXPECT_EQ(value, first[static_cast<size_t>(i)]);
        EXPECT_EQ(value, static_cast<uint32_t>(i + 5));
    }
    in.Mark();
    // Keeps the position instead, and reading goes on with field 25.
    in.Commit(true);
    for (uint32_t i = 25; i < 40; ++i) {
        ASSERT_EQ(in.ReadBits(7, value), 7);
        EXPECT_EQ(value, i);
    }
    EXPECT_EQ(in.Remaining(), 0);
}

TEST(MemReceiverTest, ReadsOnlyWhenAllBitsArePresent) {
    TMemReceiver in;
    uint32_t word = 0xABCDE000;  // 20 bits: 0xABCDE
    in.AddBlock(&word, 20);
    uint32_t value = 0;
    // All or nothing: with 20 bits there, a read of 24 takes none of them.
    EXPECT_EQ(in.ReadBits(24, value), 0);
    EXPECT_EQ(in.Remaining(), 20);
    EXPECT_EQ(in.ReadBits(20, value), 20);
    EXPECT_EQ(value, 0xABCDEu);
}

}  // namespace
}  // namespace qrv
