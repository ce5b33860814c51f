// The view's road: model, recording with its deadline, the user window,
// replay, shifting and stretching, and what goes wrong on the way.
#include "phon_view_fixture.h"
#include "platform/paths.h"
#include "shell/console_log.h"
#include "tools/tts.h"

#include <glib.h>

namespace qrv {
namespace {

using test::PhonViewTest;
using test::Tone;
using test::WordAfterSilence;
using test::WriteWave;

class RoadTest : public PhonViewTest {
protected:
    // A 1.2 s model "ship" with a pause mark and one vowel.
    void SetUp() override {
        WriteWave(folder.File("Wav/ship.wav"), Tone(26460, 9000));
        TSoundRec ship;
        ship.Name = "ship";
        ship.FileName = "ship.wav";
        ship.StartMs = 0;
        ship.EndMs = 1200;
        ship.Transcription = "[ʃɪp]";
        ship.Translation = "корабль";
        ship.Segments = "s300\\|900\\ɪ|";
        AddSound(ship);
        store.options.BaseFileUtf8 = true;
    }
    // Model shown, then a recording of 1.5 s with 300 ms of silence first.
    void Record() {
        ASSERT_TRUE(View().ShowModel("ship", 0));
        device->heard = WordAfterSilence();
        View().StartRecord();
        now += 3000;
        ASSERT_TRUE(View().ShowUserSound());
    }
    bool Logged(const std::string& text) { return Console().Contains(text); }
};

TEST_F(RoadTest, ModelShownWithTextsPictureAndPlay) {
    TPhonView& v = View();
    ASSERT_TRUE(v.ShowModel("ship", 0));
    EXPECT_EQ(pane.reads, 1) << "the page's pictures in one round trip";
    EXPECT_EQ(v.CurrentIndex, 0);
    EXPECT_EQ(store.SoundType, 2);
    EXPECT_EQ(v.MarksText, "300\\|900\\ɪ|");
    EXPECT_EQ(v.SoundLengthMs(), 1200);
    EXPECT_EQ(store.ModelName, "ship");
    EXPECT_TRUE(v.ModelMarked);
    ASSERT_EQ(v.Vowels.size(), 1u);
    EXPECT_EQ(v.VowelLabels[0], "ɪ");
    EXPECT_EQ(v.Vowels[0].SegStartMs, 300);
    EXPECT_EQ(v.Vowels[0].SegEndMs, 900);
    ASSERT_FALSE(device->plays.empty());
    EXPECT_EQ(device->plays.back(), v.ModelFile + " 0..1200");
    EXPECT_NE(pane.elements["model"].attributes["src"].find("qrv_i1"), std::string::npos);
    EXPECT_NE(pane.elements["user"].attributes["src"].find("qrv_i2"), std::string::npos);  // blank
    // What the page shows is there to load: staging the model's sound does
    // not take away the pictures published just before.
    for (const char* id : {"model", "user", "otsenka"}) {
        const std::string src = pane.elements[id].attributes["src"];
        if (src.empty()) continue;
        gchar* path = g_filename_from_uri(src.substr(0, src.find('?')).c_str(), nullptr, nullptr);
        ASSERT_NE(path, nullptr) << src;
        EXPECT_TRUE(std::filesystem::exists(path)) << id << ": " << path;
        g_free(path);
    }
    bool texts = false;
    for (const std::string& script : pane.scripts) texts |= script.find("&#643;&#618;p") != std::string::npos;
    EXPECT_TRUE(texts) << "the transcription as character references";
    EXPECT_TRUE(Logged("Test: ShowPhonModel>>MCISystem.Close"));
    // The exercises' look-up leaves the view alone.
    TSoundRec record;
    EXPECT_EQ(v.LookupSound("ship", 0, record), 0);
    EXPECT_EQ(record.Translation, "корабль");
    EXPECT_EQ(v.LookupSound("nothing", 0, record), -1);
    EXPECT_TRUE(v.PlaySound("ship", 1));
}

// The menu's test reads the two working files and only reports.
TEST_F(RoadTest, TestValuationReportsTheWorkingFiles) {
    TPhonView& v = View();
    ASSERT_TRUE(v.ShowModel("ship", 0));
    std::filesystem::remove(v.RecordFile);
    const size_t boxesBefore = boxes.shown.size();
    v.TestValuation();
    EXPECT_TRUE(Logged("Test: TestValuation>>qrv_mdl.wav: 26460 samples at 22050 Hz"));
    EXPECT_TRUE(Logged("Test: TestValuation>>qrv_rec.wav: Can not open file! " + v.RecordFile));
    EXPECT_EQ(boxes.shown.size(), boxesBefore);
}

TEST_F(RoadTest, AWordTheBaseLacks) {
    TPhonView& v = View();
    ASSERT_TRUE(v.ShowModel("ship", 0));
    const size_t plays = device->plays.size();
    const std::string src = pane.elements["model"].attributes["src"];
    EXPECT_FALSE(v.ShowModel("sheep", 0));
    EXPECT_FALSE(v.PlaySound("sheep", 0));
    EXPECT_EQ(v.CurrentIndex, -1);
    EXPECT_EQ(v.TranslationText, "");
    EXPECT_EQ(v.SoundLengthMs(), 0);
    EXPECT_EQ(device->plays.size(), plays);
    EXPECT_EQ(pane.elements["model"].attributes["src"], src);
    EXPECT_TRUE(Logged("not in the sound base: sheep"));
    // Nothing to redraw or replay without a model.
    v.Redraw();
    EXPECT_FALSE(v.RePlayModel());
    EXPECT_EQ(pane.elements["model"].attributes["src"], src);
}

TEST_F(RoadTest, AMissingSoundFileSaysWhichAndTheViewGoesOn) {
    TSoundRec lost;
    lost.Name = "lost";
    lost.FileName = "lost.sf6";
    lost.EndMs = 500;
    lost.Segments = "z100\\a";
    AddSound(lost);
    TPhonView& v = View();
    EXPECT_FALSE(v.ShowModel("lost", 0));
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_EQ(boxes.shown.back().text, "Error opening \"lost.sf6\"");
    EXPECT_TRUE(v.ShowModel("ship", 0));
    // A file that is there but no WAV says the same, and why.
    folder.Write("Wav/broken.wav", "RIFF....not a wave at all");
    lost.Name = "broken";
    lost.FileName = "broken.wav";
    AddSound(lost);
    EXPECT_FALSE(v.ShowModel("broken", 0));
    EXPECT_EQ(boxes.shown.back().text.rfind("Error opening \"broken.wav\"\n", 0), 0u)
        << boxes.shown.back().text;
    EXPECT_TRUE(v.ShowModel("ship", 0));
}

TEST_F(RoadTest, DeadlineHoldsTheRecordingOn) {
    TPhonView& v = View();
    ASSERT_TRUE(v.ShowModel("ship", 0));
    device->heard = WordAfterSilence(26460);
    now = 10000;
    v.StartRecord();
    ASSERT_TRUE(v.IsRecording());
    EXPECT_EQ(v.RecordDeadline, 10000u + 1000 + 1300);  // 1.2 s model: one whole second
    EXPECT_EQ(pane.elements["ShowProgress"].value, "True");
    now = 10500;
    EXPECT_FALSE(v.ShowUserSound());
    EXPECT_TRUE(v.IsRecording());
    ASSERT_TRUE(timer->Enabled());
    EXPECT_EQ(timer->Interval(), 1800u);
    // A second stop while the timer runs does nothing.
    EXPECT_FALSE(v.ShowUserSound());
    EXPECT_EQ(timer->starts, 1);
    EXPECT_TRUE(v.IsRecording());
    now = 12300;
    const size_t plays = device->plays.size();
    timer->Fire();
    EXPECT_FALSE(v.IsRecording());
    EXPECT_TRUE(v.HasUserSound);
    EXPECT_TRUE(v.MarksReady());
    EXPECT_FALSE(v.RebuildVowels);
    EXPECT_EQ(device->saves, 1);
    ASSERT_EQ(device->plays.size(), plays + 1);
    EXPECT_EQ(device->plays.back(), v.UserFile + " 0..1200");
    EXPECT_EQ(pane.scripts.back(), "SetMicState(0)");
    EXPECT_EQ(pane.elements["ShowProgress"].value, "False");
    EXPECT_TRUE(Logged("Test: ShowUserSound>>MCISystem.Close2"));
    // Stopped already: another stop does nothing.
    EXPECT_FALSE(v.ShowUserSound());
    EXPECT_EQ(device->plays.size(), plays + 1);
}

// The source takes its time to give its first sound (a sound server's
// latency): the start shows at once, and the deadline counts from that sound.
TEST_F(RoadTest, TheDeadlineCountsFromTheFirstSound) {
    TPhonView& v = View();
    ASSERT_TRUE(v.ShowModel("ship", 0));
    device->heard = WordAfterSilence(26460);
    device->firstSoundAfter = 700;
    now = 10000;
    v.StartRecord();
    EXPECT_EQ(pane.elements["ShowProgress"].value, "True");
    now = 10500;  // asked to stop before the first sound: the view asks again soon
    EXPECT_FALSE(v.ShowUserSound());
    ASSERT_TRUE(timer->Enabled());
    EXPECT_EQ(timer->Interval(), TPhonView::kFirstSoundPollMs);
    now = 10800;
    timer->Fire();
    EXPECT_TRUE(v.IsRecording());
    EXPECT_EQ(v.RecordStartTick, 10700u);
    EXPECT_EQ(v.RecordDeadline, 10700u + 2300);
    ASSERT_TRUE(timer->Enabled());
    EXPECT_EQ(timer->Interval(), 2200u);
    now = 13000;
    timer->Fire();
    EXPECT_FALSE(v.IsRecording());
    EXPECT_TRUE(v.HasUserSound);

    // A source that never gives a sound ends the recording after its wait.
    device->firstSoundAfter = 60000;
    now = 20000;
    v.StartRecord();
    EXPECT_FALSE(v.ShowUserSound());
    now = 20000 + TPhonView::kFirstSoundWaitMs;
    timer->Fire();
    EXPECT_FALSE(v.IsRecording());
    EXPECT_TRUE(Logged("The sound source gave nothing"));
}

TEST_F(RoadTest, DeadlineWrapsWithTheTickCount) {
    TPhonView& v = View();
    ASSERT_TRUE(v.ShowModel("ship", 0));
    device->heard = WordAfterSilence();
    now = 0xFFFFFF00u;
    v.StartRecord();
    EXPECT_EQ(v.RecordDeadline, 0xFFFFFF00u + 2300);  // wrapped
    now = 0xFFFFFF10u;
    EXPECT_FALSE(v.ShowUserSound());
    EXPECT_EQ(timer->Interval(), 2300u - 0x10);
    timer->enabled = false;
    now = 0xFFFFFF00u + 2300;
    EXPECT_TRUE(v.ShowUserSound());
}

TEST_F(RoadTest, UserWindowAndItsPlayback) {
    TPhonView& v = View();
    v.ModelSampleCount = 22050;
    v.ModelLengthMs = 1000;
    v.UserWave.Fmt.SampleRate = 22050;
    struct Case {
        bool align;
        double offset, scale;
        int start, end;
    } cases[] = {
        {false, 0, 1.0, 0, 22050},      {false, 500, 1.0, 11025, 33075}, {false, 500, 2.0, 11025, 22050},
        {false, 100, 0.5, 2205, 46305}, {true, 1000, 1.0, 11025, 33075}, {true, 1000, 2.0, 16538, 38588},
        {true, 100, 1.0, -8820, 13230},
    };
    for (const Case& c : cases) {
        v.Align = c.align;
        v.UserOffset = c.offset;
        v.Scale = c.scale;
        int start = 0, end = 0;
        v.UserWindow(start, end);
        EXPECT_EQ(start, c.start) << c.align << " " << c.offset << " " << c.scale;
        EXPECT_EQ(end, c.end) << c.align << " " << c.offset << " " << c.scale;
    }
    // A model of half the recording's rate spans the same time: twice the samples.
    v.ModelRate = 11025;
    v.ModelSampleCount = 11025;
    for (const Case& c : cases) {
        v.Align = c.align;
        v.UserOffset = c.offset;
        v.Scale = c.scale;
        int start = 0, end = 0;
        v.UserWindow(start, end);
        EXPECT_EQ(end - start, c.end - c.start) << c.align << " " << c.offset << " " << c.scale;
    }
    v.ModelRate = 22050;
    v.ModelSampleCount = 22050;
    // Playback runs from the offset for the model's length in window time.
    Record();
    v.Align = false;
    v.UserOffset = 250;
    v.Scale = 2.0;
    v.ModelLengthMs = 1200;
    ASSERT_TRUE(v.ShowPhonUser(true));
    EXPECT_EQ(device->plays.back(), v.UserFile + " 250..850");
    // A window that starts before the recording draws flat columns first.
    v.Align = true;
    v.UserOffset = 0;
    v.Scale = 1.0;
    v.ShowPhonUser(false);
    ASSERT_GT(v.UserColumns.size(), 100u);
    EXPECT_EQ(v.UserColumns[0], 0);
}

TEST_F(RoadTest, StretchAndShiftLimits) {
    Record();
    TPhonView& v = View();
    int steps = 0;
    for (int i = 0; i < 5; ++i) v.WidthUserExpand();
    EXPECT_NEAR(v.Scale, 1.15, 1e-9);
    v.Scale = 1.0;
    for (; steps < 100 && v.Scale < 2; ++steps) v.WidthUserExpand();
    EXPECT_EQ(steps, 34);
    EXPECT_NEAR(v.Scale, 2.02, 1e-9);
    const std::string src = pane.elements["user"].attributes["src"];
    v.WidthUserExpand();  // refused: no redraw
    EXPECT_NEAR(v.Scale, 2.02, 1e-9);
    EXPECT_EQ(pane.elements["user"].attributes["src"], src);
    v.Scale = 1.0;
    for (steps = 0; steps < 100 && v.Scale > 0.5; ++steps) v.WidthUserCramp();
    EXPECT_EQ(steps, 17);
    EXPECT_NEAR(v.Scale, 0.49, 1e-9);

    // The user wave is 1.46 s: a step is 29.2 ms at scale 1.
    v.Scale = 1.0;
    v.UserOffset = 40;
    v.NeedValuation = false;
    v.ShiftUserRight();
    EXPECT_NEAR(v.UserOffset, 40 - 29.2, 1e-9);
    EXPECT_TRUE(v.NeedValuation);
    v.NeedValuation = false;
    v.ShiftUserRight();  // 29.2 is not below 10.8: refused
    EXPECT_NEAR(v.UserOffset, 10.8, 1e-9);
    EXPECT_FALSE(v.NeedValuation);
    v.ShiftUserLeft();
    EXPECT_NEAR(v.UserOffset, 40, 1e-9);
    EXPECT_TRUE(v.NeedValuation);
    v.UserOffset = 1440;  // the end: refused, but valuation is due all the same
    v.NeedValuation = false;
    v.ShiftUserLeft();
    EXPECT_NEAR(v.UserOffset, 1440, 1e-9);
    EXPECT_TRUE(v.NeedValuation);
    EXPECT_TRUE(Logged("Test: ShiftUserLeft>>MCISystem.Close"));
    // With alignment the window's centre moves with the stretch.
    v.Align = true;
    v.UserOffset = 500;
    v.WidthUserExpand();
    EXPECT_NEAR(v.UserOffset, 500 - v.ModelSampleCount / 2.0 / 1.03 * 1000 / 22050, 1e-9);
}

TEST_F(RoadTest, StepsWhileRecordingEndTheRecording) {
    TPhonView& v = View();
    ASSERT_TRUE(v.ShowModel("ship", 0));
    device->heard = WordAfterSilence(26460);
    v.StartRecord();
    now += 5000;
    v.ShiftUserLeft();
    EXPECT_FALSE(v.IsRecording());
    EXPECT_TRUE(v.HasUserSound);
    EXPECT_TRUE(v.NeedValuation);
}

TEST_F(RoadTest, SegmentsChosenByPosition) {
    Record();
    TPhonView& v = View();
    ASSERT_EQ(v.Vowels.size(), 1u);
    const int inside = (v.Vowels[0].StartX + v.Vowels[0].EndX) / 2;
    v.UserOffset = 100;
    EXPECT_TRUE(v.SelectMarkVowel(inside));
    EXPECT_EQ(v.MarkVowel, 0);
    EXPECT_EQ(device->plays.back(), v.UserFile + " 400..1000");
    // Outside every segment: segment 0, and its part plays all the same.
    device->plays.clear();
    EXPECT_TRUE(v.SelectMarkVowel(2));
    EXPECT_EQ(v.MarkVowel, 0);
    ASSERT_EQ(device->plays.size(), 1u);
    v.PlayModelPartAt(inside);
    EXPECT_EQ(device->plays.back(), v.ModelFile + " 300..900");
    // A segment labelled with a single space is not for marking.
    v.VowelLabels[0] = " ";
    EXPECT_FALSE(v.SelectMarkVowel(inside));
}

TEST_F(RoadTest, NoMicrophone) {
    TPhonView& v = View();
    ASSERT_TRUE(v.ShowModel("ship", 0));
    device->failRecord = true;
    v.StartRecord();
    EXPECT_FALSE(v.IsRecording());
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_NE(boxes.shown.back().text.find("микрофон"), std::string::npos);
    EXPECT_EQ(pane.scripts.back(), store.options.StopRecord);
    EXPECT_FALSE(v.ShowUserSound());
    EXPECT_FALSE(v.HasUserSound);
}

TEST_F(RoadTest, LeavingThePageOrRecordingAgain) {
    TPhonView& v = View();
    ASSERT_TRUE(v.ShowModel("ship", 0));
    device->heard = WordAfterSilence(15435);
    v.StartRecord();
    // Record pressed again while recording: the first one is stopped and saved.
    v.StartRecord();
    EXPECT_EQ(device->saves, 1);
    EXPECT_TRUE(v.IsRecording());
    // The next page's model ends the recording and forgets the user's sound.
    v.ClearUserSound();
    ASSERT_TRUE(v.ShowModel("ship", 0));
    EXPECT_FALSE(v.IsRecording());
    EXPECT_FALSE(v.HasUserSound);
    EXPECT_FALSE(v.MarksReady());
    EXPECT_EQ(device->saves, 2);
    // A plain recording never valuates: it is normalized and played.
    v.StartSimpleRecord();
    EXPECT_TRUE(v.SimpleRecord);
    EXPECT_FALSE(v.ShowUserSound());
    EXPECT_FALSE(v.HasUserSound);
    EXPECT_EQ(device->plays.back().rfind(v.UserFile, 0), 0u);
    EXPECT_TRUE(std::filesystem::exists(v.UserFile));
}

// However a recording ends, the page hears it: another word, a replay of
// the model, the page's own stop.
TEST_F(RoadTest, EveryEndOfARecordingTellsThePage) {
    TPhonView& v = View();
    auto told = [&] {
        return std::count(pane.scripts.begin(), pane.scripts.end(), store.options.StopRecord);
    };
    struct {
        const char* how;
        std::function<void()> end;
    } cases[] = {
        {"another word", [&] { ASSERT_TRUE(v.ShowModel("ship", 0)); }},
        {"the model replayed", [&] { v.RePlayModel(); }},
        {"recording again", [&] { v.StartRecord(); }},
        {"stopped", [&] { v.StopRecord(); }},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(v.ShowModel("ship", 0));
        device->heard = WordAfterSilence();
        v.StartRecord();
        ASSERT_TRUE(v.IsRecording());
        const auto before = told();
        c.end();
        EXPECT_EQ(told(), before + 1) << c.how;
        v.StopRecord();
    }
    // Nothing recording: nothing to tell.
    const auto before = told();
    v.StopRecord();
    EXPECT_EQ(told(), before);
}

// Shorter than the device's start: nothing was heard.
TEST_F(RoadTest, RecordingTooShortGivesAnEmptyPicture) {
    TPhonView& v = View();
    ASSERT_TRUE(v.ShowModel("ship", 0));
    device->heard = Tone(400, 7000);
    v.StartRecord();
    now += 5000;
    EXPECT_FALSE(v.ShowUserSound());
    EXPECT_EQ(v.UserWave.SampleCount, 0);
    EXPECT_NE(pane.elements["user"].attributes["src"].find("qrv_i2"), std::string::npos);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Не слышно голоса. Проверьте микрофон и скажите слово ещё раз.");
}

// A model request draws the recording's and the marks' pictures blank; over
// the same blank picture, which the page still shows, nothing is published.
TEST_F(RoadTest, ABlankPictureOverTheSameBlankIsLeftAlone) {
    pane.elements["otsenka"] = {ElementKind::Image, {{"width", "400"}, {"height", "14"}}, ""};
    TPhonView& v = View();
    auto src = [&](const char* id) { return pane.elements[id].attributes["src"]; };
    ASSERT_TRUE(v.ShowModel("ship", 0));
    const std::string user = src("user"), mark = src("otsenka");
    ASSERT_FALSE(user.empty());
    ASSERT_FALSE(mark.empty());
    ASSERT_TRUE(v.ShowModel("ship", 0));
    EXPECT_EQ(src("user"), user);
    EXPECT_EQ(src("otsenka"), mark);
    EXPECT_TRUE(std::filesystem::exists(folder.File("state/" + v.UserGifName)));
    // After a recording the blank is drawn again.
    Record();
    const std::string recorded = src("user");
    EXPECT_NE(recorded, user);
    ASSERT_TRUE(v.ShowModel("ship", 0));
    EXPECT_NE(src("user"), recorded);
    EXPECT_TRUE(std::filesystem::exists(folder.File("state/" + v.UserGifName)));
    // And where the page put a picture of its own.
    pane.elements["user"].attributes["src"] = "other.gif";
    ASSERT_TRUE(v.ShowModel("ship", 0));
    EXPECT_NE(src("user"), "other.gif");
}

TEST_F(RoadTest, RedrawFollowsTheBordersOption) {
    Record();
    TPhonView& v = View();
    const std::string model = pane.elements["model"].attributes["src"];
    store.options.DrawBorders = true;
    v.Redraw();
    EXPECT_NE(pane.elements["model"].attributes["src"], model);
    // With borders the user picture shows the marks' dotted lines.
    GifPicture user = ReadGif(folder.File("state/" + v.UserGifName));
    const int x = v.Vowels[0].EndX;
    int dots = 0;
    for (int y = 40; y < 60; ++y) dots += !user.Transparent(x, y) && user.Rgb(x, y) == 0xFF0000u;
    EXPECT_GE(dots, 5);
    EXPECT_FALSE(v.RebuildVowels);
}

TEST_F(RoadTest, UserOffsetFromTheScoringLibrary) {
    libraryFolders = {FolderOfPath(ProgramFile())};
    // The model: espeak's "ship"; the user: another voice after 400 ms of silence.
    Speech model = SpeakWithMarks("en", "ship");
    Speech user = SpeakWithMarks("en+f3", "ship");
    std::vector<int16_t> m(model.samples.begin(), model.samples.end());
    WriteWave(folder.File("Wav/ship.wav"), m, model.sampleRate);
    base[0].EndMs = static_cast<int>(m.size() * 1000 / model.sampleRate);
    Reload();
    TPhonView& v = View();
    ASSERT_NE(v.Library, nullptr);
    ASSERT_TRUE(v.ShowModel("ship", 0));
    device->heard.assign(static_cast<size_t>(user.sampleRate) * 4 / 10, 0);
    device->heard.insert(device->heard.end(), user.samples.begin(), user.samples.end());
    device->heard.resize(device->heard.size() + 11025, 0);
    v.StartRecord();
    now += 5000;
    ASSERT_TRUE(v.ShowUserSound());
    // The 40 ms skipped at the start count against the 400 ms of silence.
    EXPECT_GT(v.UserOffset, 200);
    EXPECT_LT(v.UserOffset, 600);
    EXPECT_TRUE(Logged("Test: ProcessUserSound>>UserOffset"));
}

}  // namespace
}  // namespace qrv
