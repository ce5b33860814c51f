// Slow replay, the kept attempts and the progress picture through the view,
// with the real scoring library valuing the recordings.
#include "phon_view_fixture.h"
#include "platform/paths.h"
#include "shell/console_log.h"
#include "write_gate.h"

#include <glib.h>

#include <deque>
#include <mutex>
#include <thread>

namespace qrv {
namespace {

using test::Tone;
using test::WriteWave;

class HistoryTest : public test::PhonViewTest {
protected:
    void SetUp() override {
        libraryFolders = {FolderOfPath(ProgramFile())};
        store.options.UseMark = true;
        store.options.BaseFileUtf8 = true;
        WriteWave(folder.File("Wav/ship.wav"), Tone(26460, 9000, 0, 180));
        TSoundRec ship;
        ship.Name = "ship";
        ship.FileName = "ship.wav";
        ship.EndMs = 1200;
        ship.Segments = "s300\\|900\\ɪ|";
        AddSound(ship);
        pane.elements["ReplaySpeed"] = {ElementKind::Other, {}, ""};
        pane.elements["ProgressPicture"] = {ElementKind::Image, {{"width", "300"}, {"height", "150"}}, ""};
    }
    // The file writer's work done, and what it calls back on the main loop.
    static void RunWrites() {
        FileWriter().Drain();
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
    // One recording of the word after 300 ms of silence, valued.
    void Record(double hz) {
        device->heard.assign(6615, 0);
        std::vector<int16_t> word = Tone(26460, 7000, 0, hz);
        device->heard.insert(device->heard.end(), word.begin(), word.end());
        View().StartRecord();
        now += 3000;
        ASSERT_TRUE(View().ShowUserSound());
    }
};

TEST_F(HistoryTest, ValuedRecordingsAreKeptListedAndPlayedBack) {
    TPhonView& v = View();
    ASSERT_NE(v.Library, nullptr);
    ASSERT_TRUE(v.ShowModel("ship", 0));
    for (double hz : {150.0, 180.0, 240.0}) Record(hz);
    AttemptHistory history = v.CurrentHistory();
    ASSERT_EQ(history.attempts.size(), 3u);
    EXPECT_EQ(history.attempts[2].common, v.MarkBook.LastValuation().common);
    ASSERT_EQ(history.attempts[2].vowels.size(), 1u);
    EXPECT_EQ(history.attempts[2].vowels[0].label, "ɪ");
    EXPECT_EQ(history.attempts[2].vowels[0].mark, v.Vowels[0].Mark);
    EXPECT_TRUE(Console().Contains("Test: KeepAttempt>>ship 3"));
    RunWrites();
    EXPECT_NE(LastScript("ShowHistory").find("ShowHistory(\"ship\",3,["), std::string::npos)
        << LastScript("ShowHistory");

    // The same recording valued again after a shift replaces its entry.
    v.ShiftUserLeft();
    v.Valuation();
    EXPECT_EQ(v.CurrentHistory().attempts.size(), 3u);
    EXPECT_NE(v.CurrentHistory().attempts[2].sound, history.attempts[2].sound);

    // A kept attempt plays back at the speed asked for.
    device->plays.clear();
    device->speeds.clear();
    ASSERT_TRUE(v.PlayAttempt(2, 0.75));
    ASSERT_EQ(device->plays.size(), 1u);
    EXPECT_EQ(device->plays[0].rfind(v.Folders.temp + "qrv_att.wav ", 0), 0u) << device->plays[0];
    EXPECT_EQ(device->speeds[0], 0.75);
    EXPECT_EQ(pane.elements["ReplaySpeed"].value, "0.75");
    EXPECT_FALSE(v.PlayAttempt(4, 1.0));
    EXPECT_FALSE(v.PlayAttempt(0, 1.0));
    EXPECT_FALSE(v.PlayAttempt(1, 0.6));
    EXPECT_EQ(device->plays.size(), 1u);
}

// The list names an attempt once it is in the folder, not while it waits
// for the file writer: what a killed program would lose is never shown as kept.
TEST_F(HistoryTest, AnAttemptIsListedOnceWritten) {
    TPhonView& v = View();
    ASSERT_TRUE(v.ShowModel("ship", 0));
    Record(180);
    RunWrites();
    ASSERT_NE(LastScript("ShowHistory").find("ShowHistory(\"ship\",1,["), std::string::npos);
    {
        test::WriteGate gate;
        Record(150);
        Record(240);
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        EXPECT_EQ(v.CurrentHistory().attempts.size(), 3u);  // valued and queued
        EXPECT_NE(LastScript("ShowHistory").find("ShowHistory(\"ship\",1,["), std::string::npos)
            << LastScript("ShowHistory");
    }
    RunWrites();
    EXPECT_NE(LastScript("ShowHistory").find("ShowHistory(\"ship\",3,["), std::string::npos)
        << LastScript("ShowHistory");
}

// A recording the disk cannot take, the device's file or its normalized
// copy, ends when its deadline's timer fires: the learner is told, nothing
// of it is kept, and the next recording is kept again.
TEST_F(HistoryTest, ARecordingTheDiskCannotTakeIsSaidAndNotKept) {
    TPhonView& v = View();
    ASSERT_TRUE(v.ShowModel("ship", 0));
    Record(180);
    ASSERT_EQ(v.CurrentHistory().attempts.size(), 1u);
    struct Case {
        const char* what;
        std::function<void()> fail, mend;
    } cases[] = {
        {"the device's file", [&] { device->failSave = true; }, [&] { device->failSave = false; }},
        {"the normalized copy",
         [&] {
             std::filesystem::remove(v.UserFile);
             std::filesystem::create_directories(v.UserFile);
         },
         [&] { std::filesystem::remove_all(v.UserFile); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t kept = v.CurrentHistory().attempts.size();
        c.fail();
        Console().Clear();
        boxes.shown.clear();
        device->heard = test::WordAfterSilence(26460, 180);
        v.StartRecord();
        EXPECT_FALSE(v.ShowUserSound());  // before the deadline: its timer ends the recording
        ASSERT_TRUE(timer->Enabled());
        now += 3000;
        timer->Fire();
        EXPECT_FALSE(v.IsRecording());
        EXPECT_FALSE(v.HasUserSound);
        EXPECT_TRUE(Console().Contains("Error: the recording cannot be written ("));
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_NE(boxes.shown[0].text.find("It is not kept"), std::string::npos) << boxes.shown[0].text;
        EXPECT_EQ(LastScript("SetMicState"), "SetMicState(0)");
        EXPECT_EQ(v.CurrentHistory().attempts.size(), kept);
        c.mend();
        Record(180);
        EXPECT_TRUE(v.HasUserSound);
        EXPECT_EQ(v.CurrentHistory().attempts.size(), kept + 1);
    }
    EXPECT_EQ(v.CurrentHistory().attempts.size(), 3u);
}

// A muted microphone or a clipped recording: the learner is told in the
// page when it can show it, else in a message box, and nothing is kept.
TEST_F(HistoryTest, AMutedOrClippedRecordingIsExplainedAndNotKept) {
    TPhonView& v = View();
    ASSERT_TRUE(v.ShowModel("ship", 0));
    Record(180);
    ASSERT_EQ(v.CurrentHistory().attempts.size(), 1u);
    // The picture of the kept recording; a blank one after it stays as the
    // page shows it (a blank over the same blank is not published again).
    const std::string recorded = pane.elements["user"].attributes["src"];
    // A tone driven past the rail, as the sound card clips it.
    std::vector<int16_t> clipped(50715);
    for (size_t i = 0; i < clipped.size(); ++i)
        clipped[i] = static_cast<int16_t>(
            std::clamp(std::lround(40000 * std::sin(2 * M_PI * 440 * i / 22050.0)), -32768L, 32767L));
    struct Case {
        const char* what;
        std::vector<int16_t> heard;
        bool pageShows;
        std::string kind, text;
    } cases[] = {
        {"muted", std::vector<int16_t>(50715, 0), true, "novoice",
         "Не слышно голоса. Проверьте микрофон и скажите слово ещё раз."},
        {"clipped", clipped, false, "clipped", "Слишком громко: отодвиньтесь от микрофона и повторите."},
        {"muted, the page without its script", std::vector<int16_t>(50715, 0), false, "novoice",
         "Не слышно голоса. Проверьте микрофон и скажите слово ещё раз."},
    };
    for (const Case& c : cases) {
        pane.scripts.clear();
        boxes.shown.clear();
        pane.evaluate = [&](const std::string& code) -> std::optional<std::string> {
            return code.find("ShowRecordProblem(") != std::string::npos && c.pageShows ? "1" : "0";
        };
        device->heard = c.heard;
        v.StartRecord();
        now += 3000;
        EXPECT_FALSE(v.ShowUserSound()) << c.what;
        EXPECT_TRUE(Console().Contains("Test: CheckRecording>>" + c.kind)) << c.what;
        EXPECT_EQ(v.CurrentHistory().attempts.size(), 1u) << c.what;
        EXPECT_FALSE(v.HasUserSound) << c.what;
        EXPECT_FALSE(v.MarksReady()) << c.what;
        EXPECT_NE(pane.elements["user"].attributes["src"], recorded)
            << c.what << ": the old recording stays shown";
        EXPECT_NE(std::find(pane.scripts.begin(), pane.scripts.end(), "SetMicState(0)"), pane.scripts.end())
            << c.what;
        if (c.pageShows) {
            EXPECT_TRUE(boxes.shown.empty()) << c.what;
            EXPECT_NE(LastScript("ShowRecordProblem(")
                          .find("ShowRecordProblem(\"" + c.kind + "\",\"" + c.text + "\")"),
                      std::string::npos)
                << LastScript("ShowRecordProblem(");
        } else {
            ASSERT_EQ(boxes.shown.size(), 1u) << c.what;
            EXPECT_EQ(boxes.shown[0].text, c.text);
        }
        // Nothing to replay, shift or mark.
        device->plays.clear();
        v.RePlayUser();
        EXPECT_TRUE(device->plays.empty()) << c.what;
    }
    pane.evaluate = nullptr;
    // The next good recording is valued and kept as before.
    Record(180);
    EXPECT_EQ(v.CurrentHistory().attempts.size(), 2u);
}

TEST_F(HistoryTest, AChangedModelStartsAHistoryOfItsOwn) {
    TPhonView& v = View();
    ASSERT_TRUE(v.ShowModel("ship", 0));
    Record(150);
    Record(200);
    // Taken before the file is overwritten, as the key for finding the old history afterwards.
    const std::string oldModel = v.ModelIdentityOf(v.CurrentRec);
    // The name, length and segments stay the same; only the pitch differs, 210 Hz instead of 180,
    // so the sound alone sets the models apart.
    WriteWave(folder.File("Wav/ship.wav"), Tone(26460, 9000, 0, 210));  // the course's new model
    // v refers to the destroyed view from here on; again takes its place.
    view.reset();
    TPhonView& again = View();
    ASSERT_TRUE(again.ShowModel("ship", 0));
    EXPECT_NE(again.ModelIdentityOf(again.CurrentRec), oldModel);
    EXPECT_TRUE(again.CurrentHistory().attempts.empty());
    Record(150);
    EXPECT_EQ(again.CurrentHistory().attempts.size(), 1u);
    // The two attempts at the old model are still stored under its identity, though the view no
    // longer lists them.
    EXPECT_EQ(again.Attempts().Load("ship", oldModel).attempts.size(), 2u);
    EXPECT_EQ(again.Attempts().Models("ship").size(), 2u);
}

TEST_F(HistoryTest, SlowReplayOfModelAndRecordingWholeOrASegment) {
    TPhonView& v = View();
    // The first argument picks the recording (true) or the model (false). The last is an x in the
    // picture that picks a segment, or -1 for the whole word.
    EXPECT_FALSE(v.ReplaySlow(false, 0.5, -1));  // no model yet
    ASSERT_TRUE(v.ShowModel("ship", 0));
    EXPECT_FALSE(v.ReplaySlow(true, 0.5, -1));  // nothing recorded yet
    device->plays.clear();
    device->speeds.clear();
    ASSERT_TRUE(v.ReplaySlow(false, 0.5, -1));
    EXPECT_EQ(device->plays.back(), v.ModelFile + " 0..1200");
    EXPECT_EQ(device->speeds.back(), 0.5);
    EXPECT_EQ(pane.elements["ReplaySpeed"].value, "0.5");
    // The page hears how long the speed is worth showing: while it plays.
    EXPECT_NE(LastScript("ShowPlaying(").find("ShowPlaying(\"0.5\",2400)"), std::string::npos)
        << LastScript("ShowPlaying(");
    v.StopPlay();
    EXPECT_NE(LastScript("ShowPlaying(").find("ShowPlaying(\"0.5\",0)"), std::string::npos);
    // The middle of the vowel in pixels, clear of both borders, so the segment found is surely the
    // vowel.
    const int vowelX = (v.Vowels[0].StartX + v.Vowels[0].EndX) / 2;
    ASSERT_TRUE(v.ReplaySlow(false, 0.75, vowelX));
    EXPECT_EQ(device->plays.back(), v.ModelFile + " 300..900");
    EXPECT_EQ(device->speeds.back(), 0.75);

    Record(180);
    device->plays.clear();
    device->speeds.clear();
    ASSERT_TRUE(v.ReplaySlow(true, 0.5, -1));
    // The word's start within the recording in ms, rounded to a whole number as the play's text
    // needs. With an offset of 300 the whole word would be 300..1500 and the vowel 600..1200.
    const int from = static_cast<int>(std::nearbyint(v.UserOffset));
    EXPECT_EQ(device->plays.back(),
              v.UserFile + " " + std::to_string(from) + ".." + std::to_string(from + 1200));
    EXPECT_EQ(device->speeds.back(), 0.5);
    // The model's x serves for the recording too: the same vowel is found, moved by the offset.
    ASSERT_TRUE(v.ReplaySlow(true, 1.0, vowelX));
    EXPECT_EQ(device->plays.back(),
              v.UserFile + " " + std::to_string(from + 300) + ".." + std::to_string(from + 900));
    EXPECT_EQ(device->speeds.back(), 1.0);
    EXPECT_EQ(pane.elements["ReplaySpeed"].value, "1");
    // Leaves 0.75 on the page first, so the "1" checked next can only come from RePlayModel().
    ASSERT_TRUE(v.ReplaySlow(false, 0.75, -1));
    v.RePlayModel();  // a play at its own speed says so
    EXPECT_EQ(pane.elements["ReplaySpeed"].value, "1");

    const size_t plays = device->plays.size();
    // 0.5, 0.75 and 1 are accepted above; other speeds are refused, faster ones such as 2
    // included.
    for (double speed : {0.6, 0.0, 2.0, -0.5}) EXPECT_FALSE(v.ReplaySlow(false, speed, -1)) << speed;
    EXPECT_EQ(device->plays.size(), plays);
}

TEST_F(HistoryTest, TheProgressPictureInThePageAndInThePopUp) {
    std::vector<std::pair<std::string, std::string>> popup;
    TPhonView& v = View();
    // Stands in for the pop-up window and keeps each script call with its arguments.
    v.SetPopupScripts([&](const std::string& script, const std::string& arguments) {
        popup.emplace_back(script, arguments);
    });
    ASSERT_TRUE(v.ShowModel("ship", 0));
    Record(150);
    Record(190);
    // false draws for the page, true for the pop-up. An empty word means the one shown, so the
    // script names "ship" and ends with its 2 attempts.
    v.ShowProgress(false, "");
    const std::string script = LastScript("ShowProgress");
    EXPECT_NE(script.find("ShowProgress(\"file://"), std::string::npos) << script;
    EXPECT_NE(script.find(",\"ship\",\""), std::string::npos) << script;
    EXPECT_NE(script.find(",2);"), std::string::npos) << script;
    GifPicture page = ReadGif(v.Folders.userTemp + v.ProgressGifName);
    // The page's picture takes its size from the ProgressPicture element, 300 by 150.
    EXPECT_EQ(page.width, 300);
    EXPECT_EQ(page.height, 150);

    v.ShowProgress(true, "");
    // Just one call: the drawing for the page sent nothing to the pop-up.
    ASSERT_EQ(popup.size(), 1u);
    EXPECT_EQ(popup[0].first, "ShowProgress()");
    GifPicture inPopup = ReadGif(v.Folders.userTemp + v.ProgressGifName);
    // The pop-up's picture has a width of its own, not the element's 300, and is written under the
    // same file name.
    EXPECT_EQ(inPopup.width, 440);

    // Another word of the base, and one it lacks.
    pane.scripts.clear();
    // The scripts were cleared first, since LastScript would otherwise find the earlier
    // ShowProgress. An unknown word is only logged.
    v.ShowProgress(false, "nosuchword");
    EXPECT_TRUE(LastScript("ShowProgress").empty());
    EXPECT_TRUE(Console().Contains("Test: ShowProgress>>not in the sound base: nosuchword"));
}

}  // namespace
}  // namespace qrv

namespace qrv {
namespace {

// The valuation off the main loop: the recording is drawn and played at
// once, its marks, strip and attempt come when the loop takes the result;
// what needs the marks before then waits for them.
TEST_F(HistoryTest, ValuedOffTheMainLoop) {
    std::mutex mutex;
    std::deque<std::function<void()>> posted;
    auto turn = [&] {
        std::deque<std::function<void()>> now;
        for (int waited = 0; waited < 20000 && now.empty(); ++waited) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                now.swap(posted);
            }
            if (now.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (auto& call : now) call();
        return !now.empty();
    };
    store.options.UseMarkWord = true;
    pane.elements["otsenka"] = {ElementKind::Image, {{"width", "200"}, {"height", "12"}}, ""};
    TPhonView& v = View();
    v.ValueOffTheMainLoop([&](std::function<void()> call) {
        std::lock_guard<std::mutex> lock(mutex);
        posted.push_back(std::move(call));
    });
    ASSERT_TRUE(v.ShowModel("ship", 0));
    auto strip = [&] { return pane.elements["otsenka"].attributes["src"]; };
    const std::string blank = strip();
    Record(180);
    EXPECT_TRUE(v.CurrentHistory().attempts.empty()) << "kept before its marks";
    EXPECT_EQ(strip(), blank) << "the strip waits for the marks";
    ASSERT_TRUE(turn());
    EXPECT_EQ(v.CurrentHistory().attempts.size(), 1u);
    EXPECT_NE(strip(), blank);
    EXPECT_GE(v.Vowels[0].Mark, 0);
    EXPECT_FALSE(v.NeedValuation);

    // The mark window opened at once takes the marks there and then.
    Record(150);
    EXPECT_EQ(v.CurrentHistory().attempts.size(), 1u);
    v.FillMark();
    EXPECT_EQ(v.CurrentHistory().attempts.size(), 2u);
    EXPECT_FALSE(v.IsValuationNeeded());
    turn();
    EXPECT_EQ(v.CurrentHistory().attempts.size(), 2u) << "taken once";

    // Shifting the recording takes the running valuation's result first,
    // then asks for a new one.
    Record(240);
    v.ShiftUserLeft();
    EXPECT_TRUE(v.IsValuationNeeded());
    EXPECT_EQ(v.CurrentHistory().attempts.size(), 3u);
}

}  // namespace
}  // namespace qrv
