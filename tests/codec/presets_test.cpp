// The --bitrate presets through the exported interface: each codes speech
// at its rate and decodes with the one decoder.
#include <sf6/sf6.h>

#include "../sound_support.h"
#include "codec/sf6_file.h"
#include "codec/sf6_presets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>

namespace {

using qrv::test::TempFolder;

// The passage of bench/sf6_rate_quality, whose voices set the presets' rates.
constexpr const char* kText =
    "Please call Stella. Ask her to bring these things with her from the store: six spoons of fresh "
    "snow peas, five thick slabs of blue cheese, and maybe a snack for her brother Bob. We also need "
    "a small plastic snake and a big toy frog for the kids. She can scoop these things into three red "
    "bags, and we will go meet her Wednesday at the train station.";

// Gives the path of the spoken WAV file, or an empty string when the command fails. The text
// stands in single quotes for the shell, so it must not contain an apostrophe.
std::string Voice(const TempFolder& folder, const std::string& voice) {
    std::string path = folder.File(voice + ".wav");
    std::string command = "espeak-ng -v " + voice + " -w '" + path + "' '" + kText + "' 2>/dev/null";
    return std::system(command.c_str()) == 0 ? path : std::string();
}

// A preset's rate holds over voices of men and women together; one voice
// alone may lie further off (a high voice has more harmonics apart).
TEST(PresetsTest, EachPresetCodesAtItsRateAndDecodes) {
    TempFolder folder;
    std::vector<std::string> voices;
    for (const char* name : {"en-gb", "en-gb-scotland", "en+f3", "en-us+f2"}) {
        voices.push_back(Voice(folder, name));
        ASSERT_FALSE(voices.back().empty()) << "espeak-ng is needed";
    }
    for (double kbps : qrv::PresetBitrates()) {
        SCOPED_TRACE("preset " + std::to_string(kbps));
        TSF6Params params{};
        ASSERT_EQ(SF6ParamsForBitrate(kbps, &params), SF6_DONE);
        // Summed over all voices before dividing, so a longer recording weighs more than a short
        // one.
        double bits = 0, seconds = 0;
        for (const std::string& wav : voices) {
            std::vector<int16_t> original = qrv::test::ReadMono(wav);
            std::string sf6 = folder.File("x.sf6"), back = folder.File("x.wav");
            ASSERT_EQ(WavToSF6(&params, wav.c_str(), sf6.c_str(), nullptr, 0), SF6_DONE);
            // The size of the whole file counts, header included.
            bits += std::filesystem::file_size(sf6) * 8.0;
            seconds += original.size() / 22050.0;
            // Starts at zero, so the LevelBits compared below must have been filled in by the
            // decoding call and not carried over from params.
            TSF6Params read{};
            ASSERT_EQ(SF6toWav(&read, sf6.c_str(), back.c_str(), nullptr, 0), SF6_DONE);
            EXPECT_EQ(read.LevelBits, params.LevelBits);
            std::vector<int16_t> decoded = qrv::test::ReadMono(back);
            // The decoded length may differ from the original by up to one frame.
            EXPECT_NEAR(static_cast<double>(decoded.size()), static_cast<double>(original.size()), params.FrameLength);
            // Only guards against silence or a badly lowered level; it says nothing about
            // likeness.
            EXPECT_GT(qrv::test::Rms(decoded), qrv::test::Rms(original) * 0.5);
        }
        // Ten percent either way: a rate of 16 passes from 14.4 to 17.6.
        EXPECT_NEAR(bits / seconds / 1000, kbps, kbps * 0.10);
    }
}

TEST(PresetsTest, TheNearestPresetIsChosenAndBadRatesAreRefused) {
    const std::vector<double> rates = qrv::PresetBitrates();
    ASSERT_FALSE(rates.empty());
    TSF6Params params{};
    // Compares whole structs byte by byte, so a field added later is covered without a change
    // here.
    auto same = [](const TSF6Params& a, const TSF6Params& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    // Rates far outside the list settle on its first or last entry, which relies on the list being
    // in ascending order.
    ASSERT_EQ(SF6ParamsForBitrate(rates.front() / 10, &params), SF6_DONE);
    EXPECT_TRUE(same(params, qrv::ParamsForBitrate(rates.front())));
    ASSERT_EQ(SF6ParamsForBitrate(rates.back() * 10, &params), SF6_DONE);
    EXPECT_TRUE(same(params, qrv::ParamsForBitrate(rates.back())));
    // One percent above a rate and one percent below the next must each fall to the nearer one:
    // between 16 and 24 that would be 16.16 and 23.76. Neighbours must lie further apart than
    // these margins.
    for (size_t i = 0; i + 1 < rates.size(); ++i) {
        ASSERT_EQ(SF6ParamsForBitrate(rates[i] * 1.01, &params), SF6_DONE);
        EXPECT_TRUE(same(params, qrv::ParamsForBitrate(rates[i])));
        ASSERT_EQ(SF6ParamsForBitrate(rates[i + 1] * 0.99, &params), SF6_DONE);
        EXPECT_TRUE(same(params, qrv::ParamsForBitrate(rates[i + 1])));
    }
    EXPECT_TRUE(same(qrv::DefaultParams(), qrv::ParamsForBitrate(qrv::DefaultBitrate())));
    // NaN is listed because every ordered comparison with it is false, so a check such as rate <=
    // 0 does not catch it.
    for (double bad : {0.0, -16.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        EXPECT_EQ(SF6ParamsForBitrate(bad, &params), SF6_BAD_PARAMS) << bad;
    // A missing output struct is refused with the same code as a bad rate.
    EXPECT_EQ(SF6ParamsForBitrate(16, nullptr), SF6_BAD_PARAMS);
}

}  // namespace
