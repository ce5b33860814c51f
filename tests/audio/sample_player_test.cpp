// Live playback through fakesink in real time.
#include "audio/sample_player.h"
#include "platform/gst_audio.h"

#include "test_support.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qrv
