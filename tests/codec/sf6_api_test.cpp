// The exported functions of libsf6, as another program calls them.
#include <sf6/sf6.h>

#include "../sound_support.h"
#include "codec/sf6_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using qrv::test::TempFolder;

// The values are positional, so they depend on the order in which TSF6Params declares its fields.
// The frame length of 512 and the overlap of 12.5 percent are what the tests below rely on: 64
// shared samples and an advance of 448.
TSF6Params Params() {
    return {512, 12.5, 4, 4, 60, 60, 60, 60, 8000};
}

// Collects what a coder sends. The library hands back only an integer, so the object's address
// travels in user; the object must therefore stay in place and outlive the handle.
struct Blocks {
    std::vector<std::vector<uint32_t>> words;
    std::vector<int32_t> bits;
    static void On(intptr_t user, const uint32_t* w, int32_t bits) {
        auto* self = reinterpret_cast<Blocks*>(user);
        // Bits are rounded up to whole words: 8160 bits copy 255 words, 33 bits copy 2. The exact
        // bit count is kept beside them, since the words alone don't tell where the data ends.
        self->words.emplace_back(w, w + (bits + 31) / 32);
        self->bits.push_back(bits);
    }
};

// The decoder's counterpart to Blocks: appends each delivery to its channel, in the order of
// arrival, and ignores channel numbers other than 0 and 1.
struct Samples {
    std::vector<int16_t> channel[2];
    static void On(intptr_t user, const int16_t* s, int32_t count, int32_t ch) {
        auto* self = reinterpret_cast<Samples*>(user);
        if (ch >= 0 && ch < 2) self->channel[ch].insert(self->channel[ch].end(), s, s + count);
    }
};

// Builds a voice-like signal: harmonics 1 to 11 of 130 Hz, each weaker by its number, under an
// envelope that swings between 0 and 1 twice a second. The harmonics' weights add up to about
// 3.02, so no sample can exceed 5000 x 3.02 = 15,100 and the cast to 16 bits cannot overflow.
std::vector<int16_t> Speech(int seconds) {
    std::vector<int16_t> s(static_cast<size_t>(22050 * seconds));
    for (size_t i = 0; i < s.size(); ++i) {
        double t = i / 22050.0;
        double v = 0;
        for (int h = 1; h < 12; ++h) v += std::sin(2 * M_PI * 130 * h * t) / h;
        s[i] = static_cast<int16_t>(5000 * v * (0.5 + 0.5 * std::sin(2 * M_PI * 2 * t)));
    }
    return s;
}

// Codes the samples through the handle functions and returns the blocks. The handle holds the
// address of blocks, so it has to be closed before the function returns.
Blocks Code(const std::vector<int16_t>& samples) {
    Blocks blocks;
    TSF6Params params = Params();
    TSF6Format format{1, 22050, 0};
    int handle = CodStart(&Blocks::On, reinterpret_cast<intptr_t>(&blocks), &params, sizeof params, &format);
    EXPECT_GE(handle, 1);
    size_t at = 0;
    while (at < samples.size()) {
        int32_t count = static_cast<int32_t>(std::min<size_t>(512, samples.size() - at));
        // The coder says how far to move on, which can be less than it was given: 512 samples
        // advance 448, and the last 64 are offered again as the start of the next frame. A result
        // of 0 or an error leaves the loop, which would otherwise never end.
        int32_t advance = CodeChannelBlock(handle, samples.data() + at, count, 0);
        if (advance <= 0) break;
        at += static_cast<size_t>(advance);
    }
    EXPECT_EQ(CodecDone(handle), 0);
    return blocks;
}

TEST(HandleTest, Results) {
    TSF6Params params = Params();
    TSF6Format format{1, 22050, 0};
    // The caller passes the size of its parameter struct, and a wrong size is refused. Neither
    // refusal uses up a handle, as the first start below still gets number 1.
    EXPECT_EQ(CodStart(nullptr, 0, &params, 36, &format), SF6_BAD_SIZE);
    EXPECT_EQ(DecStart(nullptr, 0, &params, 41, &format), SF6_BAD_SIZE);
    // Handles are numbers 1 to 256, shared by the whole process, with coders and decoders in one
    // table. A handle left open by an earlier test would shift the numbers expected here.
    std::vector<int> handles;
    for (int i = 0; i < 256; ++i) handles.push_back(CodStart(nullptr, 0, &params, sizeof params, &format));
    EXPECT_EQ(handles.front(), 1);
    EXPECT_EQ(handles.back(), 256);
    EXPECT_EQ(CodStart(nullptr, 0, &params, sizeof params, &format), SF6_NO_FREE_HANDLE);
    // Frees a slot in the middle of a full table. A second close is refused, and the next start
    // takes the slot over, so from here on 5 names a decoder while its neighbour 6 is still a
    // coder.
    EXPECT_EQ(CodecDone(5), 0);
    EXPECT_EQ(CodecDone(5), SF6_BAD_HANDLE);
    TSF6Params readParams{};
    TSF6Format readFormat{};
    EXPECT_EQ(DecStart(nullptr, 0, &readParams, sizeof readParams, &readFormat), 5);  // the lowest free slot
    int16_t samples[512] = {};
    EXPECT_EQ(CodeChannelBlock(5, samples, 512, 0), SF6_BAD_HANDLE);  // a decoder, not a coder
    uint32_t word = 0;
    EXPECT_EQ(Decode(6, &word, 32), SF6_BAD_HANDLE);  // a coder, not a decoder
    EXPECT_EQ(Decode(5, &word, 0), 0);
    // 0 and 257 are the first numbers outside the valid range on either side.
    EXPECT_EQ(CodeChannelBlock(0, samples, 512, 0), SF6_BAD_HANDLE);
    EXPECT_EQ(CodeChannelBlock(257, samples, 512, 0), SF6_BAD_HANDLE);
    // With 12.5 percent overlap a full block of 512 keeps 64 samples for the next frame and
    // advances 448. A shorter block is taken whole, which is how a caller's loop reaches the end
    // of its samples.
    EXPECT_EQ(CodeChannelBlock(6, samples, 512, 0), 448);
    EXPECT_EQ(CodeChannelBlock(6, samples, 300, 0), 300);
    EXPECT_EQ(CodeChannelBlock(6, samples, 0, 0), 0);
    EXPECT_EQ(CodeChannelBlock(6, samples, 512, 1), SF6_BAD_PARAMS);  // a mono coder has no channel 1
    // Closes the 255 coders and the decoder in slot 5, so the tests that follow start with an
    // empty table.
    for (int h = 1; h <= 256; ++h) EXPECT_EQ(CodecDone(h), 0) << h;
    EXPECT_EQ(CodecDone(0), SF6_BAD_HANDLE);
    TSF6Params bad = Params();
    bad.FrameLength = 500;
    // Slots are free again, so the refusal comes from the frame length and not from a full table.
    EXPECT_EQ(CodStart(nullptr, 0, &bad, sizeof bad, &format), SF6_BAD_PARAMS);
    EXPECT_EQ(CodeMixedBlock(), SF6_NOT_SUPPORTED);
}

TEST(HandleTest, BlocksOf8160BitsAndBlockByBlockDecoding) {
    std::vector<int16_t> speech = Speech(3);
    Blocks blocks = Code(speech);
    ASSERT_GE(blocks.bits.size(), 3u);
    // The last block is left out because it holds whatever remains and may be shorter.
    for (size_t i = 0; i + 1 < blocks.bits.size(); ++i) EXPECT_EQ(blocks.bits[i], 8160) << i;

    // Decodes the same blocks either in one call or one call per block. Joining the word lists
    // leaves no gap in the bit stream, because 8160 is a multiple of 32: each full block fills its
    // 255 words exactly, and only the last may end inside a word.
    auto decode = [&](bool whole) {
        Samples out;
        TSF6Params params{};
        TSF6Format format{};
        int handle =
            DecStart(&Samples::On, reinterpret_cast<intptr_t>(&out), &params, sizeof params, &format);
        if (whole) {
            std::vector<uint32_t> all;
            int64_t bits = 0;
            for (size_t i = 0; i < blocks.words.size(); ++i) {
                all.insert(all.end(), blocks.words[i].begin(), blocks.words[i].end());
                bits += blocks.bits[i];
            }
            EXPECT_EQ(Decode(handle, all.data(), static_cast<int32_t>(bits)), bits);
        } else {
            for (size_t i = 0; i < blocks.words.size(); ++i)
                EXPECT_EQ(Decode(handle, blocks.words[i].data(), blocks.bits[i]), blocks.bits[i]);
        }
        // Both structs started zeroed and were filled from the stream's header through the
        // pointers given to DecStart, so they have to live as long as the handle.
        EXPECT_EQ(format.SampleRate, 22050);
        EXPECT_DOUBLE_EQ(params.Overlap, 12.5);
        CodecDone(handle);
        return out.channel[0];
    };
    std::vector<int16_t> oneByOne = decode(false), atOnce = decode(true);
    // Equal sizes mean that the overlaps were blended away and that no padding was left at the
    // end.
    EXPECT_EQ(oneByOne.size(), speech.size());
    EXPECT_EQ(oneByOne, atOnce);
}

// Block and sample functions run under the handle lock and may call the
// handle functions again: a coder whose blocks feed a decoder, a decoder
// that ends itself. Run in a child with an alarm, so that a deadlock fails.
struct Loopback {
    int decoder = 0;
    // Counts the Decode calls that did not take the whole block, not the calls as such; 0 means
    // that each one succeeded.
    int32_t decodeResults = 0;
    Samples out;
    int endedAt = -1;  // the sample call in which the decoder ended itself
    int sampleCalls = 0;
    static void Block(intptr_t user, const uint32_t* words, int32_t bits) {
        auto* self = reinterpret_cast<Loopback*>(user);
        if (Decode(self->decoder, words, bits) != bits) ++self->decodeResults;
    }
    static void Sample(intptr_t user, const int16_t* s, int32_t count, int32_t channel) {
        auto* self = reinterpret_cast<Loopback*>(user);
        Samples::On(reinterpret_cast<intptr_t>(&self->out), s, count, channel);
        // Closes the decoder from inside its own sample function, while Decode is still running
        // further up the stack. The test on endedAt limits this to one time and lets a caller
        // switch it off by setting 0 beforehand. A refused close leaves -2, which can't be
        // mistaken for the expected 3.
        if (++self->sampleCalls == 3 && self->endedAt < 0) {
            self->endedAt = self->sampleCalls;
            if (CodecDone(self->decoder) != 0) self->endedAt = -2;
        }
    }
};

// Codes speech with the coder's blocks going to block(user, ...).
void CodeInto(const std::vector<int16_t>& speech, SF6BlockFn block, intptr_t user) {
    TSF6Params params = Params();
    TSF6Format format{1, 22050, 0};
    int coder = CodStart(block, user, &params, sizeof params, &format);
    for (size_t at = 0; at < speech.size();) {
        int32_t count = static_cast<int32_t>(std::min<size_t>(512, speech.size() - at));
        at += static_cast<size_t>(CodeChannelBlock(coder, speech.data() + at, count, 0));
    }
    CodecDone(coder);
}

TEST(HandleTest, CallbacksMayCallBackIn) {
    // The body runs in a child process, where a failed expectation would not reach the parent. The
    // outcome is therefore gathered in a bool and handed over as the exit code. An alarm that goes
    // off kills the child by signal, which is not an exit with 0 and so fails too.
    auto loop = [] {
        ::alarm(10);
        const std::vector<int16_t> speech = Speech(2);
        Blocks blocks = Code(speech);
        // The yardstick: the same blocks decoded by plain calls, with no callback calling back in.
        Samples reference;
        TSF6Params params{};
        TSF6Format format{};
        int handle =
            DecStart(&Samples::On, reinterpret_cast<intptr_t>(&reference), &params, sizeof params, &format);
        for (size_t i = 0; i < blocks.words.size(); ++i)
            Decode(handle, blocks.words[i].data(), blocks.bits[i]);
        CodecDone(handle);

        Loopback whole;
        whole.endedAt = 0;  // never ends itself
        whole.decoder =
            DecStart(&Loopback::Sample, reinterpret_cast<intptr_t>(&whole), &params, sizeof params, &format);
        CodeInto(speech, &Loopback::Block, reinterpret_cast<intptr_t>(&whole));
        CodecDone(whole.decoder);
        // Besides equal samples, the full length is required, so that two decoders failing in the
        // same way can't pass as equal.
        bool right = whole.decodeResults == 0 && reference.channel[0].size() == speech.size() &&
                     whole.out.channel[0] == reference.channel[0];

        Loopback ending;  // ends itself in its third sample call
        ending.decoder =
            DecStart(&Loopback::Sample, reinterpret_cast<intptr_t>(&ending), &params, sizeof params, &format);
        CodeInto(speech, &Loopback::Block, reinterpret_cast<intptr_t>(&ending));
        // Once the decoder has closed itself, later blocks are refused and counted in
        // decodeResults. Nothing is started in between that could take over the freed number, so
        // closing it again must report a bad handle.
        right = right && ending.endedAt == 3 && ending.decodeResults > 0 &&
                CodecDone(ending.decoder) == SF6_BAD_HANDLE;
        std::_Exit(right ? 0 : 1);
    };
    EXPECT_EXIT(loop(), ::testing::ExitedWithCode(0), "");
}

class FileApiTest : public ::testing::Test {
protected:
    TempFolder folder;
    // Built from folder, so it has to be declared after it: members are initialised in the order
    // of declaration.
    std::string sf6 = folder.File("s.sf6");
    void SetUp() override {
        std::string wav = qrv::test::WriteTone(folder, "tone.wav", 2000);
        TSF6Params params = Params();
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the
        // coded file being there.
        ASSERT_EQ(WavToSF6(&params, wav.c_str(), sf6.c_str(), nullptr, 0), SF6_DONE);
    }
};

TEST_F(FileApiTest, DecodeErrorsAreResults) {
    TSF6Params params{};
    std::string wav = folder.File("out.wav");
    EXPECT_EQ(SF6toWav(&params, folder.File("none.sf6").c_str(), wav.c_str(), nullptr, 0),
              SF6_FILE_NOT_FOUND);
    folder.Write("junk.sf6", "SF6");
    EXPECT_EQ(SF6toWav(&params, folder.File("junk.sf6").c_str(), wav.c_str(), nullptr, 0), SF6_NOT_SF6);
    EXPECT_EQ(SF6toWav(&params, sf6.c_str(), folder.File("no/dir/x.wav").c_str(), nullptr, 0),
              SF6_CANNOT_CREATE);
    // A missing input has a result of its own when decoding, but only the general failure when
    // coding.
    EXPECT_EQ(WavToSF6(&params, folder.File("none.wav").c_str(), folder.File("x.sf6").c_str(), nullptr, 0),
              SF6_FAILED);
    EXPECT_EQ(ULawToSF6(&params, folder.File("none.ul").c_str(), folder.File("x.sf6").c_str(), nullptr, 0),
              SF6_FAILED);
}

// A stream whose signature is wrong: the block decoder says so as the file
// decoder does, instead of taking the bits as though they were samples.
TEST_F(FileApiTest, TheBlockDecoderRefusesAStreamThatIsNoSF6) {
    std::string bytes = qrv::test::ReadFile(sf6);
    ASSERT_GE(bytes.size(), 64u);
    // XOR with a non-zero value is certain to change the byte: 0x53 becomes 0x09. The rest of the
    // stream stays intact, so only the signature can be the reason for the refusal.
    bytes[0] = static_cast<char>(bytes[0] ^ 0x5A);
    folder.Write("forged.sf6", bytes);
    TSF6Params params{};
    EXPECT_EQ(SF6toWav(&params, folder.File("forged.sf6").c_str(), folder.File("f.wav").c_str(), nullptr, 0),
              SF6_NOT_SF6);
    // Decode takes 32-bit words, so the bytes are copied into a word array rounded up: 65 bytes
    // need 17 words. The bit count passed below still comes from the bytes, so the padding is not
    // offered as data.
    std::vector<uint32_t> words((bytes.size() + 3) / 4);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    Samples out;
    TSF6Format format{};
    const int handle =
        DecStart(&Samples::On, reinterpret_cast<intptr_t>(&out), &params, sizeof params, &format);
    ASSERT_GE(handle, 1);
    EXPECT_EQ(Decode(handle, words.data(), static_cast<int32_t>(bytes.size() * 8)), SF6_NOT_SF6);
    EXPECT_EQ(Decode(handle, words.data(), 32), SF6_NOT_SF6);  // and stays so
    EXPECT_EQ(CodecDone(handle), 0);
    EXPECT_TRUE(out.channel[0].empty());
}

// user points to the caller's counter. The stop is requested in the fifth call only, so if the
// decoder went on regardless, the counter would pass 5 and the caller would see it.
void StopAfterFive(intptr_t user, TSF6DecodingProgress* progress) {
    if (++*reinterpret_cast<int*>(user) == 5) progress->State = SF6_STATE_STOP;
}

TEST_F(FileApiTest, StopStateEndsDecodingAndTheFileIsComplete) {
    TSF6Params params{};
    int calls = 0;
    std::string wav = folder.File("part.wav");
    ASSERT_EQ(SF6toWav(&params, sf6.c_str(), wav.c_str(), &StopAfterFive, reinterpret_cast<intptr_t>(&calls)),
              SF6_DONE);
    EXPECT_EQ(calls, 5);
    std::vector<int16_t> part = qrv::test::ReadMono(wav);
    EXPECT_GT(part.size(), 0u);
    EXPECT_LT(part.size(), 44100u / 2);
}

TEST_F(FileApiTest, StereoDecodesToATwoChannelWav) {
    {
        qrv::TStereoWavFileReceive out;
        out.Open(folder.File("st.wav"), 11025, 2, 2);
        std::vector<int16_t> l(11025, 0), r(11025, 0);
        for (int i = 0; i < 11025; ++i) l[i] = static_cast<int16_t>(6000 * std::sin(i * 0.2));
        out.WriteBlock(0, l.data(), 11025);
        out.WriteBlock(1, r.data(), 11025);
    }
    TSF6Params params = Params();
    ASSERT_EQ(WavToSF6(&params, folder.File("st.wav").c_str(), folder.File("st.sf6").c_str(), nullptr, 0),
              SF6_DONE);
    TSF6Params read{};
    ASSERT_EQ(SF6toWav(&read, folder.File("st.sf6").c_str(), folder.File("back.wav").c_str(), nullptr, 0),
              SF6_DONE);
    qrv::TWavFileSource back;
    back.Open(folder.File("back.wav"));
    EXPECT_EQ(back.Channels, 2);
    EXPECT_EQ(back.SampleRate, 11025);
    EXPECT_EQ(back.BytesPerSample, 2);
    // The count is per channel: 11,025 for two channels of that length, not 22,050.
    EXPECT_EQ(back.Reader->SampleCount(), 11025);
}

// Asks for the frame now playing from inside the progress callback, where playback is under way,
// and counts the calls that found one with samples in it.
struct PlayWatch {
    int framesSeen = 0;
    static void On(intptr_t user, TSF6DecodingProgress*) {
        int32_t count = 0;
        if (ReadCurrentSoundFrame(&count) && count > 0) ++reinterpret_cast<PlayWatch*>(user)->framesSeen;
    }
};

TEST_F(FileApiTest, PlaysThroughTheConfiguredSink) {
    // fakesink discards what it gets, and sync=true makes it keep to the clock, so playback takes
    // its real time without needing a sound device.
    qrv::test::ScopedEnv sink("QUORVANE_AUDIO_SINK", "fakesink sync=true");
    TSF6Params params{};
    PlayWatch watch;
    EXPECT_EQ(PlaySF6File(&params, sf6.c_str(), &PlayWatch::On, reinterpret_cast<intptr_t>(&watch)),
              SF6_DONE);
    EXPECT_GT(watch.framesSeen, 0);
    // Starts at 7 to show that the call writes the count: with nothing playing it returns null and
    // sets the count to 0.
    int32_t count = 7;
    EXPECT_EQ(ReadCurrentSoundFrame(&count), nullptr);
    EXPECT_EQ(count, 0);
    qrv::test::ScopedEnv none("QUORVANE_AUDIO_SINK", "no_such_sink_element");
    EXPECT_EQ(PlaySF6File(&params, sf6.c_str(), nullptr, 0), SF6_NO_DEVICE);
}

// An empty WAV file codes to a stream of no frames: playing it returns.
TEST_F(FileApiTest, AStreamOfNoFramesPlaysAndReturns) {
    std::string empty = qrv::test::WriteTone(folder, "empty.wav", 0);
    std::string silent = folder.File("empty.sf6");
    TSF6Params params = Params();
    ASSERT_EQ(WavToSF6(&params, empty.c_str(), silent.c_str(), nullptr, 0), SF6_DONE);
    // A fork after GStreamer's threads exist (earlier tests of this run) can
    // hang in the child; a fresh process for the child cannot.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In the threadsafe style the child starts the test program afresh and runs this test from its
    // top, so the coding above happens in the child too and silent names a file that exists there.
    auto play = [&] {
        ::alarm(10);
        qrv::test::ScopedEnv sink("QUORVANE_AUDIO_SINK", "fakesink sync=true");
        TSF6Params read{};
        std::_Exit(PlaySF6File(&read, silent.c_str(), nullptr, 0) == SF6_DONE ? 0 : 1);
    };
    EXPECT_EXIT(play(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
