/*
 * Checks the byte form of a data list and of the fields packed in its items. A saved list is an
 * optional head, a four-byte count with the low byte first, and then each item as a two-byte
 * length and its bytes. Most tests build a list, save it and compare or reload the bytes, in
 * memory through two small helpers or through a temporary file. Wrong heads, cut data and reads
 * past an item's end must arrive as exceptions.
 */
#include "workbench/data_list.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <sstream>

namespace qrv {
namespace {

// A container with a two-byte header of its own.
class HeadedList : public TDataList {
public:
    explicit HeadedList(std::string head) : head_(std::move(head)) {}
    // Takes exactly the head's length from the stream, which leaves it at the count. A stream that
    // is too short gives false, the same as a wrong head.
    bool CheckHead(std::istream& stream) override {
        std::string got(head_.size(), '\0');
        return static_cast<bool>(stream.read(got.data(), static_cast<std::streamsize>(got.size()))) &&
               got == head_;
    }
    void WriteHead(std::ostream& stream) const override { stream << head_; }

private:
    std::string head_;
};

std::string Saved(const TDataList& list) {
    std::ostringstream out;
    list.SaveToStream(out);
    return out.str();
}

void LoadBytes(TDataList& list, const std::string& bytes) {
    std::istringstream in(bytes);
    list.LoadFromStream(in);
}

TEST(DataListTest, EmptyAndNegativeCounts) {
    // Four FF bytes are -1 as a signed count, which must load as an empty list and not as billions
    // of items.
    for (const std::string& bytes : {std::string(4, '\0'), std::string("\xFF\xFF\xFF\xFF", 4)}) {
        TDataList list;
        LoadBytes(list, bytes);
        EXPECT_EQ(list.Count(), 0);
    }
    EXPECT_EQ(Saved(TDataList()), std::string(4, '\0'));
}

TEST(DataListTest, EmptyItemRoundTripsAsTwoZeroBytes) {
    TDataList list;
    list.AddBytes("");
    list.AddBytes("ab");
    // The ten bytes are the count 2, the length 0 of the empty item, then the length 2 and "ab".
    EXPECT_EQ(Saved(list), std::string("\x02\0\0\0\0\0\x02\0ab", 10));
    TDataList again;
    LoadBytes(again, Saved(list));
    ASSERT_EQ(again.Count(), 2);
    EXPECT_EQ(again.GetItem(0).Length, 0);
    TDataExtracter extracter(&again.GetItem(0));
    std::string text = "x";
    EXPECT_THROW(extracter.ReadString(text), ENoDataLength);  // an empty item holds no length field
    EXPECT_THROW(again.GetItem(2), std::out_of_range);
}

TEST(DataListTest, HeaderIsWrittenAndRequired) {
    HeadedList list("QV");
    list.AddBytes("x");
    std::string bytes = Saved(list);
    EXPECT_EQ(bytes.substr(0, 2), "QV");
    HeadedList other("QW");
    try {
        LoadBytes(other, bytes);
        ADD_FAILURE();
    } catch (const EReadHeadError& error) {
        EXPECT_STREQ(error.what(), "Head control error!");
    }
    EXPECT_EQ(other.Count(), 0);
}

TEST(DataListTest, LoadingAppends) {
    test::TempFolder folder;
    TDataList one;
    one.AddBytes("first");
    one.SaveToFile(folder.File("a.dat"));
    TDataList list;
    list.LoadFromFile(folder.File("a.dat"));
    // The second load adds to the first instead of replacing it, so one stored item becomes two.
    list.LoadFromFile(folder.File("a.dat"));
    EXPECT_EQ(list.Count(), 2);
}

TEST(DataListTest, TruncatedFilesAreErrorsNamingTheFile) {
    test::TempFolder folder;
    // The lengths are given explicitly because the bytes contain zeros, at which a plain C string
    // would end.
    const std::string cases[] = {
        std::string("\x01\0", 2),                     // inside the count
        std::string("\x01\0\0\0\x05", 5),             // inside an item's length
        std::string("\x02\0\0\0\x01\0a\x03\0b", 10),  // inside the second item
    };
    for (const auto& bytes : cases) {
        std::string path = folder.Write("t.dat", bytes);
        TDataList list;
        try {
            list.LoadFromFile(path);
            ADD_FAILURE() << "loaded";
        } catch (const EDataTruncated& error) {
            EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
        }
    }
    TDataList list;
    EXPECT_THROW(list.LoadFromFile(folder.File("missing.dat")), EFileOpenError);
}

TEST(DataExtracterTest, FieldsAndLimits) {
    TDataComposer composer;
    composer.WriteString("hello");
    composer.WriteInteger(-7);
    composer.WriteString("");
    TDataList list;
    list.AddBytes(composer.Bytes());
    TDataExtracter extracter(&list.GetItem(0));
    std::string text;
    extracter.ReadString(text);
    EXPECT_EQ(text, "hello");
    EXPECT_EQ(extracter.ReadInteger(), -7);
    extracter.ReadString(text);
    EXPECT_EQ(text, "");
    EXPECT_TRUE(extracter.AtEnd());

    // An integer with only 3 bytes left.
    list.AddBytes("abc");
    TDataExtracter short_(&list.GetItem(1));
    EXPECT_THROW(short_.ReadInteger(), ENoDataLength);
    // A failed read must not move the position, so the three bytes are still there to be read
    // otherwise.
    EXPECT_EQ(short_.Position, 0);

    // The longest string an item can carry.
    TDataComposer longest;
    // The string's own two-byte length counts towards the item: 65533 + 2 = 65535, the largest
    // value a two-byte item length can hold. One more character must be refused.
    longest.WriteString(std::string(65533, 'x'));
    EXPECT_EQ(longest.Bytes().size(), 65535u);
    TDataComposer tooLong;
    EXPECT_THROW(tooLong.WriteString(std::string(65534, 'x')), std::length_error);
}

}  // namespace
}  // namespace qrv
