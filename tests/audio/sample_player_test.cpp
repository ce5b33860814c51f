// Live playback through fakesink in real time.
#include "audio/sample_player.h"
#include "platform/gst_audio.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace qrv {
namespace {

TEST(SndBufferTest, TakesRunsOf16384Frames) {
    TSF6DecodingProgress progress{};
    TSndBuffer buffer(1, &progress);
    std::vector<int16_t> block(20000);
    for (int i = 0; i < 20000; ++i) block[static_cast<size_t>(i)] = static_cast<int16_t>(i % 30000 + 1);
    buffer.Append(0, block.data(), 12000);
    buffer.Append(0, block.data() + 12000, 8000);
    std::vector<int16_t> out(kPlayFrames);
    ASSERT_TRUE(buffer.Take(out.data()));
    EXPECT_EQ(out[16383], block[16383]);
    EXPECT_EQ(buffer.MinQueued(), 3616);
    ASSERT_TRUE(buffer.Take(out.data()));
    EXPECT_EQ(out[3615], block[19999]);
    EXPECT_EQ(out[3616], 0);  // zeros after what was queued
    EXPECT_FALSE(buffer.Take(out.data()));
}

TEST(SndBufferTest, InterleavesChannels) {
    TSF6DecodingProgress progress{};
    TSndBuffer buffer(2, &progress);
    const int16_t left[] = {1, 2, 3}, right[] = {-1, -2};
    buffer.Append(0, left, 3);
    buffer.Append(1, right, 2);
    EXPECT_EQ(buffer.MinQueued(), 2);
    std::vector<int16_t> out(2 * kPlayFrames);
    ASSERT_TRUE(buffer.Take(out.data()));
    EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 5), (std::vector<int16_t>{1, -1, 2, -2, 0}));
    EXPECT_EQ(buffer.MinQueued(), 0);
    EXPECT_EQ(TSndBuffer(0, &progress).MinQueued(), std::numeric_limits<int64_t>::max());
}

class PlayerTest : public ::testing::Test {
protected:
    test::ScopedEnv sink{"QUORVANE_AUDIO_SINK", "fakesink sync=true"};
    TSF6DecodingProgress record{};

    void Feed(TSamplePlayer& player, int channels, int frames) {
        std::vector<int16_t> block(1000, 100);
        for (int at = 0; at < frames; at += 1000)
            for (int c = 0; c < channels; ++c)
                player.WriteBlock(c, block.data(), std::min(1000, frames - at));
    }
};

TEST_F(PlayerTest, ShortStreamPlaysWhenTheProducerIsDone) {
    {
        TSamplePlayer player(22050, nullptr, &record, 2, 1);
        EXPECT_EQ(record.SampleRate, 22050);
        EXPECT_EQ(record.State, 1);
        int32_t count = -1;
        EXPECT_EQ(player.CurrentFrame(count), nullptr);
        EXPECT_EQ(count, 0);
        Feed(player, 1, 44100);  // two seconds: never three seconds queued
        EXPECT_EQ(record.State, 1);
    }
    EXPECT_EQ(record.PlayedSamples, 3 * kPlayFrames);  // 44,100 frames in three runs
}

TEST_F(PlayerTest, LongStreamStartsAfterThreeSecondsAndPlaysToTheEnd) {
    int progressCalls = 0;
    {
        TSamplePlayer player(
            22050, [&](TSF6DecodingProgress&) { ++progressCalls; }, &record, 2, 1);
        Feed(player, 1, 22050 * 3 + 1000);
        EXPECT_EQ(record.State, 0);
        Feed(player, 1, 22050 * 2);
    }
    EXPECT_EQ(record.PlayedSamples, 7 * kPlayFrames);  // 111,250 frames
    EXPECT_GT(progressCalls, 0);
}

TEST_F(PlayerTest, StopEndsAtOnce) {
    {
        TSamplePlayer player(22050, nullptr, &record, 2, 2);
        Feed(player, 2, 22050 * 20);
        EXPECT_EQ(record.Channels, 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        int32_t count = 0;
        EXPECT_NE(player.CurrentFrame(count), nullptr);
        EXPECT_GT(count, 0);
        record.State = SF6_STATE_STOP;
    }
    EXPECT_LT(record.PlayedSamples, 22050 * 2 * 2);
}

TEST(PlayerDeviceTest, MissingSinkIsAnError) {
    test::ScopedEnv sink("QUORVANE_AUDIO_SINK", "no_such_sink_element");
    TSF6DecodingProgress record{};
    EXPECT_THROW(TSamplePlayer(22050, nullptr, &record, 2, 1), EAudioDeviceError);
}

// Run by tests/with-pulse: the player plays into a private null sink and
// the sink's monitor is recorded, so what is measured is what a listener
// hears. The tone is 440 Hz; a 10 ms window above a fifth of its level
// counts as heard.
class PulsePlayTest : public ::testing::Test {
protected:
    static constexpr int kRate = 22050;
    void SetUp() override {
        const char* name = std::getenv("QRV_PULSE_SINK");
        if (!name) GTEST_SKIP() << "runs under tests/with-pulse";
        sink_ =
            std::make_unique<test::ScopedEnv>("QUORVANE_AUDIO_SINK", std::string("pulsesink device=") + name);
        source_ = std::make_unique<test::ScopedEnv>("QUORVANE_AUDIO_SOURCE",
                                                    std::string("pulsesrc device=") + name + ".monitor");
    }
    static std::vector<int16_t> Tone(int frames) {
        std::vector<int16_t> tone(static_cast<size_t>(frames));
        for (int i = 0; i < frames; ++i)
            tone[static_cast<size_t>(i)] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * i / kRate));
        return tone;
    }
    // Plays the samples while recording the monitor; during controls the
    // player's state (it runs on a thread of its own while the sound plays).
    // firstAfterMs holds the first frames back, as a slow decoder does.
    std::vector<int16_t> PlayAndRecord(const std::vector<int16_t>& samples,
                                       std::function<void(TSF6DecodingProgress&)> during = nullptr,
                                       int firstAfterMs = 0) {
        SourceRecording recording(kRate, 1);
        recording.Start(-1);
        // The start does not wait for the monitor's first sound.
        for (int waited = 0; !recording.Heard() && waited < 10000; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        TSF6DecodingProgress record{};
        {
            TSamplePlayer player(kRate, nullptr, &record, 2, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(firstAfterMs));
            for (size_t at = 0; at < samples.size(); at += 1000)
                player.WriteBlock(0, samples.data() + at,
                                  static_cast<int>(std::min<size_t>(1000, samples.size() - at)));
            std::thread control;
            if (during) control = std::thread([&] { during(record); });
            player.Finish();
            if (control.joinable()) control.join();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        recording.Stop();
        return recording.Samples();
    }
    struct Heard {
        double seconds = 0;  // windows with the tone
        double span = 0;     // from the first such window to the end of the last
    };
    static Heard Measure(const std::vector<int16_t>& recorded) {
        const size_t window = kRate / 100;
        Heard heard;
        long first = -1, last = -1;
        for (size_t at = 0; at + window <= recorded.size(); at += window) {
            double sum = 0;
            for (size_t i = at; i < at + window; ++i) sum += double(recorded[i]) * recorded[i];
            if (std::sqrt(sum / window) < 8000 / std::sqrt(2.0) / 5) continue;
            heard.seconds += 0.01;
            long index = static_cast<long>(at / window);
            if (first < 0) first = index;
            last = index;
        }
        if (first >= 0) heard.span = (last - first + 1) * 0.01;
        return heard;
    }

private:
    std::unique_ptr<test::ScopedEnv> sink_, source_;
};

// Ending on a whole run of frames: nothing of the last run may be cut, also
// when the first frames come well after the device was opened.
TEST_F(PulsePlayTest, TheWholeSoundReachesTheSink) {
    for (int firstAfterMs : {0, 400}) {
        Heard heard = Measure(PlayAndRecord(Tone(2 * kPlayFrames), nullptr, firstAfterMs));
        EXPECT_NEAR(heard.seconds, 2.0 * kPlayFrames / kRate, 0.03)
            << "first frames after " << firstAfterMs << " ms";
    }
}

// A pause of a second in the middle holds the sound: all of it is heard,
// a second later.
TEST_F(PulsePlayTest, PauseAndResumeLoseNoSound) {
    const int frames = 4 * kRate;
    Heard heard = Measure(PlayAndRecord(Tone(frames), [](TSF6DecodingProgress& record) {
        auto state = [&](uint8_t value) { std::atomic_ref<uint8_t>(record.State).store(value); };
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        state(4);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        state(0);
    }));
    EXPECT_NEAR(heard.seconds, 4.0, 0.05);
    EXPECT_NEAR(heard.span, 5.0, 0.15);
}

}  // namespace
}  // namespace qrv
