// Staging sources, cutting and normalizing the model, normalizing recordings.
#include "../audio/wav_bytes.h"
#include "codec/sf6_file.h"
#include "phon_view_fixture.h"
#include "platform/confined_folders.h"
#include "platform/message_box.h"
#include "shell/console_log.h"

#include <sf6/sf6.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace qrv {
namespace {

using test::PhonViewTest;
using test::Tone;
using test::WriteWave;

// Takes channel 0 and drops the sample rate, so a test that depends on the rate has to check
// ModelRate or open the header itself.
std::vector<int16_t> Read(const std::string& path) {
    int rate = 0;
    return ReadWavChannel(path, 0, rate);
}

// Widened to int before abs, so -32768 counts as 32768, which int16_t cannot hold. An empty vector
// gives 0 just as silence does, so check the size as well where that matters.
int MaxAbs(const std::vector<int16_t>& s) {
    int peak = 0;
    for (int16_t v : s) peak = std::max(peak, std::abs(static_cast<int>(v)));
    return peak;
}

// An endMs of 0 means up to the end of the source, whatever its length. The name and the single
// segment are fixed, as the tests here look only at the samples.
TSoundRec Record(const std::string& file, int startMs, int endMs) {
    TSoundRec r;
    r.Name = "word";
    r.FileName = file;
    r.StartMs = startMs;
    r.EndMs = endMs;
    r.Segments = "s100\\æ|";
    return r;
}

// Level after DC removal decides the gain; the window decides the samples.
TEST_F(PhonViewTest, ModelWindowMeanAndGain) {
    // expectedModelPeak is the level with the mean removed but before any gain; expectedPeakOut is
    // what the file holds after it. The two agree only where the model is left unscaled.
    struct Case {
        const char* what;
        std::vector<int16_t> source;
        int startMs, endMs;
        int expectedCount;
        int expectedPeakOut;  // largest |sample| written
        int expectedModelPeak;
    };
    // An even count, half at 100 and half at 1100, makes the mean exactly 600 and every sample 500
    // away from it.
    std::vector<int16_t> quiet(2204, 100);
    for (int i = 0; i < 2204; i += 2) quiet[i] = 1100;  // peak 1100 - mean 600 = 500
    std::vector<int16_t> loud1001(2205, 0);
    loud1001[10] = 1001;  // mean ~0.45 -> peak truncates to 1000: unscaled
    std::vector<int16_t> loud1002(2205, 0);
    loud1002[10] = 1002;  // peak truncates to 1001: scaled to full scale
    // Counts follow from 22050 samples a second: 500 ms skips 11025 of 22050 and leaves 11025; 100
    // to 300 ms is samples 2205 to 6615, so 4410. The two single-spike rows sit on either side of
    // the limit: a level of 1000 is kept as it is, 1001 is raised to full scale.
    const Case cases[] = {
        {"quiet model unscaled", quiet, 0, 0, 2204, 500, 500},
        {"peak 1000 after truncation unscaled", loud1001, 0, 100, 2205, 1000, 1000},
        {"peak 1001 scaled", loud1002, 0, 100, 2205, 32767, 1001},
        {"EndMs 0 runs to the end", Tone(22050, 8000), 500, 0, 11025, 32766, 8000},
        {"window from 100 to 300 ms", Tone(22050, 8000), 100, 300, 4410, 32766, 8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteWave(folder.File("Wav/m.wav"), c.source);
        // A new view for each case, so nothing staged from the previous m.wav can answer for the
        // rewritten one.
        view.reset();
        TPhonView& v = View();
        v.PrepareModelSound(Record("m.wav", c.startMs, c.endMs));
        std::vector<int16_t> out = Read(v.ModelFile);
        EXPECT_EQ(static_cast<int>(out.size()), c.expectedCount);
        EXPECT_EQ(v.ModelSampleCount, c.expectedCount);
        EXPECT_NEAR(v.ModelPeak, c.expectedModelPeak, 3);
        EXPECT_NEAR(MaxAbs(out), c.expectedPeakOut, 1);
        // The length is rounded, not cut: 2204 samples are 99.95 ms and must give 100.
        EXPECT_EQ(v.ModelLengthMs, static_cast<int>(std::nearbyint(1000.0 / 22050 * c.expectedCount)));
        EXPECT_EQ(v.ModelWave.SampleCount, c.expectedCount);
    }
}

TEST_F(PhonViewTest, ModelSampleAtThePeakNeverExceedsFullScale) {
    // DC 300: the peak sample 9300 minus the mean is the peak itself.
    std::vector<int16_t> source = Tone(4410, 9000, 300, 250);
    WriteWave(folder.File("Wav/p.wav"), source);
    View().PrepareModelSound(Record("p.wav", 0, 0));
    std::vector<int16_t> out = Read(View().ModelFile);
    const int top = *std::max_element(out.begin(), out.end());
    EXPECT_LE(top, 32767);
    EXPECT_GE(top, 32760);
    // An int16_t cannot show a value above 32767, so an overshoot that wrapped round would turn up
    // here, near -32768.
    EXPECT_GE(*std::min_element(out.begin(), out.end()), -32767);
    // The mean is gone.
    double sum = 0;
    for (int16_t v : out) sum += v;
    // 250 Hz over 4410 samples is 50 whole periods, so the tone itself averages to zero. Had the
    // offset of 300 stayed in, the gain would have made it more than 1000.
    EXPECT_NEAR(sum / out.size(), 0, 40);
}

TEST_F(PhonViewTest, OtherPcmLayoutsAreConvertedOnReading) {
    // Stereo at 11,025 Hz in the layouts recorders write: the first channel
    // is the model.
    const std::vector<int16_t> tone = Tone(1103, 6000, 0, 200, 11025);
    // Interleaves the tone with a constant -1234 as the second channel. If that channel were read
    // by mistake, removing the mean would leave only zeros and the full-scale check below would
    // fail.
    auto frames = [&](int bytes, bool isFloat) {
        std::vector<uint8_t> out;
        for (int16_t v : tone) {
            for (int16_t sample : {v, static_cast<int16_t>(-1234)}) {
                if (isFloat) {
                    const float f = static_cast<float>(sample) / 32768;
                    uint32_t bits;
                    // Copies the bits of the float so they can be written out low byte first,
                    // without reading it through a pointer of another type.
                    std::memcpy(&bits, &f, 4);
                    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
                    continue;
                }
                // Puts the 16 bits at the top of a 32-bit word, of which the top bytes are
                // written, lowest first. With 3 bytes, 0x1234 becomes 0x12340000 and goes out as
                // 00 34 12. Multiplying instead of shifting keeps negative samples well defined.
                const uint32_t wide = static_cast<uint32_t>(static_cast<int32_t>(sample) * 65536);
                for (int i = 4 - bytes; i < 4; ++i) out.push_back(static_cast<uint8_t>(wide >> (8 * i)));
            }
        }
        return out;
    };
    struct {
        const char* what;
        test::WavBytes header;
        std::vector<uint8_t> data;
    } cases[] = {
        {"16-bit", test::WavBytes().Format(2, 11025, 16), frames(2, false)},
        {"24-bit extensible", test::WavBytes().Extensible(2, 11025, 24, 24, 1), frames(3, false)},
        {"float extensible", test::WavBytes().Extensible(2, 11025, 32, 32, 3), frames(4, true)},
        {"float", test::WavBytes().Format(2, 11025, 32, 3), frames(4, true)},
    };
    int n = 0;
    for (auto& c : cases) {
        // Hides the fixture's boxes for one turn of the loop, so a message counts against the
        // layout that raised it.
        RecordingBoxes boxes;
        ScopedBoxes installed(boxes);
        const std::string name = "st" + std::to_string(++n) + ".wav";
        folder.Write("Wav/" + name, c.header.Chunk("data", c.data).Text());
        View().PrepareModelSound(Record(name, 0, 0));
        EXPECT_EQ(View().ModelRate, 11025) << c.what;
        // Frames are counted, not samples: 1103 for the two channels together, not 2206.
        EXPECT_EQ(View().ModelSampleCount, 1103) << c.what;
        EXPECT_EQ(View().ModelWave.Fmt.Channels, 1) << c.what;
        EXPECT_EQ(View().ModelWave.SampleCount, 1103) << c.what;
        EXPECT_NEAR(MaxAbs(Read(View().ModelFile)), 32767, 2) << c.what;
        EXPECT_TRUE(boxes.shown.empty()) << c.what;
    }
}

class SourceTest : public PhonViewTest {
protected:
    // The plain wave is written outside Wav, so a look-up there finds only the SF6. A failing
    // ASSERT leaves just this helper; the calling test runs on.
    void MakeSf6(const std::string& name, const std::vector<int16_t>& samples) {
        WriteWave(folder.File("plain.wav"), samples);
        TSF6Params params = DefaultParams();
        ASSERT_EQ(WavToSF6(&params, folder.File("plain.wav").c_str(), folder.File("Wav/" + name).c_str(),
                           nullptr, 0),
                  SF6_DONE);
    }
};

TEST_F(SourceTest, EitherKindStandsInForTheOther) {
    MakeSf6("only.sf6", Tone(11025, 8000));
    WriteWave(folder.File("Wav/plain2.wav"), Tone(4410, 8000));
    TPhonView& v = View();
    // asks for a .wav, the folder has the .sf6
    ASSERT_TRUE(v.PrepareSource("only.wav"));
    EXPECT_EQ(v.SourceSf6, folder.File("state/only.sf6"));
    EXPECT_EQ(v.SourceWav, folder.File("state/only.wav"));
    // Coding does not give back the exact length, so the count is held only to within 2048
    // samples.
    EXPECT_NEAR(static_cast<double>(Read(v.SourceWav).size()), 11025, 2048);
    // asks for an .sf6, the folder has the .wav
    ASSERT_TRUE(v.PrepareSource("plain2.sf6"));
    // A source that is already a wave leaves SourceSf6 empty; only an SF6 source sets both paths.
    EXPECT_EQ(v.SourceSf6, "");
    EXPECT_EQ(v.SourceWav, folder.File("state/plain2.wav"));
    EXPECT_FALSE(std::filesystem::exists(folder.File("state/only.sf6")));  // the new source cleaned the old
}

TEST_F(SourceTest, TheSameSf6IsDecodedOnce) {
    MakeSf6("w.sf6", Tone(11025, 8000));
    TPhonView& v = View();
    ASSERT_TRUE(v.PrepareSource("w.sf6"));
    // Had it been decoded again, this marker would be gone.
    WriteWave(v.SourceWav, std::vector<int16_t>(7, 7));
    ASSERT_TRUE(v.PrepareSource("w.sf6"));
    EXPECT_EQ(Read(v.SourceWav).size(), 7u);
    // Cutting the model stages its source by the same rule, so the marker is used again, and a
    // window of 0 to 0 takes all 7 samples.
    v.PrepareModelSound(Record("w.sf6", 0, 0));
    EXPECT_EQ(v.ModelSampleCount, 7);
}

TEST_F(SourceTest, AMissingSourceLeavesThePreviousModel) {
    WriteWave(folder.File("Wav/good.wav"), Tone(4410, 8000));
    TPhonView& v = View();
    v.PrepareModelSound(Record("good.wav", 0, 0));
    // Caught by hand because the text matters too: it names the file as the record gives it, not
    // the path searched.
    try {
        v.PrepareModelSound(Record("gone.sf6", 0, 0));
        FAIL() << "no error";
    } catch (const ESoundFileError& error) {
        EXPECT_STREQ(error.what(), "Error opening \"gone.sf6\"");
    }
    // The wave image stays; the working file itself goes with the clean-up
    // of the temporary folder and is made again by the next model.
    EXPECT_EQ(v.ModelWave.SampleCount, 4410);
    EXPECT_EQ(v.SourceWav, "");
    // A file that is no SF6 stream is not staged, and not remembered as staged.
    folder.Write("Wav/bad.sf6", "not a stream");
    EXPECT_FALSE(v.PrepareSource("bad.sf6"));
    // Asked twice on purpose: a name remembered despite the failure would pass for already staged
    // the second time and return true.
    EXPECT_FALSE(v.PrepareSource("bad.sf6"));
    EXPECT_EQ(v.SourceSf6, "");
}

TEST_F(SourceTest, StagedNamesStayInTheTemporaryFolder) {
    std::filesystem::create_directories(folder.File("Wav/sub"));
    WriteWave(folder.File("Wav/sub/deep.wav"), Tone(2205, 8000));
    ASSERT_TRUE(View().PrepareSource("sub\\deep.wav"));
    EXPECT_EQ(View().SourceWav, folder.File("state/deep.wav"));
    WriteWave(folder.File("outside.wav"), Tone(2205, 8000));
    // Climbs out of Wav but stays inside the course folder, so it is accepted. The staged copy
    // keeps only the last part of the name.
    ASSERT_TRUE(View().PrepareSource("..\\outside.wav"));
    EXPECT_EQ(View().SourceWav, folder.File("state/outside.wav"));
}

// The staged copy lands where pages are served from, so a sound base names
// only the course's own files: not by climbing out, not through a link.
TEST_F(SourceTest, ASoundOutsideTheCourseIsNotStaged) {
    test::TempFolder learner;
    const std::string secret = learner.Path() + "/recording.wav";
    WriteWave(secret, Tone(2205, 8000));
    // Two steps up from Wav is the folder holding the course, where the learner's temporary folder
    // must lie too for this path to reach the recording.
    const std::string climbing =
        "..\\..\\" + std::filesystem::path(learner.Path()).filename().string() + "\\recording.wav";
    std::filesystem::create_directories(folder.File("Wav"));
    ASSERT_EQ(::symlink(secret.c_str(), folder.File("Wav/link.wav").c_str()), 0);
    for (const std::string& name : {climbing, std::string("link.wav")}) {
        SCOPED_TRACE(name);
        // Cleared for each name, or the first refusal's message would satisfy the check for the
        // second.
        Console().Clear();
        EXPECT_FALSE(View().PrepareSource(name));
        EXPECT_TRUE(Console().Contains("lies outside the course folder; refused"));
        EXPECT_FALSE(std::filesystem::exists(folder.File("state/recording.wav")));
        EXPECT_FALSE(std::filesystem::exists(folder.File("state/link.wav")));
    }
}

// Volumes sharing one wave folder beside them: the options let it be, so
// its sounds are staged; climbing out of it still is not.
TEST_F(SourceTest, ASharedWaveFolderBesideTheCourseIsStaged) {
    test::TempFolder shared;
    store.options.WaveDir = shared.Path();
    WriteWave(shared.File("ship.wav"), Tone(2205, 8000));
    // Lies beside the course folder and takes its name from it. The file has to exist, so that the
    // refusal below is due to where it lies and not to its absence.
    WriteWave(folder.File("../" + std::filesystem::path(folder.Path()).filename().string() + "-outside.wav"),
              Tone(2205, 8000));
    ASSERT_TRUE(View().PrepareSource("ship.wav"));
    EXPECT_EQ(View().SourceWav, folder.File("state/ship.wav"));
    Console().Clear();
    EXPECT_FALSE(View().PrepareSource("..\\" + std::filesystem::path(folder.Path()).filename().string() +
                                      "-outside.wav"));
    EXPECT_TRUE(Console().Contains("lies outside the course folder; refused"));
    // The file is not inside either temporary folder, so it is removed by name.
    std::filesystem::remove(folder.Path() + "-outside.wav");
}

// A working folder a course can fill (one inside its own folder) with links
// out: the staged copy and the decoded sound replace them, and nothing is
// written where they point.
TEST_F(SourceTest, StagingReplacesLinksOutOfTheWorkingFolder) {
    MakeSf6("w.sf6", Tone(11025, 8000));
    const std::string kept = folder.Write("learner/kept.wav", "mine");
    std::filesystem::create_directories(folder.File("state"));
    // The first two links point at files that do not exist yet, so writing through them would
    // create those files. The third points at a file with content, and its name is not one being
    // staged: it is there for the clean-up of waves in the working folder, which may take the link
    // but not its target.
    for (const auto& [name, target] :
         {std::pair<std::string, std::string>{"w.sf6", folder.File("learner/new.sf6")},
          {"w.wav", folder.File("learner/new.wav")},
          {"d.wav", kept}})
        ASSERT_EQ(::symlink(target.c_str(), folder.File("state/" + name).c_str()), 0);
    ConfineFolders({{folder.File("state"), ConfinedKind::State}});
    // The result is kept and the confinement lifted before it is asserted, since a failing ASSERT
    // would leave the test with the folders still confined for those that follow.
    const bool staged = View().PrepareSource("w.sf6");
    ConfineFolders({});
    ASSERT_TRUE(staged);
    EXPECT_FALSE(std::filesystem::is_symlink(View().SourceWav));
    EXPECT_NEAR(static_cast<double>(Read(View().SourceWav).size()), 11025, 2048);
    EXPECT_EQ(test::ReadFile(kept), "mine");
    EXPECT_FALSE(std::filesystem::exists(folder.File("learner/new.sf6")));
    EXPECT_FALSE(std::filesystem::exists(folder.File("learner/new.wav")));
}

// Files are chosen by extension in either case, so .SF6 and .GIF go as well. The learner's data
// lies in the same folder and has to survive.
TEST_F(PhonViewTest, CleanTempFolderRemovesOnlyWorkingKinds) {
    TPhonView& v = View();
    for (const char* name : {"a.wav", "b.SF6", "qrv_i112_00_00.GIF", "Users.dat", "stat.ini"})
        folder.Write(std::string("state/") + name, "x");
    v.CleanTempFolder();
    EXPECT_FALSE(std::filesystem::exists(folder.File("state/a.wav")));
    EXPECT_FALSE(std::filesystem::exists(folder.File("state/b.SF6")));
    EXPECT_FALSE(std::filesystem::exists(folder.File("state/qrv_i112_00_00.GIF")));
    EXPECT_TRUE(std::filesystem::exists(folder.File("state/Users.dat")));
    EXPECT_TRUE(std::filesystem::exists(folder.File("state/stat.ini")));
}

TEST_F(PhonViewTest, RecordFileIsAnEmptyMonoWave) {
    // A header with no samples after it still has to open as a valid wave.
    View().PrepareRecordFile();
    WavHandlePtr handle;
    TWaveInfo info;
    ASSERT_EQ(WavOpenRead(View().RecordFile, handle, info), kWavOk);
    EXPECT_EQ(info.SampleRate, 22050u);
    EXPECT_EQ(info.Channels, 1);
    EXPECT_EQ(info.BitsPerSample, 16);
    EXPECT_EQ(info.DataSize, 0);
}

TEST_F(PhonViewTest, NormalizeSkipsTheStartRemovesDcAndReachesFullScale) {
    // 40 ms of loud clicks that must not count, then a tone with DC.
    std::vector<int16_t> raw(882, 30000);
    std::vector<int16_t> tone = Tone(11025, 5000, -700, 220);
    raw.insert(raw.end(), tone.begin(), tone.end());
    WriteWave(folder.File("raw.wav"), raw);
    View().NormalizeRecording(folder.File("raw.wav"));
    std::vector<int16_t> out = Read(View().UserFile);
    // The first 882 samples, 40 ms at 22050 Hz, are left out of the result as well as out of the
    // level. Had the clicks at 30000 counted, the gain would have been about 1.1 instead of 6.55.
    ASSERT_EQ(out.size(), 11025u);
    EXPECT_GE(MaxAbs(out), 32700);
    double sum = 0;
    for (int16_t v : out) sum += v;
    EXPECT_NEAR(sum / out.size(), 0, 50);
    // Sample 100 of the result is sample 100 of the tone, freed of its offset of -700 and
    // multiplied by 6.55. The tolerance allows the measured mean and peak to be off by about 8
    // input steps.
    EXPECT_NEAR(out[100], std::trunc(32767.0 / 5000 * (tone[100] + 700)), 8 * 6.6);
}

TEST_F(PhonViewTest, NormalizeClipsRarePeaks) {
    // A steady tone of 4000 with three spikes of 20000: the spikes fill
    // the top bins alone and are clipped; the tone reaches full scale.
    std::vector<int16_t> raw(882, 0);
    std::vector<int16_t> tone = Tone(22050, 4000, 0, 200);
    // Positions within the tone. They hold for the result too, because the 882 zeros put in front
    // are cut off again.
    for (int at : {5000, 11000, 17000}) {
        tone[at] = 20000;
    }
    raw.insert(raw.end(), tone.begin(), tone.end());
    WriteWave(folder.File("raw.wav"), raw);
    View().NormalizeRecording(folder.File("raw.wav"));
    std::vector<int16_t> out = Read(View().UserFile);
    ASSERT_EQ(out.size(), tone.size());
    EXPECT_EQ(out[5000], 32767);
    EXPECT_EQ(out[17000], 32767);
    int regular = 0;
    // Passes over samples at the upper limit, the clipped spikes among them, to measure what the
    // tone itself reached.
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i] != 32767) regular = std::max(regular, std::abs(static_cast<int>(out[i])));
    // Had the spikes set the gain, 32767 / 20000, the tone would have stopped near 6550.
    EXPECT_GE(regular, 32000);
}

TEST_F(PhonViewTest, NormalizeOfRecordingsTooShortOrSilent) {
    // 500 samples are fewer than the 882 skipped, so nothing remains; the user file is still
    // written, with no samples.
    WriteWave(folder.File("short.wav"), Tone(500, 8000));  // 22.7 ms
    View().NormalizeRecording(folder.File("short.wav"));
    EXPECT_TRUE(Read(View().UserFile).empty());
    // A constant 12 minus its mean is zero throughout, so there is no peak to divide by and the
    // result must stay silent.
    WriteWave(folder.File("silent.wav"), std::vector<int16_t>(4000, 12));
    View().NormalizeRecording(folder.File("silent.wav"));
    std::vector<int16_t> out = Read(View().UserFile);
    // The size is checked first, as MaxAbs would also give 0 for an empty file.
    ASSERT_EQ(out.size(), 4000u - 882);
    EXPECT_EQ(MaxAbs(out), 0);
}

}  // namespace
}  // namespace qrv
