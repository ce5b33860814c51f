// The vowel chart: where fixed formant values (z-scores of each speaker's
// vowel space) land on the picture, what is drawn there, and the chart and
// advice of a word's attempts through the view, with what the library
// measured scripted.
#include "workbench/vowel_chart.h"
#include "phon_view_fixture.h"
#include "platform/atomic_file.h"
#include "platform/bounded_file.h"
#include "platform/js_string.h"
#include "platform/paths.h"
#include "shell/console_log.h"
#include "workbench/kept_chart.h"

#include <deque>

namespace qrv {
namespace {

constexpr uint32_t kAttemptRgb = 0x2F6FD0, kLatestRgb = 0xC8102E, kRegionRgb = 0xD4EED8;

VowelChartInput::Attempt Dot(int number, bool measured, double f1, double f2) {
    VowelChartInput::Attempt a;
    a.number = number;
    a.measured = measured;
    a.z[0] = f1;
    a.z[1] = f2;
    return a;
}

// 207 x 169: the plot spans x 3 ... 203 (200 pixels for 6 z) and y 14 ...
// 154 (140 pixels); F2 falls to the right, F1 grows down.
VowelChartInput FixedInput() {
    VowelChartInput input;
    input.target = "ʌ";
    input.haveTarget = true;
    input.modelZ[0] = 0.4;
    input.modelZ[1] = 0.0;
    input.radius = 0.5;
    input.course = {{"iː", {-1.8, 2.1}}, {"ʌ", {0.4, 0.0}}, {"eɪ", {-0.5, 1.4}}, {"y", {-1.0, 3.3}}};
    input.attempts = {Dot(1, true, 1.0, 0.5), Dot(2, false, std::nan(""), 0), Dot(3, true, 0.5, 0.1)};
    return input;
}

TEST(VowelChart, PlacesOfFixedFormants) {
    const VowelChartLayout layout = LayoutVowelChart(FixedInput(), 207, 169);
    EXPECT_EQ(layout.left, 3);
    EXPECT_EQ(layout.right, 203);
    EXPECT_EQ(layout.top, 14);
    EXPECT_EQ(layout.bottom, 154);
    struct Case {
        double f1, f2;
        ChartPixel at;
        bool outside;
    } const cases[] = {
        // the middle of the vowel space
        {0, 0, {103, 84}, false},
        // a close front vowel: top left; an open back one: low right
        {-1.8, 2.2, {30, 42}, false},
        {1.25, -1.0, {136, 113}, false},
        // the corners of the plot
        {-3, 3, {3, 14}, false},
        {3, -3, {203, 154}, false},
        // beyond: at the edge
        {3.1, -3.4, {203, 154}, true},
        {-4, 0, {103, 14}, true},
    };
    for (const Case& c : cases) {
        bool outside = false;
        EXPECT_EQ(ChartPlace(layout, c.f1, c.f2, &outside), c.at) << c.f1 << " " << c.f2;
        EXPECT_EQ(outside, c.outside) << c.f1 << " " << c.f2;
    }
    // The quadrilateral: front close, back close, back open, front open.
    EXPECT_EQ(layout.frame, (std::vector<ChartPixel>{{20, 33}, {170, 33}, {170, 135}, {83, 135}}));
    EXPECT_TRUE(layout.target);
    EXPECT_EQ(layout.centre, (ChartPixel{103, 93}));
    EXPECT_EQ(layout.radiusX, 17);
    EXPECT_EQ(layout.radiusY, 12);
    // The course's vowels: the diphthong and the one beyond the plot left out.
    EXPECT_EQ(layout.points, (std::vector<VowelChartLayout::Point>{{"iː", {33, 42}}, {"ʌ", {103, 93}}}));
    // Only measured attempts are dots, numbered as listed; the last is the latest.
    ASSERT_EQ(layout.dots.size(), 2u);
    EXPECT_EQ(layout.dots[0], (VowelChartLayout::Dot{1, {86, 107}, false, false}));
    EXPECT_EQ(layout.dots[1], (VowelChartLayout::Dot{3, {100, 96}, true, false}));
}

TEST(VowelChart, DrawnWhereTheLayoutSays) {
    const VowelChartLayout layout = LayoutVowelChart(FixedInput(), 207, 169);
    BitmapFont font;
    font.family = "DejaVu Sans";
    TBitmap picture = DrawVowelChart(layout, font);
    test::TempFolder folder;
    picture.SaveGif(folder.File("chart.gif"));
    const GifPicture gif = ReadGif(folder.File("chart.gif"));
    ASSERT_EQ(gif.width, 207);
    ASSERT_EQ(gif.height, 169);
    EXPECT_EQ(gif.Rgb(86, 107), kAttemptRgb);
    EXPECT_EQ(gif.Rgb(100, 96), kLatestRgb);
    EXPECT_EQ(gif.Rgb(103, 99), kLatestRgb);  // the latest is the larger dot
    EXPECT_EQ(gif.Rgb(90, 88), kRegionRgb);   // inside the target region
    EXPECT_TRUE(gif.Transparent(60, 60));     // the background
    EXPECT_TRUE(gif.Transparent(1, 84));      // left of the plot
    // An earlier dot where the latest's number goes stays visible.
    VowelChartInput close = FixedInput();
    close.attempts = {Dot(1, true, 0.3857, -0.15), Dot(2, true, 0.5, 0.1)};
    const VowelChartLayout crowded = LayoutVowelChart(close, 207, 169);
    ASSERT_EQ(crowded.dots[0].at, (ChartPixel{108, 93}));
    EXPECT_EQ(DrawVowelChart(crowded, font).Pixel(108, 93), kAttemptRgb);
}

// Crowded vowels and attempts: every label whole in the picture, clear of
// every mark, dot and other label (the model's vowel under a dot before).
TEST(VowelChart, LabelsArePlacedApart) {
    VowelChartInput input;
    input.target = "iː";
    input.haveTarget = true;
    input.modelZ[0] = -1.8;
    input.modelZ[1] = 2.1;
    input.radius = 0.6;
    input.course = {{"iː", {-1.8, 2.1}}, {"ɪ", {-1.3, 1.7}},  {"e", {-0.6, 1.5}},   {"ɜː", {0.1, 0.1}},
                    {"ə", {0.3, 0.2}},   {"ʌ", {0.5, 0.0}},   {"ɑː", {1.6, -0.6}},  {"ɒ", {1.4, -1.1}},
                    {"ɔː", {0.5, -1.4}}, {"ʊ", {-0.9, -1.2}}, {"uː", {-1.5, -1.6}}, {"æ", {1.7, 0.9}}};
    input.attempts = {Dot(1, true, -2.3, 2.0), Dot(2, true, -2.0, 2.4), Dot(3, true, -1.4, 1.8),
                      Dot(4, true, -2.4, 2.2)};
    BitmapFont font;
    font.family = "DejaVu Sans";
    font.sizePoints = 8;
    for (auto [width, height] : {std::pair{170, 140}, {200, 140}, {240, 180}}) {
        const VowelChartLayout layout = LayoutVowelChart(input, width, height);
        std::vector<TextBox> texts;
        DrawVowelChart(layout, font, &texts);
        const std::string size = std::to_string(width) + "x" + std::to_string(height) + " ";
        ASSERT_EQ(texts.size(), 4u + 1 + layout.dots.size() + layout.points.size() - 1) << size;
        std::vector<TextBox> marks;
        for (const VowelChartLayout::Dot& dot : layout.dots) {
            const int r = dot.latest ? 5 : 2;
            marks.push_back(
                {dot.at.x - r, dot.at.y - r, 2 * r + 1, 2 * r + 1, "dot " + std::to_string(dot.number)});
        }
        for (const VowelChartLayout::Point& p : layout.points)
            if (p.label != input.target) marks.push_back({p.at.x - 1, p.at.y - 1, 3, 3, "mark " + p.label});
        for (size_t i = 0; i < texts.size(); ++i) {
            const TextBox& t = texts[i];
            EXPECT_TRUE(t.x >= 0 && t.y >= 0 && t.x + t.width <= width && t.y + t.height <= height)
                << size << t.text;
            for (const TextBox& mark : marks)
                EXPECT_FALSE(Overlap(t, mark)) << size << t.text << " on " << mark.text;
            for (size_t j = 0; j < i; ++j)
                EXPECT_FALSE(Overlap(t, texts[j])) << size << t.text << " on " << texts[j].text;
        }
    }
}

// An attempt whose vowel was not measured is never a dot, least of all at
// the middle of the chart, where zeros would put it.
TEST(VowelChart, NoDotForAnUnmeasuredVowel) {
    VowelChartInput input = FixedInput();
    input.attempts = {Dot(1, true, 1.0, 0.5), Dot(2, false, 0, 0)};
    const VowelChartLayout layout = LayoutVowelChart(input, 207, 169);
    ASSERT_EQ(layout.dots.size(), 1u);
    EXPECT_FALSE(layout.dots[0].latest);
    BitmapFont font;
    TBitmap picture = DrawVowelChart(layout, font);
    for (int y = 0; y < 169; ++y)
        for (int x = 0; x < 207; ++x) ASSERT_NE(picture.Pixel(x, y), kLatestRgb) << x << "," << y;
    EXPECT_NE(picture.Pixel(103, 84), kAttemptRgb);
    // Nothing measured at all: neither target nor dots.
    VowelChartInput nothing;
    nothing.target = "ʌ";
    nothing.attempts = {Dot(1, false, 0, 0)};
    const VowelChartLayout empty = LayoutVowelChart(nothing, 207, 169);
    EXPECT_FALSE(empty.target);
    EXPECT_TRUE(empty.dots.empty());
}

// What the library measured, scripted: each valuation takes the next entry
// (the last one stays).
struct Scripted {
    int32_t result = 1;
    TVowelMeasures measures{};
};
std::deque<Scripted> g_measured;

int32_t ScriptedMeasures(const VowelTag*, TVowelMeasures* out) {
    const Scripted s = g_measured.front();
    if (g_measured.size() > 1) g_measured.pop_front();
    *out = s.measures;
    return s.result;
}

int32_t ScriptedSpace(TVowelSpace* space) {
    if (!space || space->Size != sizeof(TVowelSpace)) return 0;
    *space = TVowelSpace{};
    space->Size = sizeof *space;
    space->ModelSpeechMs = 600;
    space->LearnerSpeechMs = 500;
    space->Mismatch = 0.6;  // a radius of 0.8
    const struct {
        const char* label;
        double f1, f2;
    } vowels[] = {{"ɪ", -1.0, 1.3}, {"iː", -1.8, 2.1}, {"eɪ", -0.5, 1.4}};
    for (const auto& v : vowels) {
        TVowelPoint& p = space->Vowels[space->VowelCount++];
        std::snprintf(p.Label, sizeof p.Label, "%s", v.label);
        p.Z[0] = v.f1;
        p.Z[1] = v.f2;
    }
    return 1;
}

// The learner's vowel half as long as the model's 600 ms.
int32_t ScriptedAlignment(const VowelTag*, double* from, double* to) {
    *from = 300;
    *to = 600;
    return 1;
}

Scripted Measured(double f1, double f2, double learnerMs = 120) {
    Scripted s;
    s.measures.ModelZ[0] = -1.0;
    s.measures.ModelZ[1] = 1.3;
    s.measures.LearnerZ[0] = f1;
    s.measures.LearnerZ[1] = f2;
    s.measures.ModelMs = 150;
    s.measures.LearnerMs = learnerMs;
    return s;
}

class ChartViewTest : public test::PhonViewTest {
protected:
    void SetUp() override {
        libraryFolders = {FolderOfPath(ProgramFile())};
        store.options.UseMark = true;
        store.options.BaseFileUtf8 = true;
        test::WriteWave(folder.File("Wav/ship.wav"), test::Tone(26460, 9000, 0, 180));
        TSoundRec ship;
        ship.Name = "ship";
        ship.FileName = "ship.wav";
        ship.EndMs = 1200;
        ship.Segments = "s300\\|900\\ɪ|";
        AddSound(ship);
        TSoundRec sheep = ship;
        sheep.Name = "sheep";
        sheep.Segments = "s300\\|900\\iː|";
        AddSound(sheep);
        pane.elements["VowelChart"] = {ElementKind::Image, {{"width", "207"}, {"height", "169"}}, ""};
    }
    // The library's own entry points with the measurements scripted.
    void Script(std::deque<Scripted> measured) {
        g_measured = std::move(measured);
        entries = *View().Library;
        entries.VowelMeasures = ScriptedMeasures;
        entries.VowelSpace = ScriptedSpace;
        entries.AlignedSegment = ScriptedAlignment;
        // The scripted formants alone place the dots (no judgement of the mark).
        entries.VowelJudgement = nullptr;
        View().MarkBook.UseEntries(&entries);
    }
    void Record() {
        device->heard = test::WordAfterSilence(26460, 180);
        View().StartRecord();
        now += 3000;
        ASSERT_TRUE(View().ShowUserSound());
    }
    GifPicture Chart() { return ReadGif(View().Folders.userTemp + View().ChartGifName[0]); }
    static std::string Page(const std::string& text) {
        return JsStringLiteral(TPhonVar::HtmlRefsFromUtf8(text));
    }

    ValuationEntries entries;
};

TEST_F(ChartViewTest, TheWordsAttemptsOnTheChartAndTheirAdvice) {
    TPhonView& v = View();
    ASSERT_NE(v.Library, nullptr);
    ASSERT_TRUE(v.ShowModel("ship", 0));
    // Nothing measured of the word yet: the page hides its chart.
    EXPECT_NE(LastScript("ShowVowelChart").find("ShowVowelChart(\"\",\"\",0,0)"), std::string::npos);
    EXPECT_NE(LastScript("ShowVowelAdvice").find("ShowVowelAdvice(0,[],[],[],[])"), std::string::npos);

    // [ɪ] said as [iː]: the model's own [iː] is named, the way back given.
    Script({Measured(-1.8, 2.1), Measured(-1.8, 2.1), {0, {}}, Measured(-1.1, 1.4, 20)});
    Record();
    ASSERT_EQ(v.CurrentHistory().attempts.size(), 1u);
    const std::string advice = "похоже на [iː]: рот шире, язык ниже и дальше назад";
    EXPECT_NE(LastScript("ShowVowelAdvice")
                  .find("ShowVowelAdvice(1,[" + Page("ɪ") + "],[" + Page(advice) + "],[\"move\"],[1])"),
              std::string::npos)
        << LastScript("ShowVowelAdvice");
    EXPECT_NE(LastScript("ShowVowelChart").find(",\"&#618;\",1,1)"), std::string::npos)
        << LastScript("ShowVowelChart");
    EXPECT_TRUE(Console().Contains("Test: VowelChart>>ɪ 1 dots"));
    GifPicture gif = Chart();
    ASSERT_EQ(gif.width, 207);
    EXPECT_EQ(gif.Rgb(33, 42), kLatestRgb);  // at the model's [iː]
    EXPECT_EQ(gif.Rgb(75, 69), kRegionRgb) << "the region of radius 0.8 around the model's [ɪ] at (60, 61)";

    // The same recording valued again takes its own place.
    v.ShiftUserLeft();
    v.Valuation();
    EXPECT_EQ(Chart().Rgb(33, 42), kLatestRgb);

    // A vowel without formants (whispered): no dot, the earlier one stays.
    Record();
    EXPECT_NE(LastScript("ShowVowelAdvice").find(Page("не удалось измерить гласный") + "],[\"unmeasured\"]"),
              std::string::npos)
        << LastScript("ShowVowelAdvice");
    EXPECT_TRUE(Console().Contains("Test: VowelChart>>ɪ 1 dots, the latest not measured"));
    gif = Chart();
    EXPECT_EQ(gif.Rgb(33, 42), kAttemptRgb);
    EXPECT_NE(gif.Rgb(103, 84), kLatestRgb);  // never a dot at the middle

    // Too short to measure: the same.
    Record();
    EXPECT_NE(LastScript("ShowVowelAdvice").find("[\"unmeasured\"]"), std::string::npos);
    ASSERT_EQ(v.CurrentHistory().attempts.size(), 3u);

    // The mark window of the vowel shows its chart and its line.
    std::vector<std::pair<std::string, std::string>> popup;
    v.SetPopupScripts([&](const std::string& script, const std::string& arguments) {
        popup.emplace_back(script, arguments);
    });
    v.MarkVowel = 0;
    v.FillMark();
    v.ShowVowelChart(true, 0);
    v.ShowVowelAdvice(true);
    ASSERT_EQ(popup.size(), 3u);
    EXPECT_EQ(popup[1].first, "ShowVowelChart()");
    EXPECT_EQ(popup[1].second.find("\"file://"), 0u) << popup[1].second;
    EXPECT_EQ(ReadGif(v.Folders.userTemp + v.ChartGifName[1]).width, 170);
    EXPECT_EQ(popup[2].first, "ShowVowelAdvice()");
    EXPECT_EQ(popup[2].second.rfind("1,[", 0), 0u) << popup[2].second;

    // Another word has a chart of its own: none yet.
    ASSERT_TRUE(v.ShowModel("sheep", 0));
    EXPECT_NE(LastScript("ShowVowelChart").find("ShowVowelChart(\"\",\"\",0,0)"), std::string::npos);
}

// The program started anew shows the chart of the attempts it lists; a
// refused recording takes the advice of the attempt before away.
TEST_F(ChartViewTest, TheChartOfKeptAttemptsComesBackAndARefusedRecordingHasNoAdvice) {
    ASSERT_TRUE(View().ShowModel("ship", 0));
    Script({Measured(-1.8, 2.1), Measured(-1.1, 1.4)});
    Record();
    Record();
    ASSERT_EQ(View().CurrentHistory().attempts.size(), 2u);
    const std::string chart = LastScript("ShowVowelChart");
    ASSERT_NE(chart.find("\"file://"), std::string::npos) << chart;
    const GifPicture before = Chart();

    device->heard = std::vector<int16_t>(50715, 0);  // a muted microphone
    View().StartRecord();
    now += 3000;
    EXPECT_FALSE(View().ShowUserSound());
    EXPECT_NE(LastScript("ShowVowelAdvice").find("ShowVowelAdvice(0,[],[],[],[])"), std::string::npos)
        << LastScript("ShowVowelAdvice");

    FileWriter().Drain();
    view.reset();
    pane.scripts.clear();
    ASSERT_TRUE(View().ShowModel("ship", 0));
    EXPECT_TRUE(Console().Contains("Test: LoadKeptChart>>ship 2"));
    EXPECT_NE(LastScript("ShowVowelChart").find("\"file://"), std::string::npos)
        << LastScript("ShowVowelChart");
    EXPECT_NE(LastScript("ShowVowelAdvice").find("ShowVowelAdvice(1,"), std::string::npos)
        << LastScript("ShowVowelAdvice");
    const GifPicture after = Chart();
    ASSERT_EQ(after.width, before.width);
    ASSERT_EQ(after.height, before.height);
    int differ = 0;
    for (int y = 0; y < after.height; ++y)
        for (int x = 0; x < after.width; ++x) differ += after.Rgb(x, y) != before.Rgb(x, y);
    EXPECT_EQ(differ, 0) << "the same dots where they were";

    // A damaged file costs its bad entries only, and says so.
    const std::string path =
        KeptChartPath(View().Attempts().HistoryPath("ship", View().ModelIdentityOf(View().CurrentRec)));
    std::string text;
    ASSERT_TRUE(ReadBoundedFile(path, FileKind::History, text));
    folder.Write(path.substr(folder.Path().size() + 1), text + "vowel\tx\n");
    view.reset();
    ASSERT_TRUE(View().ShowModel("ship", 0));
    EXPECT_TRUE(Console().Contains("Test: LoadKeptChart>>ship 1"));
    EXPECT_TRUE(Console().Contains("damaged entries left out: line "));
}

// A library without the measures: no chart, no advice, the marks as before.
TEST_F(ChartViewTest, ALibraryWithoutMeasuresShowsNoChart) {
    TPhonView& v = View();
    ASSERT_TRUE(v.ShowModel("ship", 0));
    entries = *v.Library;
    entries.VowelMeasures = nullptr;
    entries.VowelSpace = nullptr;
    v.MarkBook.UseEntries(&entries);
    Record();
    EXPECT_EQ(v.CurrentHistory().attempts.size(), 1u);
    EXPECT_GE(v.Vowels[0].Mark, 0);
    EXPECT_FALSE(v.MarkBook.LastValuation().measured);
    EXPECT_NE(LastScript("ShowVowelChart").find("ShowVowelChart(\"\",\"\",0,0)"), std::string::npos);
    EXPECT_TRUE(v.ChartGifName[0].empty());
}

}  // namespace
}  // namespace qrv
