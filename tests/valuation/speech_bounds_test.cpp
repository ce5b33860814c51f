// Where the scorer finds the speech in a recording: a word with what real
// recordings have after it.
#include "tools/tts.h"
#include "valuation/acoustics.h"

#include <gtest/gtest.h>

#include <random>

namespace qrv::valuation {
namespace {

struct Tail {
    const char* name;
    double silenceS;   // after the word
    double hissRms;    // all through the recording, in 16-bit units
    double clickAtS;   // after the word's end, 0 for none
    double breathAtS;  // a breath of 0.3 s after the word's end, 0 for none
};

std::vector<double> WithTail(const std::vector<short>& word, int rate, const Tail& tail) {
    std::vector<double> x(word.begin(), word.end());
    const size_t end = x.size();
    x.resize(end + static_cast<size_t>(tail.silenceS * rate), 0.0);
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0, 1);
    for (double& v : x) v += tail.hissRms * noise(random);
    if (tail.clickAtS > 0) {
        // A switch's click: a few samples at full scale, ringing briefly.
        const size_t at = end + static_cast<size_t>(tail.clickAtS * rate);
        for (size_t i = 0; i < 40 && at + i < x.size(); ++i)
            x[at + i] += 30000 * std::exp(-0.15 * i) * (i % 2 ? -1 : 1);
    }
    if (tail.breathAtS > 0) {
        const size_t at = end + static_cast<size_t>(tail.breathAtS * rate);
        for (size_t i = 0; i < static_cast<size_t>(0.3 * rate) && at + i < x.size(); ++i)
            x[at + i] += 400 * std::sin(3.14159 * i / (0.3 * rate)) * noise(random);
    }
    return x;
}

TEST(SpeechBoundsTest, EndOfTheWordWhateverFollows) {
    Settings settings;
    for (const char* text : {"seat", "ship", "bed"}) {
        Speech word = SpeakWithMarks("en+f3", text);
        const Analysis clean = Analyse(WithTail(word.samples, word.sampleRate, {"none", 0, 0, 0, 0}).data(),
                                       static_cast<int>(word.samples.size()), word.sampleRate, settings);
        const SpeechBounds expected = FindSpeech(clean, settings);
        ASSERT_TRUE(expected.Found()) << text;
        const double wordMs = word.samples.size() * 1000.0 / word.sampleRate;
        // The voice ends inside the word, and what is kept after it is
        // within the word too.
        EXPECT_LE(expected.voicedTo, expected.to) << text;
        EXPECT_LE(expected.to * clean.hopMs, wordMs) << text;
        const Tail tails[] = {
            {"2 s of silence", 2, 0, 0, 0},
            {"1.3 s of hiss at -50 dBFS", 1.3, 100, 0, 0},
            {"a click 0.5 s after", 1.3, 3, 0.5, 0},
            {"a click at the end of the recording", 1.3, 3, 1.25, 0},
            {"a breath 0.4 s after", 1.5, 3, 0, 0.4},
        };
        for (const Tail& tail : tails) {
            std::vector<double> x = WithTail(word.samples, word.sampleRate, tail);
            const Analysis a = Analyse(x.data(), static_cast<int>(x.size()), word.sampleRate, settings);
            const SpeechBounds found = FindSpeech(a, settings);
            EXPECT_NEAR(found.to, expected.to, 3) << text << ", " << tail.name;
            EXPECT_NEAR(found.voicedTo, expected.voicedTo, 2) << text << ", " << tail.name;
            EXPECT_NEAR(found.from, expected.from, 3) << text << ", " << tail.name;
        }
    }
}

TEST(SpeechBoundsTest, NothingInSilenceNoiseOrAClickAlone) {
    Settings settings;
    std::vector<double> silence(22050, 0.0), hiss(22050), click(22050, 0.0);
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0, 300);
    for (double& v : hiss) v = noise(random);
    for (size_t i = 0; i < 40; ++i) click[11025 + i] = 30000 * std::exp(-0.15 * i);
    for (auto* x : {&silence, &hiss, &click}) {
        const Analysis a = Analyse(x->data(), static_cast<int>(x->size()), 22050, settings);
        EXPECT_FALSE(FindSpeech(a, settings).Found());
    }
}

}  // namespace
}  // namespace qrv::valuation
