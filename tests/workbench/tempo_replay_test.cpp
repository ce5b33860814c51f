// Slow replay with the pitch kept: heard through a private PulseAudio null
// sink (tempo-replay-test starts it), recorded from its monitor.
#include "platform/gst_audio.h"
#include "workbench/mci_system.h"

#include "sound_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace qrv {
namespace {

constexpr int kRate = 22050;
constexpr double kModelF0 = 150.0;

// A voiced model of 1.5 s: a low-passed sawtooth at a known fundamental.
std::string WriteVoicedModel(const test::TempFolder& folder) {
    std::string path = folder.File("model.wav");
    std::string command = "sox -n -r 22050 -b 16 -c 1 '" + path +
                          "' synth 1.5 sawtooth 150 lowpass 1500 fade 0.005 1.5 0.005 gain -n -6 2>/dev/null";
    return std::system(command.c_str()) == 0 ? path : std::string();
}

// The span from the first to the last 10 ms frame louder than a fifth of
// the loudest frame, in ms; also where it starts (in samples).
double SoundingMs(const std::vector<int16_t>& samples, size_t& start, size_t& end) {
    const size_t frame = kRate / 100;
    std::vector<double> levels;
    for (size_t at = 0; at + frame <= samples.size(); at += frame)
        levels.push_back(test::Rms(
            {samples.begin() + static_cast<long>(at), samples.begin() + static_cast<long>(at + frame)}));
    if (levels.empty()) return 0;
    const double threshold = *std::max_element(levels.begin(), levels.end()) / 5;
    size_t first = levels.size(), last = 0;
    for (size_t i = 0; i < levels.size(); ++i)
        if (levels[i] > threshold) {
            first = std::min(first, i);
            last = i;
        }
    if (first > last) return 0;
    start = first * frame;
    end = (last + 1) * frame;
    return (last + 1 - first) * 10.0;
}

// Fundamental frequency by normalised autocorrelation: the shortest lag
// whose correlation comes within 10 % of the best between 60 and 400 Hz.
double FundamentalHz(const std::vector<int16_t>& samples, size_t from, size_t count) {
    const int minLag = kRate / 400, maxLag = kRate / 60;
    std::vector<double> r(static_cast<size_t>(maxLag) + 1, 0.0);
    for (int lag = minLag; lag <= maxLag; ++lag) {
        double sum = 0, e0 = 0, e1 = 0;
        for (size_t i = from; i < from + count; ++i) {
            double a = samples[i], b = samples[i + static_cast<size_t>(lag)];
            sum += a * b;
            e0 += a * a;
            e1 += b * b;
        }
        r[static_cast<size_t>(lag)] = e0 > 0 && e1 > 0 ? sum / std::sqrt(e0 * e1) : 0;
    }
    double best = *std::max_element(r.begin(), r.end());
    for (int lag = minLag + 1; lag < maxLag; ++lag) {
        double v = r[static_cast<size_t>(lag)];
        if (v >= 0.9 * best && v >= r[static_cast<size_t>(lag) - 1] && v >= r[static_cast<size_t>(lag) + 1]) {
            // Parabolic interpolation of the peak for a fraction of a lag.
            double a = r[static_cast<size_t>(lag) - 1], c = r[static_cast<size_t>(lag) + 1];
            double shift = (a - 2 * v + c) != 0 ? 0.5 * (a - c) / (a - 2 * v + c) : 0;
            return kRate / (lag + shift);
        }
    }
    return 0;
}

struct TempoCase {
    double speed;
    int fromMs, toMs;  // -1: not set
    double expectedMs;
};

TEST(TempoPulseTest, SlowReplayLastsLongerAndKeepsThePitch) {
    const char* sinkName = std::getenv("QRV_PULSE_SINK");
    if (!sinkName) GTEST_SKIP() << "runs under tempo-replay-test";
    test::TempFolder folder;
    std::string model = WriteVoicedModel(folder);
    ASSERT_FALSE(model.empty()) << "sox could not make the model";
    test::ScopedEnv sink("QUORVANE_AUDIO_SINK", std::string("pulsesink device=") + sinkName);
    test::ScopedEnv source("QUORVANE_AUDIO_SOURCE", std::string("pulsesrc device=") + sinkName + ".monitor");

    const TempoCase cases[] = {
        {0.5, -1, -1, 3000},
        {0.75, -1, -1, 2000},
        {1.0, -1, -1, 1500},
        {0.5, 300, 1200, 1800},  // a part, slowed
        {1.0, -1, -1, 1500},
    };
    // One device for every case, as the phonetic view keeps one: each opening
    // takes the pipeline the previous one left.
    TMCISystem device;
    device.SetDeviceType(MCIDeviceType::WaveAudio);
    bool ended = false;
    device.OnNotify = [&](TMCISystem&) { ended = true; };
    for (const TempoCase& c : cases) {
        SCOPED_TRACE("speed " + std::to_string(c.speed) + " part " + std::to_string(c.fromMs));
        SourceRecording monitor(kRate, 1);
        monitor.Start(-1);
        // The start does not wait for the monitor's first sound.
        ASSERT_TRUE(test::RunMainLoop(10000, [&] { return monitor.Heard(); }));
        test::RunMainLoop(300, [] { return false; });
        ended = false;
        device.SetFileName(model);
        device.Open();
        if (c.fromMs >= 0) device.SetStartPos(c.fromMs);
        if (c.toMs >= 0) device.SetEndPos(c.toMs);
        device.SetSpeed(c.speed);
        device.Play();
        EXPECT_EQ(device.Speed, 1.0);  // one play only
        ASSERT_TRUE(test::RunMainLoop(15000, [&] { return ended; }));
        test::RunMainLoop(500, [] { return false; });
        EXPECT_EQ(device.GetPosition(), c.toMs >= 0 ? c.toMs : 1500);  // the file's own time
        device.Close();
        monitor.Stop();

        std::vector<int16_t> heard = monitor.Samples();
        size_t start = 0, end = 0;
        double ms = SoundingMs(heard, start, end);
        EXPECT_NEAR(ms, c.expectedMs, c.expectedMs * 0.02);
        ASSERT_GT(end - start, static_cast<size_t>(kRate / 2));
        // The middle of what was heard, away from the edges.
        size_t count = kRate / 4;
        size_t from = (start + end) / 2 - count / 2;
        ASSERT_LT(from + count + kRate / 60, heard.size());
        double f0 = FundamentalHz(heard, from, count);
        EXPECT_NEAR(f0, kModelF0, kModelF0 * 0.03);
        std::printf("speed %.2f: heard %.0f ms (expected %.0f), F0 %.1f Hz\n", c.speed, ms, c.expectedMs, f0);
    }
}

TEST(TempoTest, ASpeedOutsideTheRangeIsRefusedAndForgotten) {
    test::TempFolder folder;
    test::ScopedEnv sink("QUORVANE_AUDIO_SINK", "fakesink sync=true");
    TMCISystem device;
    device.SetDeviceType(MCIDeviceType::WaveAudio);
    device.SetFileName(test::WriteTone(folder, "tone.wav", 300));
    device.Open();
    for (double speed : {0.0, -1.0, 3.0, std::nan("")}) {
        device.SetSpeed(speed);
        EXPECT_THROW(device.Play(), EMCIDeviceError) << speed;
        EXPECT_EQ(device.Speed, 1.0);
    }
    bool ended = false;
    device.OnNotify = [&](TMCISystem&) { ended = true; };
    device.Play();  // the refused speed is not kept
    EXPECT_TRUE(test::RunMainLoop(5000, [&] { return ended; }));
    EXPECT_EQ(device.GetPosition(), 300);
}

TEST(TempoTest, ASlowedPartKeepsTheFilesOwnPositionsAndStops) {
    test::TempFolder folder;
    test::ScopedEnv sink("QUORVANE_AUDIO_SINK", "fakesink sync=true");
    TMCISystem device;
    device.SetDeviceType(MCIDeviceType::WaveAudio);
    device.SetFileName(test::WriteTone(folder, "tone.wav", 1000));
    device.Open();
    int ended = 0;
    device.OnNotify = [&](TMCISystem&) { ++ended; };
    device.SetStartPos(400);
    device.SetEndPos(600);
    device.SetSpeed(0.5);
    device.Play();
    int64_t lowest = 1000, highest = 0;
    ASSERT_TRUE(test::RunMainLoop(5000, [&] {
        lowest = std::min(lowest, device.GetPosition());
        highest = std::max(highest, device.GetPosition());
        return ended == 1;
    }));
    EXPECT_GE(lowest, 400);
    EXPECT_LE(highest, 600);
    EXPECT_EQ(device.GetPosition(), 600);
    // Stopped halfway, it stands inside the part; the next play is at speed 1.
    device.SetStartPos(0);
    device.SetSpeed(0.5);
    device.Play();
    test::RunMainLoop(600, [] { return false; });
    device.Stop();
    EXPECT_GT(device.GetPosition(), 100);
    EXPECT_LT(device.GetPosition(), 500);
    EXPECT_FALSE(device.Playing);
    device.Play();  // on from there
    ASSERT_TRUE(test::RunMainLoop(5000, [&] { return ended == 2; }));
    EXPECT_EQ(device.GetPosition(), 1000);
}

}  // namespace
}  // namespace qrv
