// Envelopes, marks and segments, GIF pictures and their publishing.
#include "phon_view_fixture.h"

#include <filesystem>
#include <set>

namespace qrv {
namespace {

using test::PhonViewTest;

// Keeps Samples and SampleCount in step and sets the rate; the other Fmt fields keep what they
// had. The envelope tests use it to feed a wave directly, without a file.
void SetWave(TWave& wave, const std::vector<double>& samples, int rate = 22050) {
    wave.Samples = samples;
    wave.SampleCount = static_cast<int32_t>(samples.size());
    wave.Fmt.SampleRate = static_cast<uint32_t>(rate);
}

// The position is ms / length * width with the fraction dropped: 1499 of 1500 ms over 300 pixels
// is 299.8 and gives 299, still inside the picture. A length of 0 or below gives 0 instead of a
// division.
TEST_F(PhonViewTest, MsToXScalesTheModelLength) {
    TPhonView& v = View();
    struct Case {
        int lengthMs, rate;
        double ms;
        int width, x;
    } cases[] = {
        {1000, 22050, 500, 400, 200}, {1000, 22050, 0, 400, 0}, {1500, 22050, 1499, 300, 299},
        {1000, 11025, 333, 100, 33},  {0, 22050, 500, 400, 0},  {-5, 22050, 500, 400, 0},
    };
    for (const Case& c : cases) {
        v.SoundLength = c.lengthMs;
        v.ModelRate = c.rate;
        EXPECT_EQ(v.MsToX(c.ms, c.width), c.x) << c.lengthMs << " " << c.ms;
    }
}

// Each column packs the largest and the smallest sample of its slice. Eight samples over four
// columns make two a column, so the first is (1, -2) and the last (7, -8).
TEST_F(PhonViewTest, ModelEnvelopeColumns) {
    TPhonView& v = View();
    SetWave(v.ModelWave, {1, -2, 3, -4, 5, -6, 7, -8});
    v.BuildModelEnvelope(4);
    ASSERT_EQ(v.ModelColumns.size(), 4u);
    EXPECT_EQ(v.ModelColumns[0], PackColumn(1, -2));
    EXPECT_EQ(v.ModelColumns[3], PackColumn(7, -8));
    // Fewer samples than columns: the columns without one stay empty.
    SetWave(v.ModelWave, {100, -50});
    // Two samples over four columns advance half a sample a column. A whole sample is reached only
    // in columns 1 and 3, and a lone sample is both maximum and minimum there.
    v.BuildModelEnvelope(4);
    ASSERT_EQ(v.ModelColumns.size(), 4u);
    EXPECT_EQ(v.ModelColumns[0], kEmptyColumn);
    EXPECT_EQ(v.ModelColumns[1], PackColumn(100, 100));
    EXPECT_EQ(v.ModelColumns[2], kEmptyColumn);
    EXPECT_EQ(v.ModelColumns[3], PackColumn(-50, -50));
}

// Sample i has the size i + 1 and alternates in sign, so no sample is 0 and the extremes of a
// column tell exactly which samples it covered. That is why a zero column can only be padding or
// lie past the end.
TEST_F(PhonViewTest, UserEnvelopeWindowPaddingAndColumnCount) {
    TPhonView& v = View();
    std::vector<double> samples(1000);
    for (int i = 0; i < 1000; ++i) samples[i] = (i % 2 ? -1 : 1) * (i + 1);
    SetWave(v.UserWave, samples);
    struct Case {
        const char* what;
        int start, end, width;
        double scale;
        size_t columns;
        int padding;  // leading zero columns
    } cases[] = {
        {"plain window: width - 1 columns", 0, 400, 100, 1.0, 99, 0},
        {"negative start: flat columns first", -200, 200, 100, 1.0, 99, 40},
        {"span 0 runs to the end", 500, 500, 50, 1.0, 49, 0},
        {"start beyond the recording: span padding", 1200, 1300, 50, 1.0, 100, 100},
        {"stretched", 0, 400, 100, 2.0, 99, 0},
    };
    // For the window from -200 to 200 a column takes 400 / 100 + 1 = 5 samples, so the 200 missing
    // ones fill 40 columns. A start past the recording instead gives one zero column for each
    // sample of the span, 100 here, whatever the width.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        v.Scale = c.scale;
        v.BuildUserEnvelope(c.start, c.end, c.width);
        // This must stop the test on a mismatch, as the loop below indexes the columns by the
        // expected padding.
        ASSERT_EQ(v.UserColumns.size(), c.columns);
        for (int i = 0; i < c.padding; ++i) EXPECT_EQ(v.UserColumns[i], 0) << i;
        if (c.padding < static_cast<int>(c.columns)) {
            EXPECT_NE(v.UserColumns[c.padding], 0);
        }
    }
    // k = 400 / 1 / 100 + 1 = 5 samples a column from sample 0.
    v.Scale = 1.0;
    v.BuildUserEnvelope(0, 400, 100);
    // Samples 0 to 4 are 1, -2, 3, -4, 5, and the next five are -6, 7, -8, 9, -10.
    EXPECT_EQ(v.UserColumns[0], PackColumn(5, -4));
    EXPECT_EQ(v.UserColumns[1], PackColumn(9, -10));
    // Beyond the end the samples read as 0.
    v.BuildUserEnvelope(990, 1090, 10);
    // The step is 100 / 10 + 1 = 11, so column 0 takes samples 990 to 1000: the last ten real ones
    // and one zero, which changes neither extreme.
    EXPECT_EQ(v.UserColumns[0], PackColumn(999, -1000));
    EXPECT_EQ(v.UserColumns[1], PackColumn(0, 0));
}

class SegmentTest : public PhonViewTest {
protected:
    // A length of 1000 ms on 1000 pixels makes one pixel a millisecond, so expected positions can
    // be read straight off the marks. No envelope is passed: only the marks are drawn.
    void Draw(const std::string& marks) {
        TPhonView& v = View();
        v.SoundLength = 1000;
        v.ModelRate = 22050;
        v.MarksText = marks;
        TBitmap picture;
        v.DrawWave(picture, 1000, 60, nullptr, &v.MarksText);
    }
    std::vector<std::string> Labels() { return View().VowelLabels; }
};

// Each entry is a time, a backslash and a label, and its segment runs from the previous mark to
// its own. An entry with an empty label makes no segment but moves the start of the next one, so
// of two pauses in a row the later counts. Text that is no number reads as 0 ms, and a mark at 0
// is placed at x = 1, while a first segment with no mark before it starts at 0.
TEST_F(SegmentTest, RebuildFromMarks) {
    store.SoundType = 2;
    struct Case {
        const char* marks;
        std::vector<std::string> labels;
        std::vector<std::pair<double, double>> ms;
        std::vector<std::pair<int, int>> x;
    } cases[] = {
        {"100\\æ|300\\|500\\ɒ|", {"æ", "ɒ"}, {{0, 100}, {300, 500}}, {{0, 100}, {300, 500}}},
        {"100\\æ|200\\|300\\|600\\ʌ", {"æ", "ʌ"}, {{0, 100}, {300, 600}}, {{0, 100}, {300, 600}}},
        {"0\\|250\\i|", {"i"}, {{0, 250}}, {{1, 250}}},
        {"abc\\ə|400\\e", {"ə", "e"}, {{0, 0}, {0, 400}}, {{0, 1}, {1, 400}}},
        // marks beyond the model's end: their labels fall outside the picture
        {"100\\æ|3000\\ɒ|5000\\ʌ",
         {"æ", "ɒ", "ʌ"},
         {{0, 100}, {100, 3000}, {3000, 5000}},
         {{0, 100}, {100, 3000}, {3000, 5000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marks);
        View().RebuildVowels = true;
        // A leftover tag stands in the list beforehand: a rebuild that only appended would give
        // one segment too many.
        View().Vowels.assign(1, VowelTag{});
        Draw(c.marks);
        ASSERT_EQ(Labels(), c.labels);
        const AVowels& vowels = View().Vowels;
        ASSERT_EQ(vowels.size(), c.labels.size());
        for (size_t i = 0; i < vowels.size(); ++i) {
            EXPECT_EQ(vowels[i].SegStartMs, c.ms[i].first);
            EXPECT_EQ(vowels[i].SegEndMs, c.ms[i].second);
            EXPECT_EQ(vowels[i].StartX, c.x[i].first);
            EXPECT_EQ(vowels[i].EndX, c.x[i].second);
            // Label is an index into VowelLabels, so the two lists must keep the same order.
            EXPECT_EQ(vowels[i].Label, i);
            EXPECT_EQ(vowels[i].SoundTypeTag, 2);
            EXPECT_EQ(vowels[i].RowCount, 0);
        }
    }
}

TEST_F(SegmentTest, RedrawWithoutRebuildMovesTheSegments) {
    store.SoundType = 2;
    View().RebuildVowels = true;
    Draw("100\\æ|300\\|500\\ɒ|");
    // The value 7 shows that the redraw updates the existing tags; tags made afresh would lose it.
    View().Vowels[0].Mark = 7;
    View().RebuildVowels = false;
    // The picture is half as wide now: the positions follow, the marks stay.
    TBitmap picture;
    View().DrawWave(picture, 500, 60, nullptr, &View().MarksText);
    const AVowels& vowels = View().Vowels;
    ASSERT_EQ(vowels.size(), 2u);
    EXPECT_EQ(vowels[0].EndX, 50);
    EXPECT_EQ(vowels[1].StartX, 150);  // the pause mark
    EXPECT_EQ(vowels[1].EndX, 250);
    EXPECT_EQ(vowels[0].Mark, 7);
    // Types 1 and 3 keep the positions.
    store.SoundType = 1;
    View().DrawWave(picture, 1000, 60, nullptr, &View().MarksText);
    // At 1000 pixels the mark at 500 ms would move to 500; it stays at the 250 of the previous
    // drawing.
    EXPECT_EQ(View().Vowels[1].EndX, 250);
}

// The samples swing between 20000 and -20000, and about 55 of them fall in each of the 400
// columns, so the envelope's edges are level across the picture.
TEST_F(PhonViewTest, PictureHasTransparentBackgroundPenEnvelopeAndLabels) {
    TPhonView& v = View();
    v.SoundLength = 1000;
    v.ModelRate = 22050;
    std::vector<double> samples(22050);
    for (int i = 0; i < 22050; ++i) samples[i] = i % 2 ? -20000 : 20000;
    SetWave(v.ModelWave, samples);
    v.BuildModelEnvelope(400);
    v.MarksText = "500\\æ|1000\\ɒ|";
    TBitmap picture;
    v.DrawWave(picture, 400, 100, &v.ModelColumns, &v.MarksText);
    picture.SaveGif(folder.File("p.gif"));
    GifPicture gif = ReadGif(folder.File("p.gif"));
    ASSERT_EQ(gif.width, 400);
    ASSERT_EQ(gif.height, 100);
    EXPECT_TRUE(gif.Transparent(399, 99));
    EXPECT_EQ(gif.palette[gif.transparentIndex], 0xFFFFFFu);
    // amp 48: the envelope at 50 +- round(20000 * 48 / 32767) = 29.
    EXPECT_EQ(gif.Rgb(100, 21), 0x0000FFu);
    EXPECT_EQ(gif.Rgb(100, 79), 0x0000FFu);
    // The middle between the two edges stays transparent: the envelope is an outline, not a filled
    // band.
    EXPECT_TRUE(gif.Transparent(100, 50));
    // The dotted mark line at x = 200, and label pixels in the font colour
    // centred between the marks.
    int dotted = 0, labelLeft = 0, labelRight = 0;
    // Rows 30 to 69 lie between the envelope's edges at 21 and 79, so only the mark line can
    // colour them. About half of the 40 pixels are set, and the limits leave room for where the
    // dots begin.
    for (int y = 30; y < 70; ++y) dotted += gif.Rgb(200, y) == 0xFF0000u;
    EXPECT_GE(dotted, 15);
    EXPECT_LE(dotted, 25);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 400; ++x)
            if (gif.Rgb(x, y) == 0xFF0000u && x != 200 && x != 399) (x < 200 ? labelLeft : labelRight)++;
    EXPECT_GT(labelLeft, 10);
    EXPECT_GT(labelRight, 10);
    // Antialiasing is off: only the colours drawn.
    std::set<uint32_t> used;
    // Colours are collected through the pixels, so palette entries that no pixel uses do not
    // count. White is in the set because it is the transparent entry's colour.
    for (uint8_t index : gif.pixels) used.insert(gif.palette[index]);
    EXPECT_EQ(used, (std::set<uint32_t>{0xFFFFFF, 0x0000FF, 0xFF0000}));
}

// The memo gives a picture's own bytes: kept ones only for the same pixels.
TEST(GifMemo, BytesFollowThePixels) {
    TBitmap a(40, 10, 0xFFFFFF), b(40, 10, 0xFFFFFF), c(40, 10, 0x000000);
    a.SetPen(0xFF0000, PenStyle::Solid);
    a.Line(0, 5, 39, 5);
    b.SetPen(0xFF0000, PenStyle::Solid);
    b.Line(0, 5, 38, 5);  // one pixel short
    GifMemo memo;
    EXPECT_FALSE(memo.Holds(a));
    EXPECT_EQ(memo.Bytes(a), a.GifBytes());
    EXPECT_TRUE(memo.Holds(a));
    // The two pictures agree in size and background and differ in a single pixel, so comparing
    // anything less than all pixels could pass b off as a.
    EXPECT_FALSE(memo.Holds(b));
    EXPECT_EQ(memo.Bytes(b), b.GifBytes());
    EXPECT_FALSE(memo.Holds(c));  // another background
    EXPECT_EQ(memo.Bytes(c), c.GifBytes());
    // Coming back to a after b and c must give a's own bytes, whether or not the memo still keeps
    // them.
    EXPECT_EQ(memo.Bytes(a), a.GifBytes());
}

TEST_F(PhonViewTest, PublishingUsesFreshNamesAndThePage) {
    // The time goes between the stem and the extension with the hour unpadded, so 9:05:07 turns
    // qrv_i1 into qrv_i19_05_07.
    EXPECT_EQ(FreshPictureName("qrv_i1.GIF", 9 * 3600 + 5 * 60 + 7), "qrv_i19_05_07.GIF");
    EXPECT_EQ(FreshPictureName("qrv_i2.GIF", 23 * 3600 + 59 * 60 + 59), "qrv_i223_59_59.GIF");
    TPhonView& v = View();
    v.SoundLength = 500;
    SetWave(v.ModelWave, std::vector<double>(11025, 1000));
    v.BuildModelEnvelope(400);
    v.DrawModelImage(true);
    ASSERT_FALSE(v.ModelGifName.empty());
    const std::string first = folder.File("state/" + v.ModelGifName);
    EXPECT_TRUE(std::filesystem::exists(first));
    EXPECT_TRUE(v.ModelMarked);
    ASSERT_GE(pane.attributeWrites.size(), 2u);
    // The last write but one empties src, so the page sees a change of address before the new one
    // is set.
    EXPECT_EQ(pane.attributeWrites[pane.attributeWrites.size() - 2], "model.src=");
    const std::string src = pane.elements["model"].attributes["src"];
    // Only the start is compared, since the address may carry more after the path; that is how the
    // same file name can still give a different address below.
    EXPECT_EQ(src.rfind("file://" + first, 0), 0u) << src;
    // Redrawn in the same second: the same name, written again, a new address.
    v.DrawModelImage(false);
    EXPECT_FALSE(v.ModelMarked);
    EXPECT_TRUE(std::filesystem::exists(folder.File("state/" + v.ModelGifName)));
    EXPECT_NE(pane.elements["model"].attributes["src"], src);

    // A page whose picture is 0 wide: nothing drawn, the old picture again.
    pane.elements["user"].attributes["width"] = "0";
    v.DrawUserImage(true);
    EXPECT_TRUE(v.UserGifName.empty() || !std::filesystem::exists(folder.File("state/" + v.UserGifName)));
    // A page without the element: nothing at all.
    pane.elements.erase("model");
    // Counted after the element is gone, so even a write that merely clears src would show.
    const size_t writes = pane.attributeWrites.size();
    v.DrawModelImage(true);
    EXPECT_EQ(pane.attributeWrites.size(), writes);
}

// An ordinary file takes the place of the temporary folder, so no picture can be created beneath
// it. The view is made first, while the folder can still be used.
TEST_F(PhonViewTest, APictureThatCannotBeWrittenSaysWhichFileAndWhy) {
    TPhonView& v = View();
    std::filesystem::remove_all(folder.File("state"));
    folder.Write("state", "a file where the folder should be");
    v.Folders.userTemp = folder.File("state/");
    v.DrawModelImage(false);
    ASSERT_FALSE(boxes.shown.empty());
    // The name is checked only up to its stem, as the rest depends on the time of drawing.
    EXPECT_NE(boxes.shown.back().text.find(folder.File("state/qrv_i1")), std::string::npos)
        << boxes.shown.back().text;
    EXPECT_NE(boxes.shown.back().text.find("Can not write picture!"), std::string::npos);
}

}  // namespace
}  // namespace qrv
