// The acoustic model's phones of a word in a recording: found where
// espeak-ng put them, and no model where none is installed.
#include "valuation/phone_align.h"
#include "tools/tts.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qrv::valuation {
namespace {

TEST(PhoneAligner, NoModelWhereNoneIsInstalled) {
    std::string why;
    EXPECT_EQ(PhoneAligner::Open("/nonexistent/model", why), nullptr);
    EXPECT_NE(why.find("/nonexistent/model"), std::string::npos) << why;
    EXPECT_EQ(PhoneAligner::Open("", why), nullptr);
}

TEST(PhoneAligner, TheVowelWhereTheVoicePutIt) {
    std::string why;
    auto aligner = PhoneAligner::Open(PhoneAligner::InstalledModel(), why);
    if (!aligner) GTEST_SKIP() << why << " (pocketsphinx-en-us, scripts/install-deps)";
    EXPECT_EQ(aligner->Pronounce("Sheep"), (std::vector<std::string>{"SH", "IY", "P"}));
    EXPECT_TRUE(aligner->Pronounce("qwzx").empty());
    Speech s = SpeakWithMarks("en", "sheep");  // "s<start>\|<end>\iː"
    const std::vector<double> samples(s.samples.begin(), s.samples.end());
    const std::vector<int16_t> at16k =
        ToDecoderRate(samples.data(), static_cast<long>(samples.size()), s.sampleRate);
    EXPECT_NEAR(static_cast<double>(at16k.size()), samples.size() * 16000.0 / s.sampleRate, 2);
    const auto spans = aligner->Align(at16k, aligner->Pronounce("sheep"), PhoneAligner::Pauses::Yes);
    ASSERT_EQ(spans.size(), 3u);
    const double start = std::atof(s.segments.c_str() + 1);
    const double end = std::atof(s.segments.c_str() + s.segments.find("\\|") + 2);
    EXPECT_NEAR(spans[1].from * 10, start, 70);
    EXPECT_NEAR(spans[1].to * 10, end, 70);  // espeak-ng marks the way into the p too
    // The right vowel fits as well as any phone; another one does not.
    EXPECT_GT(VowelGoodness(*aligner, at16k, aligner->Pronounce("sheep"), 1).perFrame, -5);
    Speech shop = SpeakWithMarks("en", "shop");
    const std::vector<double> other(shop.samples.begin(), shop.samples.end());
    const Goodness wrong =
        VowelGoodness(*aligner, ToDecoderRate(other.data(), static_cast<long>(other.size()), shop.sampleRate),
                      aligner->Pronounce("sheep"), 1);
    ASSERT_TRUE(wrong.found);
    EXPECT_LT(wrong.perFrame, -20);
    EXPECT_NE(wrong.best, "IY");
}

}  // namespace
}  // namespace qrv::valuation
