// The mark strip under the user's picture, drawn by the view from its
// segments' marks.
#include "phon_view_fixture.h"

namespace qrv {
namespace {

class MarkStripTest : public test::PhonViewTest {
protected:
    MarkStripTest() {
        store.options.UseMark = true;
        store.options.MarkColor4 = "clGreen";
        store.options.MarkColor2 = "clRed";
        store.SoundType = 2;
        pane.elements["otsenka"] = {ElementKind::Image, {{"width", "200"}, {"height", "12"}}, ""};
    }
    void Segments(const std::vector<std::pair<std::string, int>>& marks) {
        TPhonView& v = View();
        v.Vowels.clear();
        v.VowelLabels.clear();
        int x = 10;
        for (const auto& [label, mark] : marks) {
            VowelTag tag{};
            tag.Label = static_cast<uint32_t>(v.VowelLabels.size());
            tag.Mark = mark;
            tag.StartX = x;
            tag.EndX = x + 40;
            x += 40;
            v.Vowels.push_back(tag);
            v.VowelLabels.push_back(label);
        }
    }
    GifPicture Strip() {
        EXPECT_FALSE(View().MarkGifName.empty());
        return ReadGif(folder.File("state/" + View().MarkGifName));
    }
};

TEST_F(MarkStripTest, EachValuedSegmentInItsColour) {
    Segments({{"ʃ", 9}, {" ", 9}, {"iː", 4}, {"p", -2}});
    TPhonView& v = View();
    v.DrawMarkStrip(true);
    GifPicture gif = Strip();
    ASSERT_EQ(gif.width, 200);
    ASSERT_EQ(gif.height, 12);
    EXPECT_TRUE(gif.Transparent(5, 5));  // before the first segment
    EXPECT_EQ(gif.Rgb(10, 5), 0x008000u);
    EXPECT_EQ(gif.Rgb(49, 10), 0x008000u);
    EXPECT_EQ(gif.Rgb(10, 11), 0x004000u);  // the bottom row darker
    EXPECT_EQ(gif.Rgb(10, 0), 0x7FBF7Fu);   // the top row lighter
    EXPECT_TRUE(gif.Transparent(50, 5));    // " " is never marked
    EXPECT_EQ(gif.Rgb(90, 5), 0xFF0000u);
    EXPECT_EQ(gif.Rgb(129, 11), 0x7F0000u);
    EXPECT_TRUE(gif.Transparent(130, 5));  // valued as nothing: blank
    EXPECT_EQ(pane.elements["otsenka"].attributes["src"].find("file://"), 0u);
}

TEST_F(MarkStripTest, WholeWidthForDefaultAndBlankWhenNotToBeShown) {
    Segments({{"Default", 8}});
    TPhonView& v = View();
    v.DrawMarkStrip(true);
    EXPECT_EQ(Strip().Rgb(0, 5), 0x008000u);
    EXPECT_EQ(Strip().Rgb(199, 5), 0x008000u);

    struct Case {
        const char* what;
        std::function<void()> set;
    } const cases[] = {
        {"without marks", [] {}},
        {"valuation pending", [&] { v.NeedValuation = true; }},
        {"marks off", [&] { store.options.UseMark = false; }},
    };
    for (const Case& c : cases) {
        v.NeedValuation = false;
        store.options.UseMark = true;
        c.set();
        v.DrawMarkStrip(std::string(c.what) != "without marks");
        EXPECT_TRUE(Strip().Transparent(100, 5)) << c.what;
    }
    // Sound types 1 and 3 never show a strip; a page without one draws nothing.
    store.SoundType = 3;
    pane.attributeWrites.clear();
    v.DrawMarkStrip(true);
    store.SoundType = 2;
    pane.elements.erase("otsenka");
    v.DrawMarkStrip(true);
    EXPECT_TRUE(pane.attributeWrites.empty());
}

// A library that cannot be used is said once, when the view is created,
// naming the file a Linux user looks for; the view works on without marks.
using ViewLibraryTest = test::PhonViewTest;
TEST_F(ViewLibraryTest, MessagesAtCreation) {
    struct Case {
        std::string folder, message;
    } const cases[] = {
        {folder.File("nowhere"), "Cannot locate Valuation/libvaluation.so. Error 110"},
        {QRV_PARTIAL_VALUATION_DIR, "Valuation/libvaluation.so has no function PrepareData. Error 103"},
    };
    for (const Case& c : cases) {
        boxes.shown.clear();
        view.reset();
        libraryFolders = {c.folder};
        TPhonView& v = View();
        ASSERT_EQ(boxes.shown.size(), 1u) << c.folder;
        EXPECT_EQ(boxes.shown[0].text, c.message);
        EXPECT_FALSE(v.MarkBook.HasLibrary());
        v.NeedValuation = true;
        v.Valuation();
        EXPECT_TRUE(v.NeedValuation);  // nothing was valued
    }
    boxes.shown.clear();
    view.reset();
    libraryFolders = {folder.File("nowhere"), QRV_BIN_DIR};
    EXPECT_TRUE(View().MarkBook.HasLibrary());
    EXPECT_TRUE(boxes.shown.empty());
}

}  // namespace
}  // namespace qrv
