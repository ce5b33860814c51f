// The sound device on GStreamer, through fakesink in real time and through
// files standing in for a microphone.
#include "workbench/mci_system.h"

#include "sound_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace qrv {
namespace {

class MCITest : public ::testing::Test {
protected:
    test::TempFolder folder;
    test::ScopedEnv sink{"QUORVANE_AUDIO_SINK", "fakesink sync=true"};
    TMCISystem device;
    int notices = 0;
    void SetUp() override {
        device.SetDeviceType(MCIDeviceType::WaveAudio);
        device.OnNotify = [this](TMCISystem&) { ++notices; };
    }
    bool WaitForNotice(int count, int ms = 10000) {
        return test::RunMainLoop(ms, [&] { return notices >= count; });
    }
};

TEST_F(MCITest, PlaysAFileWithPositionAndLengthInMilliseconds) {
    device.SetFileName(test::WriteTone(folder, "tone.wav", 1000));
    device.Open();
    EXPECT_TRUE(device.Opened);
    EXPECT_EQ(device.GetLength(), 1000);
    EXPECT_EQ(device.Frames, 100);
    device.Play();
    EXPECT_TRUE(device.Playing);
    int64_t seen = -1;
    test::RunMainLoop(600, [] { return false; });
    seen = device.GetPosition();
    EXPECT_GT(seen, 100);
    EXPECT_LT(seen, 1000);
    ASSERT_TRUE(WaitForNotice(1));
    EXPECT_EQ(device.GetPosition(), 1000);
    EXPECT_TRUE(device.Playing);  // not cleared when the sound ends by itself
}

TEST_F(MCITest, PartsAndAutoRewind) {
    device.SetFileName(test::WriteTone(folder, "tone.wav", 800));
    device.Open();
    device.SetStartPos(200);
    device.SetEndPos(500);
    device.Play();
    EXPECT_FALSE(device.UseFrom);  // one play only
    EXPECT_FALSE(device.UseTo);
    int64_t highest = 0;
    ASSERT_TRUE(test::RunMainLoop(5000, [&] {
        highest = std::max(highest, device.GetPosition());
        return notices >= 1;
    }));
    EXPECT_GE(highest, 200);
    EXPECT_LE(highest, 520);  // the part ends at its end position
    EXPECT_EQ(device.GetPosition(), 500);
    device.Play();  // from where it stands to the end
    ASSERT_TRUE(WaitForNotice(2));
    EXPECT_EQ(device.GetPosition(), 800);
    device.Play();  // at the end: rewinds
    test::RunMainLoop(200, [] { return false; });
    EXPECT_LT(device.GetPosition(), 500);
    highest = 0;
    ASSERT_TRUE(test::RunMainLoop(5000, [&] {
        highest = std::max(highest, device.GetPosition());
        return notices >= 3;
    }));
    EXPECT_GE(highest, 600);  // heard to (nearly) the end before the notice
    device.SetEndPos(300);    // at the end with an end set: no rewind, plays to 300 from 800
    device.SetNotify(false);
    device.Play();
    EXPECT_FALSE(device.UseNotify);
}

// Such a part is empty: it ends at once, where it starts, and the device
// goes on as before.
TEST_F(MCITest, APartEndingBeforeItStartsIsEmpty) {
    device.SetFileName(test::WriteTone(folder, "tone.wav", 800));
    device.Open();
    device.SetStartPos(500);
    device.SetEndPos(200);
    device.Play();
    EXPECT_FALSE(device.UseFrom);
    ASSERT_TRUE(WaitForNotice(1, 300));
    EXPECT_EQ(device.GetPosition(), 500);
    EXPECT_EQ(device.LastError, 0);
    device.Play();  // from where it stands to the end
    ASSERT_TRUE(WaitForNotice(2));
    EXPECT_EQ(device.GetPosition(), 800);
}

// Without a recording the sound is the opened file's: saving keeps it, or
// copies it under another name.
TEST_F(MCITest, SaveWithoutARecordingKeepsTheOpenedFile) {
    const std::string tone = test::WriteTone(folder, "tone.wav", 300);
    const std::string before = test::ReadFile(tone);
    device.SetFileName(tone);
    device.Open();
    device.Save();
    EXPECT_EQ(test::ReadFile(tone), before);
    device.SetFileName(folder.File("copy.wav"));
    device.Save();
    EXPECT_EQ(test::ReadFile(folder.File("copy.wav")), before);
}

TEST_F(MCITest, ClosedDeviceAndErrors) {
    TMCISystem closed;
    EXPECT_NO_THROW(closed.Close());
    try {
        closed.Play();
        ADD_FAILURE();
    } catch (const EMCIDeviceError& error) {
        EXPECT_STREQ(error.what(), "MCI device not open.");
    }
    EXPECT_THROW(closed.Stop(), EMCIDeviceError);
    EXPECT_THROW(closed.GetLength(), EMCIDeviceError);
    EXPECT_EQ(closed.GetPosition(), 0);

    device.SetFileName(folder.File("missing.wav"));
    EXPECT_THROW(device.Open(), EMCIDeviceError);
    EXPECT_FALSE(device.Opened);

    device.SetFileName(test::WriteTone(folder, "t.wav", 100));
    device.Open();
    device.SetFileName("");
    EXPECT_NO_THROW(device.Save());  // nothing to save to
}

// A closed file's pipeline takes the next file: each is played whole, a file
// that cannot be decoded is refused, and the device goes on after it.
TEST_F(MCITest, OneFileAfterAnotherThroughOneDevice) {
    const std::string shortTone = test::WriteTone(folder, "short.wav", 300);
    const std::string longTone = test::WriteTone(folder, "long.wav", 700);
    const std::string broken = folder.Write("broken.mp3", "not a sound at all");
    for (const std::string& file : {shortTone, longTone, broken, shortTone}) {
        SCOPED_TRACE(file);
        device.Close();
        device.SetFileName(file);
        if (file == broken) {
            EXPECT_THROW(device.Open(), EMCIDeviceError);
            continue;
        }
        device.Open();
        const int64_t length = file == longTone ? 700 : 300;
        EXPECT_EQ(device.GetLength(), length);
        const int before = notices;
        device.Play();
        int64_t highest = 0;
        ASSERT_TRUE(test::RunMainLoop(5000, [&] {
            highest = std::max(highest, device.GetPosition());
            return notices > before;
        }));
        EXPECT_GE(highest, length / 2);  // it played, it did not just end
        EXPECT_EQ(device.GetPosition(), length);
        EXPECT_EQ(device.LastError, 0);
    }
}

TEST_F(MCITest, NoSoundDeviceIsAClearError) {
    test::ScopedEnv none("QUORVANE_AUDIO_SINK", "no_such_sink_element");
    device.SetFileName(test::WriteTone(folder, "t.wav", 100));
    try {
        device.Open();
        ADD_FAILURE();
    } catch (const EMCIDeviceError& error) {
        EXPECT_GT(std::string(error.what()).size(), 5u);
    }
    EXPECT_FALSE(device.Opened);
}

TEST_F(MCITest, RecordsFromAFileSourceIntoThePreparedFormat) {
    std::string voice = test::Speak(folder, "voice.wav", "Hello, this is a recording test.");
    ASSERT_FALSE(voice.empty()) << "espeak-ng is needed";
    test::ScopedEnv source("QUORVANE_AUDIO_SOURCE", "filesrc location=" + voice + " ! wavparse");
    {
        TWavFileReceive prepared;
        prepared.Open(folder.File("rec.wav"), 16000, 1, 2);
    }
    device.SetFileName(folder.File("rec.wav"));
    device.Open();
    device.StartRecording();
    EXPECT_TRUE(device.Recording);
    std::vector<int16_t> original = test::ReadMono(voice);
    const int64_t voiceMs = static_cast<int64_t>(original.size()) * 1000 / 22050;
    ASSERT_TRUE(test::RunMainLoop(10000, [&] { return device.GetPosition() >= voiceMs - 20; }));
    device.Stop();
    device.Save();
    TWavFileSource saved;
    saved.Open(folder.File("rec.wav"));
    EXPECT_EQ(saved.SampleRate, 16000);
    std::vector<int16_t> recorded = test::ReadMono(folder.File("rec.wav"));
    EXPECT_NEAR(static_cast<double>(recorded.size()) / 16000, static_cast<double>(original.size()) / 22050,
                0.05);
    EXPECT_NEAR(test::Rms(recorded), test::Rms(original), 0.15 * test::Rms(original));
}

// A source that takes its time for its first sound (a live one with whole
// seconds a buffer): the start does not wait for it.
TEST_F(MCITest, RecordingStartsWithoutWaitingForTheFirstSound) {
    test::ScopedEnv source("QUORVANE_AUDIO_SOURCE",
                           "audiotestsrc is-live=true samplesperbuffer=44100 ! audio/x-raw,rate=44100");
    {
        TWavFileReceive prepared;
        prepared.Open(folder.File("rec.wav"), 22050, 1, 2);
    }
    device.SetFileName(folder.File("rec.wav"));
    device.Open();
    device.StartRecording();
    EXPECT_TRUE(device.Recording);
    EXPECT_EQ(device.RecordedMs(), -1);  // nothing heard yet
    ASSERT_TRUE(test::RunMainLoop(5000, [&] { return device.RecordedMs() >= 0; }));
    EXPECT_GE(device.RecordedMs(), 900);  // the first buffer's second
    device.Stop();
    EXPECT_EQ(device.RecordedMs(), -1);
}

TEST_F(MCITest, RecordingStopsAtTheEndPosition) {
    std::string voice =
        test::Speak(folder, "voice.wav", "A longer sentence for the recording limit to cut short.");
    ASSERT_FALSE(voice.empty());
    test::ScopedEnv source("QUORVANE_AUDIO_SOURCE", "filesrc location=" + voice + " ! wavparse");
    {
        TWavFileReceive prepared;
        prepared.Open(folder.File("rec.wav"), 22050, 1, 2);
    }
    device.SetFileName(folder.File("rec.wav"));
    device.Open();
    device.SetEndPos(700);
    device.StartRecording();
    test::RunMainLoop(1500, [] { return false; });
    device.Stop();
    device.Save();
    EXPECT_EQ(test::ReadMono(folder.File("rec.wav")).size(), 22050u * 700 / 1000);
}

// Run by tests/workbench/pulse-record-test with a private PulseAudio daemon.
TEST(MCIPulseTest, RecordsWhatPlaysIntoANullSink) {
    const char* sinkName = std::getenv("QRV_PULSE_SINK");
    if (!sinkName) GTEST_SKIP() << "runs under pulse-record-test";
    test::TempFolder folder;
    std::string voice = test::Speak(folder, "voice.wav", "Listen to the sound of my voice.");
    ASSERT_FALSE(voice.empty());
    test::ScopedEnv source("QUORVANE_AUDIO_SOURCE", std::string("pulsesrc device=") + sinkName + ".monitor");
    {
        TWavFileReceive prepared;
        prepared.Open(folder.File("rec.wav"), 22050, 1, 2);
    }
    TMCISystem device;
    device.SetFileName(folder.File("rec.wav"));
    device.Open();
    device.StartRecording();
    // The start does not wait for the monitor's first sound; the voice does.
    ASSERT_TRUE(test::RunMainLoop(10000, [&] { return device.RecordedMs() >= 0; }));
    std::atomic<bool> finished{false};
    bool played = false;
    std::thread player([&] {
        std::string command = "paplay --device=" + std::string(sinkName) + " '" + voice + "'";
        played = std::system(command.c_str()) == 0;
        finished = true;
    });
    test::RunMainLoop(20000, [&] { return finished.load(); });
    player.join();
    test::RunMainLoop(400, [] { return false; });
    device.Stop();
    device.Save();
    ASSERT_TRUE(played);
    std::vector<int16_t> original = test::ReadMono(voice);
    std::vector<int16_t> recorded = test::ReadMono(folder.File("rec.wav"));
    EXPECT_GE(recorded.size(), original.size() * 9 / 10);
    // The voice is in the recording: its loud part has the original's level.
    std::vector<int16_t> loudest;
    double best = 0;
    for (size_t at = 0; at + 11025 <= recorded.size(); at += 2205) {
        std::vector<int16_t> part(recorded.begin() + static_cast<long>(at),
                                  recorded.begin() + static_cast<long>(at + 11025));
        best = std::max(best, test::Rms(part));
    }
    EXPECT_GT(best, 0.4 * test::Rms(original));
}

}  // namespace
}  // namespace qrv
