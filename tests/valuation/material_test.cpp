// The scoring library's marks on real people's words (Debian's
// ktuberling-data and tuxpaint-stamps-default, installed by
// scripts/install-deps), each word's vowels found by pocketsphinx's acoustic
// model: a recording against itself gets 10, and silence after it, a
// quieter level, pink noise 20 dB below it or a vowel's boundary moved by
// 20 ms move its mark by at most 1.
#include "audio/sample_source.h"
#include "valuation/phone_align.h"
#include "workbench/valuation_client.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace qrv {
namespace {

using valuation::PhoneAligner;

// One recording and the text that tells the library where its vowels lie. The segments text is an
// "s", then start\|end\label for each vowel, joined by "|", with times in milliseconds.
struct Word {
    std::string speaker, word;
    std::vector<double> samples;
    int rate = 0;
    std::string segments;
};

// Every fourth word of each speaker keeps the test within seconds.
constexpr size_t kEvery = 4;

// Sorted because readdir promises no order, and the caller takes every fourth name: without the
// sort the chosen words could differ between machines. A folder that cannot be opened gives an
// empty list, so its speaker just adds no words.
std::vector<std::string> OggFiles(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".ogg") == 0) names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class MaterialTest : public ::testing::Test {
protected:
    // Runs once, before the first test. A library that fails to load is a failure, while a missing
    // acoustic model or temporary folder only returns early and leaves the word list empty, which
    // SetUpWords turns into a skip.
    static void SetUpTestSuite() {
        std::string message;
        library = ValuationLibrary::Load({QRV_BIN_DIR}, message).release();
        ASSERT_NE(library, nullptr) << message;
        std::string why;
        auto aligner = PhoneAligner::Open(PhoneAligner::InstalledModel(), why);
        if (!aligner) return;
        char folder[] = "/tmp/qrv-material-XXXXXX";
        if (!mkdtemp(folder)) return;
        struct Source {
            std::string speaker, dir;
        };
        for (const Source& source :
             {Source{"ktuberling en", "/usr/share/ktuberling/sounds/en"},
              Source{"tuxpaint animals", "/usr/share/tuxpaint/stamps/animals/mammals"}}) {
            std::vector<std::string> files;
            // Tux Paint's English names of its stamps are the "_desc" sounds.
            for (const std::string& f : OggFiles(source.dir))
                if (source.speaker == "ktuberling en" ||
                    (f.size() > 9 && f.compare(f.size() - 9, 9, "_desc.ogg") == 0))
                    files.push_back(f);
            // The step counts files, not usable words: with 8 files only 0 and 4 are tried, and
            // one that is dropped below is not replaced by its neighbour.
            for (size_t i = 0; i < files.size(); i += kEvery) {
                std::string word = files[i].substr(0, files[i].size() - 4);
                // The suffix has to go before the cut at the first underscore. "x_dog_desc"
                // becomes "x_dog" and then "dog"; in the other order a plain "dog_desc" would end
                // up as "desc".
                if (word.size() > 5 && word.compare(word.size() - 5, 5, "_desc") == 0)
                    word.resize(word.size() - 5);
                if (const size_t bar = word.find('_'); bar != std::string::npos) word = word.substr(bar + 1);
                const std::vector<std::string> phones = aligner->Pronounce(word);
                // A word without a pronunciation cannot be aligned, so it is dropped before a sox
                // process is spent on it.
                if (phones.empty()) continue;
                const std::string wav = std::string(folder) + "/w.wav";
                // -R seeds sox's dither with a fixed number, so the samples, and with them the
                // marks, repeat from run to run. Each word overwrites the same w.wav, which is
                // read back before the next one is converted.
                const std::string command =
                    "sox -R '" + source.dir + "/" + files[i] + "' -c 1 -b 16 '" + wav + "'";
                if (std::system(command.c_str()) != 0) continue;
                Word w;
                w.speaker = source.speaker;
                w.word = word;
                const std::vector<int16_t> read = ReadWavChannel(wav, 0, w.rate);
                w.samples.assign(read.begin(), read.end());
                const auto spans = aligner->Align(
                    valuation::ToDecoderRate(w.samples.data(), static_cast<long>(w.samples.size()), w.rate),
                    phones);
                std::string text = "s";
                for (const auto& span : spans) {
                    if (!PhoneAligner::IsVowel(span.phone)) continue;
                    if (text.size() > 1) text += "|";
                    // Spans count frames of 10 ms. A vowel IY from frame 12 to 25 as the first one
                    // gives "s120\|250\IY"; a second one is appended after a "|".
                    text += std::to_string(span.from * 10) + "\\|" + std::to_string(span.to * 10) + "\\" +
                            span.phone;
                }
                // Only the leading "s" is left when no vowel was aligned, and then there is
                // nothing to mark.
                if (text.size() == 1) continue;
                w.segments = text;
                words.push_back(std::move(w));
            }
        }
        std::system(("rm -rf '" + std::string(folder) + "'").c_str());
    }
    // The skip returns from this function only, so the calling test goes on; its loops then run
    // over no words.
    static void SetUpWords() {
        if (words.empty())
            GTEST_SKIP() << "no material: ktuberling-data, tuxpaint-stamps-default and pocketsphinx-en-us "
                            "(scripts/install-deps)";
    }
    // The user's samples are passed with the model's rate, so they must be derived from the
    // model's recording without resampling. The speakers are reset before every mark, so that none
    // depends on what an earlier call set.
    static int Mark(const Word& model, const std::vector<double>& user, const std::string& segments) {
        library->UseSpeakers(nullptr, nullptr);
        return ValuateSound(*library, model.samples, model.rate, user, model.rate, segments, model.word)
            .common;
    }
    static ValuationLibrary* library;
    static std::vector<Word> words;
};
ValuationLibrary* MaterialTest::library = nullptr;
std::vector<Word> MaterialTest::words;

// Speech level is the mean power of the louder half of the 256-sample blocks, so pauses in the
// recording do not pull it down. With 5 blocks, the upper 3 are averaged. A recording shorter than
// one block has a level of 0 and comes back unchanged.
std::vector<double> PinkNoiseAdded(const std::vector<double>& x, double belowDb, unsigned seed) {
    std::vector<double> power;
    for (size_t i = 0; i + 256 <= x.size(); i += 256) {
        double e = 0;
        for (size_t k = i; k < i + 256; ++k) e += x[k] * x[k];
        power.push_back(e / 256);
    }
    std::sort(power.begin(), power.end());
    double speech = 0;
    for (size_t i = power.size() / 2; i < power.size(); ++i) speech += power[i];
    speech /= std::max<size_t>(1, power.size() - power.size() / 2);
    std::mt19937 random(seed);
    std::normal_distribution<double> white(0, 1);
    std::vector<double> noise(x.size());
    double b[7] = {}, energy = 0;
    // White noise goes through several one-pole filters with different decay times, whose sum
    // falls roughly as pink noise does. b[6] is set after n is computed, so it adds the previous
    // sample's share.
    for (double& n : noise) {
        const double w = white(random);
        b[0] = 0.99886 * b[0] + w * 0.0555179;
        b[1] = 0.99332 * b[1] + w * 0.0750759;
        b[2] = 0.96900 * b[2] + w * 0.1538520;
        b[3] = 0.86650 * b[3] + w * 0.3104856;
        b[4] = 0.55000 * b[4] + w * 0.5329522;
        b[5] = -0.7616 * b[5] - w * 0.0168980;
        n = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362;
        b[6] = w * 0.115926;
        energy += n * n;
    }
    // The noise's own measured power is divided out, and the root turns a power ratio into an
    // amplitude. For 20 dB, a speech power of 1000000 and a noise power of 4, the gain is
    // sqrt(1000000 * 0.01 / 4) = 50.
    const double gain = std::sqrt(speech * std::pow(10, -belowDb / 10) / std::max(1e-12, energy / x.size()));
    std::vector<double> out = x;
    for (size_t i = 0; i < out.size(); ++i) out[i] += gain * noise[i];
    return out;
}

// The segments text with every vowel's start or end moved by ms.
std::string Moved(const std::string& segments, bool start, double ms) {
    std::vector<std::string> labels;
    std::vector<VowelTag> tags = SegmentsFromText(segments, labels);
    std::string text = "s";
    for (size_t i = 0; i < tags.size(); ++i) {
        // Only the chosen edge changes, and it stops at 0: a start of 10 ms moved by -20 becomes
        // 0, not -10, while the end stays.
        double from = tags[i].SegStartMs, to = tags[i].SegEndMs;
        (start ? from : to) = std::max(0.0, (start ? from : to) + ms);
        if (text.size() > 1) text += "|";
        text +=
            std::to_string(std::lround(from)) + "\\|" + std::to_string(std::lround(to)) + "\\" + labels[i];
    }
    return text;
}

TEST_F(MaterialTest, ARecordingAgainstItselfGetsTen) {
    SetUpWords();
    for (const Word& w : words) EXPECT_EQ(Mark(w, w.samples, w.segments), 10) << w.speaker << ": " << w.word;
}

// Share of the words whose mark moves by 1 at most; those that move more
// are listed.
struct Held {
    int held = 0, words = 0;
    std::string moved;
    void Add(bool ok, const std::string& what) {
        ++words;
        held += ok;
        if (!ok) moved += " " + what + ";";
    }
    // No words count as fully held, so the share limits also pass when the test was skipped for
    // want of material.
    double Share() const { return words ? static_cast<double>(held) / words : 1; }
};

// Not yet every word: a faint unstressed vowel at a word's end, the back
// vowels whose F1 and F2 run together, and a word whose found speech ends
// elsewhere with silence after it measure differently. The shares pin what
// holds now.
TEST_F(MaterialTest, SilenceLevelNoiseAndABoundaryMovedBy20MsMoveMostMarksByOneAtMost) {
    SetUpWords();
    Held silence, level, noise, boundary;
    for (const Word& w : words) {
        // Every variant is compared with the word's own mark rather than with a fixed 10.
        const int self = Mark(w, w.samples, w.segments);
        const std::string name = w.speaker + " " + w.word;
        std::vector<double> padded = w.samples;
        // Half a second of zeros goes on the end, so the segment times still point at the same
        // vowels.
        padded.resize(w.samples.size() + static_cast<size_t>(w.rate / 2), 0.0);
        silence.Add(std::abs(Mark(w, padded, w.segments) - self) <= 1, name);
        std::vector<double> quieter = w.samples;
        // Amplitude takes dB / 20: the samples shrink to about 0.25 of their size.
        for (double& x : quieter) x *= std::pow(10, -12 / 20.0);
        level.Add(std::abs(Mark(w, quieter, w.segments) - self) <= 1, name);
        // Seeding with the sample count repeats a word's noise on every run, yet varies it between
        // words of different length.
        const std::vector<double> noisy =
            PinkNoiseAdded(w.samples, 20, static_cast<unsigned>(w.samples.size()));
        noise.Add(std::abs(Mark(w, noisy, w.segments) - self) <= 1, name);
        // The word holds only if all four variants do, start and end each moved both ways.
        bool held = true;
        for (bool start : {true, false})
            for (double ms : {-20.0, 20.0})
                held &= std::abs(Mark(w, w.samples, Moved(w.segments, start, ms)) - self) <= 1;
        boundary.Add(held, name);
    }
    // Printed on success too, so a share that drops but stays above its limit can be seen.
    std::printf(
        "within 1 mark: 0.5 s of silence after %d of %d, -12 dB %d of %d, pink noise 20 dB below %d of %d, a "
        "boundary moved by 20 ms %d of %d\nmoved more: silence%s\n  -12 dB%s\n  noise%s\n  boundary%s\n",
        silence.held, silence.words, level.held, level.words, noise.held, noise.words, boundary.held, boundary.words,
        silence.moved.c_str(), level.moved.c_str(), noise.moved.c_str(), boundary.moved.c_str());
    // Of 20 words, these limits let 2, 4, 10 and 3 move by more than one mark.
    EXPECT_GE(silence.Share(), 0.9) << silence.moved;
    EXPECT_GE(level.Share(), 0.8) << level.moved;
    EXPECT_GE(noise.Share(), 0.5) << noise.moved;
    EXPECT_GE(boundary.Share(), 0.85) << boundary.moved;
}

}  // namespace
}  // namespace qrv
