// The valuation sequence over a scripted library, the mark windows and the
// statistics page through a recorded pop-up, and the library's messages.
#include "workbench/valuation_marks.h"

#include "platform/message_box.h"
#include "platform/write_queue.h"
#include "shell/console_log.h"
#include "shell/phon_var.h"
#include "test_support.h"
#include "workbench/wave.h"

#include <gtest/gtest.h>

namespace qrv {
namespace {

// A library whose marks the test sets, and that records what it was given.
struct Script {
    // Handed out in call order; a call past the end of the list gets 5, so a test may leave it
    // short or empty.
    std::vector<int> marks;  // per call of ValuationVowel
    int32_t offset = 0;
    struct Call {
        int32_t modelCount, userCount, userRate;
        double modelFirst, userFirst;
    };
    std::vector<Call> calls;
    // One list per call of MarkCommon, with the marks as they stood at that moment, which shows
    // what Valuation had changed before it asked.
    std::vector<std::vector<int>> commonAskedWith;
    int debugCalls = 0;
    double debugDuration = 0;
    int showFormCalls = 0;
};
// The entries below capture nothing and reach their script through this object. SetUp replaces it,
// so no calls or marks carry over from one test to the next.
Script g_script;

const ValuationEntries kScripted = [] {
    ValuationEntries e;
    e.ValuationVowel = [](const ::TWave* model, const ::TWave* user, VowelTag* tag) -> int32_t {
        g_script.calls.push_back(
            {model->SampleCount, user->SampleCount, static_cast<int32_t>(user->Fmt.SampleRate),
             model->SampleCount ? model->Samples[0] : -1, user->SampleCount ? user->Samples[0] : -1});
        // This call is already recorded, so its index is the size less one: with marks {12, 6, 9}
        // the second call finds two records, n is 1 and the mark is 6.
        size_t n = g_script.calls.size() - 1;
        tag->Mark = n < g_script.marks.size() ? g_script.marks[n] : 5;
        tag->RowCount = 1;
        // One row with the same values for each segment, so that texts can be compared whole: the
        // report prints the pair as 0.500 and 0.250 and the range as 100 - 900.
        tag->Pairs[0][0] = 0.5;
        tag->Pairs[0][1] = 0.25;
        tag->RangeFrom[0] = 100;
        tag->RangeTo[0] = 900;
        return tag->Mark;
    };
    e.LoadFilters = [](const char*) {};
    e.PrepareData = [](const ::TWave*, const ::TWave*, int32_t, int32_t* offset) {
        *offset = g_script.offset;
    };
    e.ShowForm = [](void*, void*) { ++g_script.showFormCalls; };
    e.FillDebugForm = [](const ::TWave*, const ::TWave*, VowelTag*, int32_t, int32_t, double duration) {
        ++g_script.debugCalls;
        g_script.debugDuration = duration;
    };
    // The average of the marks that are not negative, cut to a whole number: {10, 6, 9} gives 25 /
    // 3 = 8, {3, 9, -2} gives 12 / 2 = 6. With no mark to count the result is -1, which also keeps
    // the division from a zero.
    e.MarkCommon = [](const VowelTag* vowels, int32_t count) -> int32_t {
        std::vector<int> marks;
        int sum = 0, valued = 0;
        for (int i = 0; i < count; ++i) {
            marks.push_back(vowels[i].Mark);
            if (vowels[i].Mark >= 0) sum += vowels[i].Mark, ++valued;
        }
        g_script.commonAskedWith.push_back(marks);
        return valued ? sum / valued : -1;
    };
    return e;
}();

// A wave of ms milliseconds whose sample i is i.
qrv::TWave Ramp(int ms, int rate) {
    qrv::TWave wave;
    wave.Fmt.SampleRate = static_cast<uint32_t>(rate);
    wave.Fmt.Channels = 1;
    wave.Fmt.BitsPerSample = 16;
    // As a sample's value is its position, the first sample of a cut tells where the cut began.
    // 600 ms at 22,050 Hz give 13,230 samples; the product is taken before the division so that no
    // fraction is lost on the way.
    for (int i = 0; i < rate * ms / 1000; ++i) wave.Samples.push_back(i);
    wave.SampleCount = static_cast<int32_t>(wave.Samples.size());
    return wave;
}

VowelTag Between(uint32_t label, double startMs, double endMs) {
    VowelTag tag{};
    tag.Label = label;
    tag.SegStartMs = startMs;
    tag.SegEndMs = endMs;
    tag.Mark = VALUATION_NOT_VALUED;
    return tag;
}

class ValuationMarksTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_script = Script{};
        store.SetInstallation(folder.File("course"), "quorvane");
        std::filesystem::create_directories(folder.File("course"));
        store.options.TempDir = folder.File("state");
        store.options.MarkColor4 = "clGreen";
        store.CurrentExercise = "Text/pairs.htm1";
        store.ModelName = "sheep";
        store.LangArgument = "'ru'";
        marks = std::make_unique<TMarks>(store);
        marks->UseEntries(&kScripted);
        // In place of a window each call leaves one line, "script|arguments", so a test can
        // compare the exact text and count the windows.
        marks->RunPopupScript = [this](const std::string& script, const std::string& arguments) {
            popup.push_back(script + "|" + arguments);
        };
        Console().Clear();
    }
    // Both flags go in set and must come back cleared, whatever the type: types 1 and 3 value no
    // segment and clear them as well.
    void Valuate(int type, double offset, double scale = 1) {
        bool need = true, rebuild = true;
        ValuationSound sound{&model, &user, type, offset, scale};
        marks->Valuation(need, rebuild, sound, vowels, labels);
        EXPECT_FALSE(need);
        EXPECT_FALSE(rebuild);
    }
    std::string Stored() { return store.ReadExerciseStat("Phon", store.CurrentExercise); }

    // The statistics a test queued are written before its folder goes.
    void TearDown() override { FileWriter().Drain(); }
    test::TempFolder folder;
    TPhonVar store;
    std::unique_ptr<TMarks> marks;
    std::vector<std::string> popup;
    qrv::TWave model = Ramp(600, 22050), user = Ramp(1000, 16000);
    LabelTable labels = {"ʃ", "iː", "p"};
    // Each Label is an index into the table above. The segments follow one another without gaps
    // and end at 550 of the model's 600 ms.
    std::vector<VowelTag> vowels = {Between(0, 0, 100), Between(1, 100, 400), Between(2, 400, 550)};
};

TEST_F(ValuationMarksTest, TypeTwoCutsEachSegmentAndCapsMarksBeforeTheCommonMark) {
    g_script.marks = {12, 6, 9};
    Valuate(2, 200, 1.0);
    ASSERT_EQ(g_script.calls.size(), 3u);
    // Segment 1: model 100 ... 400 ms at 22,050 Hz, user 300 ... 600 ms at 16,000 Hz.
    EXPECT_EQ(g_script.calls[1].modelCount, 6615);
    EXPECT_EQ(g_script.calls[1].modelFirst, 2205);
    EXPECT_EQ(g_script.calls[1].userCount, 4800);
    EXPECT_EQ(g_script.calls[1].userFirst, 4800);
    EXPECT_EQ(g_script.calls[1].userRate, 0);  // part waves carry their samples only
    EXPECT_EQ(g_script.debugCalls, 1);
    EXPECT_DOUBLE_EQ(g_script.debugDuration, 600);
    ASSERT_EQ(g_script.commonAskedWith.size(), 1u);
    // The cap comes before the question: with 12 turned into 10 the average is 25 / 3 = 8, the
    // mark stored below, while an uncapped 12 would give 27 / 3 = 9.
    EXPECT_EQ(g_script.commonAskedWith[0], (std::vector<int>{10, 6, 9}));
    EXPECT_EQ(vowels[0].Mark, 10);
    EXPECT_EQ(Stored(), "##Count~0_sheep~8_");
    EXPECT_TRUE(Console().Contains("Test: Valuation>>"));
    EXPECT_EQ(marks->LastValuation().segments.size(), 3u);
}

TEST_F(ValuationMarksTest, TypeTwoFitRule) {
    // With Scale 0.5 the window is twice as long: (offset + length) / scale
    // must stay below the recording's 1,000 ms.
    g_script.marks = {7, 7, 7};
    // A value left over in the segment that will not fit. The zero expected below then proves that
    // the pairs are cleared, not just left unwritten.
    vowels[1].Pairs[3][1] = 0.7;
    Valuate(2, 300, 0.5);
    // 0 ... 100: (300 + 100) / 0.5 = 800 fits; 100 ... 400: 1,200 does not; 400 ... 550: 900 fits.
    EXPECT_EQ(g_script.calls.size(), 2u);
    EXPECT_EQ(g_script.calls[0].userCount, 3200);  // 100 ms of user samples / 0.5
    EXPECT_EQ(vowels[1].Mark, VALUATION_NOT_VALUED);
    EXPECT_EQ(vowels[1].Pairs[3][1], 0);
    EXPECT_EQ(g_script.commonAskedWith[0], (std::vector<int>{7, -1, 7}));
}

TEST_F(ValuationMarksTest, NegativeOffsetValuesNothingButAsksForTheCommonMark) {
    Valuate(2, -20);
    EXPECT_TRUE(g_script.calls.empty());
    ASSERT_EQ(g_script.commonAskedWith.size(), 1u);
    EXPECT_EQ(g_script.commonAskedWith[0], (std::vector<int>{-1, -1, -1}));
    // The -1 that MarkCommon returns is written to the statistics; the word is not left out.
    EXPECT_EQ(Stored(), "##Count~0_sheep~-1_");
}

TEST_F(ValuationMarksTest, TypeZeroKeepsAMarkAboveTen) {
    // At type 0 the segment's own mark goes to the statistics, with no cap at 10 and no question
    // to MarkCommon.
    g_script.marks = {12};
    vowels = {Between(0, 50, 450)};
    labels = {"Default"};
    Valuate(0, 100, 1.0);
    ASSERT_EQ(g_script.calls.size(), 1u);
    EXPECT_EQ(g_script.calls[0].modelCount, 8820);
    EXPECT_EQ(g_script.calls[0].userFirst, 2400);  // (100 + 50) ms at 16,000 Hz
    EXPECT_EQ(vowels[0].Mark, 12);
    EXPECT_TRUE(g_script.commonAskedWith.empty());
    EXPECT_EQ(Stored(), "##Count~0_sheep~12_");
    // The window shows it without a class.
    int k = 0;
    marks->FillMark(vowels, labels, k);
    ASSERT_EQ(popup.size(), 1u);
    // The label "Default" comes out as a blank, and both neighbours are empty because this is the
    // one segment.
    EXPECT_EQ(popup[0], "FillMark()|'ru',\"\",\" \",\"\",1,[82],[41],[\"100 - 900\"],\"\",\"12\",\"#\"");
}

TEST_F(ValuationMarksTest, OtherTypesAndClearFlagsDoNothing) {
    Valuate(1, 0);
    Valuate(3, 0);
    EXPECT_EQ(g_script.debugCalls, 2);
    EXPECT_TRUE(g_script.calls.empty());
    EXPECT_EQ(Stored(), "");
    // With need clear the call ends before the debug form is filled, so the count stays at 2, and
    // rebuild is left as it came.
    bool need = false, rebuild = true;
    ValuationSound sound{&model, &user, 2, 0, 1};
    marks->Valuation(need, rebuild, sound, vowels, labels);
    EXPECT_EQ(g_script.debugCalls, 2);
    EXPECT_TRUE(rebuild);
}

TEST_F(ValuationMarksTest, MarkWindowsThroughThePopup) {
    g_script.marks = {3, 9, -2};
    Valuate(2, 0);
    int k = 1;
    marks->FillMark(vowels, labels, k);
    EXPECT_EQ(k, 0);
    marks->FillMarkCommon(vowels, labels, k);
    EXPECT_EQ(marks->CommonMark, 6);
    ASSERT_EQ(popup.size(), 2u);
    // 33 counts bytes, not characters: ʃ and ː take two each in UTF-8. The text before the cut
    // holds the segment at k with its neighbours on both sides.
    EXPECT_EQ(popup[0].substr(0, 33), "FillMark()|'ru',\"ʃ\",\"iː\",\"p\",1,");
    // The -2 is shown as a blank and left out of the average, (3 + 9) / 2 = 6. The 9 alone gets
    // #008000, the clGreen that SetUp gave to MarkColor4.
    EXPECT_EQ(popup[1],
              "FillMarkCommon()|'ru',3,[\"&#643;\",\"i&#720;\",\"p\"],[3,9,\" \"],"
              "[\"#000000\",\"#008000\",\"#000000\"],6,\"m4\",\"#000000\"");
    // Nothing to fill without segments.
    std::vector<VowelTag> none;
    marks->FillMarkCommon(none, labels, k);
    EXPECT_EQ(popup.size(), 2u);
}

TEST_F(ValuationMarksTest, StatisticsPage) {
    store.options.UseLogIn = true;
    store.CurrentUser = "Анна";
    marks->Stat.TotalCount = 4;
    marks->ShowStatPhon();
    marks->Stat.AddMark("ship", 7);
    // Added second but listed first on the page, so the expected text does not follow the order of
    // the calls.
    marks->Stat.AddMark("cæt", 10);
    marks->ShowStatPhon();
    ASSERT_EQ(popup.size(), 2u);
    EXPECT_EQ(popup[0], "ShowStatPhon()|\"&#1040;&#1085;&#1085;&#1072;\",4,0, 0");
    EXPECT_EQ(popup[1],
              "ShowStatPhon()|\"&#1040;&#1085;&#1085;&#1072;\",4,[\"c&#230;t\",\"ship\"],[\"10\",\"7\"]");
}

TEST_F(ValuationMarksTest, WithoutTheLibraryNothingIsValuedOrShown) {
    marks->UseEntries(nullptr);
    bool need = true, rebuild = true;
    // Starts away from zero, so that the 0 expected below must have been written by PrepareData
    // even without a library.
    double offset = 55;
    ValuationSound sound{&model, &user, 2, 0, 1};
    marks->PrepareData(sound, offset);
    EXPECT_EQ(offset, 0);
    marks->Valuation(need, rebuild, sound, vowels, labels);
    int k = 0;
    marks->FillMark(vowels, labels, k);
    marks->FillMarkCommon(vowels, labels, k);
    EXPECT_EQ(marks->ShowForm(nullptr), nullptr);
    EXPECT_TRUE(popup.empty());
    EXPECT_EQ(g_script.showFormCalls, 0);
    EXPECT_EQ(Stored(), "");
    EXPECT_TRUE(g_script.commonAskedWith.empty());
}

TEST_F(ValuationMarksTest, PrepareDataAndTheDebugView) {
    g_script.offset = 240;
    double offset = 0;
    marks->PrepareData({&model, &user, 2, 0, 1}, offset);
    EXPECT_EQ(offset, 240);
    g_script.marks = {4, -1, 8};
    // With the offset of 240 the last segment ends at (240 + 550) / 1 = 790 ms, within the
    // recording, so all three marks are used.
    Valuate(2, offset);
    ASSERT_NE(marks->ShowForm(nullptr), nullptr);
    // The second call of ShowForm, after the one in the check above, hence the count of 2 below.
    // The report is copied, so later calls cannot change it.
    const ValuationReport shown = *marks->ShowForm(nullptr);
    EXPECT_EQ(g_script.showFormCalls, 2);
    EXPECT_TRUE(shown.valued);
    EXPECT_EQ(shown.common, 6);
    auto rows = ValuationReportRows(shown);
    ASSERT_EQ(rows.size(), 6u);  // a heading and one row per segment
    EXPECT_EQ(rows[0], (ReportRow{true, {"ʃ", "0 - 100 ms", "4"}}));
    EXPECT_EQ(rows[1], (ReportRow{false, {"100 - 900", "0.500", "0.250"}}));
    // Headings stand at the even rows, so row 2 is the second segment's; its mark of -1 is printed
    // as a dash.
    EXPECT_EQ(rows[2].cells[2], "-");
}

}  // namespace
}  // namespace qrv
