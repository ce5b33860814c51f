// The kept attempts: file form, damaged files, the bound, failed writes and
// changed models.
#include "workbench/attempt_history.h"

#include "codec/sf6_file.h"
#include "codec/sf6_presets.h"
#include "platform/paths.h"
#include "platform/write_queue.h"
#include "sound_support.h"
#include "write_gate.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

namespace qrv {
namespace {

// The tests share this identity as the key that, with a word, picks one history. It is made of
// sound bytes and a segment text, and it turns up in file names in the kept folder.
const std::string kModel = ModelIdentity("model sound bytes", "d0,ɪ,120,260");

// The sound name stays empty here. Tests that go through the store get one with the loaded
// attempt, while those that format a history by hand must fill it in.
Attempt MakeAttempt(int64_t time, int common, std::vector<VowelMark> vowels = {{"ɪ", 7}}) {
    Attempt attempt;
    attempt.timeMs = time;
    attempt.common = common;
    attempt.vowels = std::move(vowels);
    return attempt;
}

// A directory iterator gives names in no set order, so they are sorted here. Expected lists must
// be sorted the same way before a comparison.
std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class AttemptStoreTest : public ::testing::Test {
protected:
    // Member order matters: the folder comes before the store and the recording, whose
    // initialisers use it, and so it is destroyed after them. The log vector likewise comes before
    // the store whose callback fills it.
    test::TempFolder folder;
    std::vector<std::string> logged;
    TAttemptStore store{folder.File("History"), [this](const std::string& line) { logged.push_back(line); }};
    std::string recording = test::WriteTone(folder, "nrm.wav", 400);
    // The attempts a test queued are written before its folder goes.
    void TearDown() override { FileWriter().Drain(); }

    // The store's Add returns an error code, so false means the attempt was kept. A failed
    // assertion leaves this helper but not the calling test, which goes on to its next line.
    void Add(const std::string& word, const std::string& model, const Attempt& attempt) {
        std::string error;
        ASSERT_FALSE(store.Add(word, model, attempt, recording, error)) << error;
    }
};

TEST(AttemptHistoryFile, RoundTripKeepsEveryField) {
    // The word and the second label hold the characters the file form uses itself: tabs between
    // fields, an equals sign before a mark and a percent sign for escapes. Without escaping, the
    // line would split in the wrong places.
    AttemptHistory history{"ship\tor=sheep %", kModel, {}};
    history.attempts.push_back(MakeAttempt(1766000000000, 7, {{"ɪ", 7}, {"a=b\t%c", -1}, {" ", 12}}));
    history.attempts.back().sound = "x.sf6";
    // An attempt with no vowels and a common mark of -1 must survive too, so an empty vowel list
    // is not damage.
    history.attempts.push_back(MakeAttempt(1766000060000, -1, {}));
    history.attempts.back().sound = "y.sf6";
    std::vector<std::string> bad;
    AttemptHistory read = ParseAttemptHistory(FormatAttemptHistory(history), bad);
    EXPECT_TRUE(bad.empty());
    EXPECT_EQ(read.word, history.word);
    EXPECT_EQ(read.model, history.model);
    EXPECT_EQ(read.attempts, history.attempts);
}

TEST(AttemptHistoryFile, DamagedLinesAreLeftOutAndNamed) {
    const std::string good = "attempt\t1000\t5\ta.sf6\tɪ=5\n";
    const std::string text = "Quorvane attempt history 1\nword\tship\nmodel\t" + kModel + "\n" + good +
                             "attempt\tsoon\t5\tb.sf6\n"                 // line 5
                             "attempt\t2000\t500\tc.sf6\n"               // 6
                             "attempt\t3000\t5\t../../etc/passwd.sf6\n"  // 7
                             "attempt\t4000\t5\td.sf6\tɪ\n"              // 8
                             "attempt\t5000\t5\te.sf6\tɪ=%zz\n"          // 9
                             "garbage\n"                                 // 10
                             "attempt\t6000\t6\tf.sf6\n";
    std::vector<std::string> bad;
    AttemptHistory history = ParseAttemptHistory(text, bad);
    ASSERT_EQ(history.attempts.size(), 2u);
    EXPECT_EQ(history.attempts[0].timeMs, 1000);
    EXPECT_EQ(history.attempts[1].timeMs, 6000);
    EXPECT_EQ(bad, (std::vector<std::string>{"line 5: bad time", "line 6: bad common mark",
                                             "line 7: bad sound file name", "line 8: bad vowel mark",
                                             "line 9: bad vowel mark", "line 10: unknown entry"}));
    // Emptied so that the next comparison sees the second text's messages alone.
    bad.clear();
    // Without the right first line the rest is not judged: a single message comes back, although a
    // good attempt follows.
    ParseAttemptHistory("not ours\n" + good, bad);
    EXPECT_EQ(bad, std::vector<std::string>{"line 1: not a history header"});
}

TEST(AttemptHistoryFile, ModelIdentityFollowsSoundAndSegments) {
    EXPECT_EQ(ModelIdentity("abc", "d0,a,1,2"), ModelIdentity("abc", "d0,a,1,2"));
    EXPECT_NE(ModelIdentity("abc", "d0,a,1,2"), ModelIdentity("abd", "d0,a,1,2"));
    EXPECT_NE(ModelIdentity("abc", "d0,a,1,2"), ModelIdentity("abc", "d0,a,1,3"));
    // Both pairs join to "abc", so an identity taken over the plain joined text would be equal.
    // The border between sound and segments has to count as well.
    EXPECT_NE(ModelIdentity("ab", "c"), ModelIdentity("a", "bc"));
    EXPECT_EQ(ModelIdentity("abc", "").size(), 16u);
}

TEST_F(AttemptStoreTest, KeepsTheLastTwentyOldestRemovedFirst) {
    // With 23 attempts and room for 20, numbers 1 to 3 drop out and 4 to 23 stay. The remainder by
    // 11 keeps the common mark within 0 to 10, so the last one has 23 % 11 = 1.
    for (int i = 1; i <= 23; ++i) Add("ship", kModel, MakeAttempt(1766000000000 + i * 1000, i % 11));
    AttemptHistory history = store.Load("ship", kModel);
    ASSERT_EQ(history.attempts.size(), kKeptAttempts);
    EXPECT_EQ(history.attempts.front().timeMs, 1766000000000 + 4 * 1000);
    EXPECT_EQ(history.attempts.back().timeMs, 1766000000000 + 23 * 1000);
    EXPECT_EQ(history.attempts.back().common, 23 % 11);
    // Exactly the kept attempts' sounds remain, and they play back.
    std::vector<std::string> expected{FileNameOfPath(store.HistoryPath("ship", kModel))};
    for (const Attempt& attempt : history.attempts) expected.push_back(attempt.sound);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FolderNames(store.Folder()), expected);
    TSF6Params params{};
    DecodeToWavFile(params, store.SoundPath(history.attempts.back()), folder.File("back.wav"));
    std::vector<int16_t> decoded = test::ReadMono(folder.File("back.wav"));
    // 400 ms at 22050 samples a second is 8820 samples. The decoded length may differ by about
    // 1102, so the test does not demand an exact length from the codec.
    EXPECT_NEAR(static_cast<double>(decoded.size()), 22050 * 0.4, 22050 * 0.05);
    // The length alone would also pass for silence, so the decoded tone must keep over half the
    // loudness of the recording.
    EXPECT_GT(test::Rms(decoded), 0.5 * test::Rms(test::ReadMono(recording)));
    EXPECT_LT(std::filesystem::file_size(store.SoundPath(history.attempts.back())), 2000u);  // small
    EXPECT_TRUE(logged.empty());
}

TEST_F(AttemptStoreTest, ADamagedFileLoadsItsGoodEntriesWithOneConsoleLine) {
    Add("ship", kModel, MakeAttempt(1000, 5));
    Add("ship", kModel, MakeAttempt(2000, 6));
    std::string path = store.HistoryPath("ship", kModel);
    std::string text = test::ReadFile(path);
    text.insert(text.find("attempt\t2000"), "attempt\t1500\tbroken\n");
    // The stream is a temporary, closed at the end of this statement, so the whole text is in the
    // file before Load reads it.
    std::ofstream(path, std::ios::binary) << text;
    AttemptHistory history = store.Load("ship", kModel);
    ASSERT_EQ(history.attempts.size(), 2u);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find(path), std::string::npos);
    EXPECT_NE(logged[0].find("line 5: too few fields"), std::string::npos) << logged[0];
    // The next attempt rewrites it whole; the damaged text stays beside it.
    Add("ship", kModel, MakeAttempt(3000, 7));
    EXPECT_EQ(test::ReadFile(path + ".damaged"), text);
    // Cleared so that the silence checked below belongs to the reload: the rewritten file holds
    // the two good attempts and the new one, with no damage left to report.
    logged.clear();
    EXPECT_EQ(store.Load("ship", kModel).attempts.size(), 3u);
    EXPECT_TRUE(logged.empty());
}

TEST_F(AttemptStoreTest, AChangedModelKeepsItsOwnHistory) {
    // The segments are the same as in kModel and the sound differs, which is enough for a separate
    // history.
    const std::string newModel = ModelIdentity("another recording of the model", "d0,ɪ,120,260");
    Add("ship", kModel, MakeAttempt(1000, 4));
    Add("ship", kModel, MakeAttempt(2000, 5));
    Add("ship", newModel, MakeAttempt(3000, 9));
    EXPECT_EQ(store.Load("ship", kModel).attempts.size(), 2u);
    ASSERT_EQ(store.Load("ship", newModel).attempts.size(), 1u);
    EXPECT_EQ(store.Load("ship", newModel).attempts[0].common, 9);
    // Which of the two identities sorts first depends on their text, so the expected list is
    // sorted instead of written out in order.
    std::vector<std::string> models{kModel, newModel};
    std::sort(models.begin(), models.end());
    EXPECT_EQ(store.Models("ship"), models);
    EXPECT_TRUE(store.Models("sheep").empty());
    // A file put in another's place is not shown as that model's attempts.
    std::filesystem::copy_file(store.HistoryPath("ship", kModel), store.HistoryPath("ship", newModel),
                               std::filesystem::copy_options::overwrite_existing);
    // The copied file is well formed, but the model named inside it is kModel and not the one
    // asked for. Load compares them and returns no attempts rather than showing another model's.
    EXPECT_TRUE(store.Load("ship", newModel).attempts.empty());
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("another word or model"), std::string::npos);
}

// The words cover parent folders, a separator, non-ASCII text with a space, and 300 letters, more
// than common file systems take in one name. Each must still give a file directly in the store's
// folder and load back its single attempt.
TEST_F(AttemptStoreTest, WordsThatLookLikePathsStayInTheFolder) {
    for (const std::string& word :
         std::vector<std::string>{"../outside", "a/b", "..", "ш ип", std::string(300, 'x')}) {
        Add(word, kModel, MakeAttempt(1000, 5));
        EXPECT_EQ(FolderOfPath(store.HistoryPath(word, kModel)), store.Folder()) << word;
        EXPECT_EQ(store.Load(word, kModel).attempts.size(), 1u) << word;
    }
    // The store's folder is one level down in the test folder, so this is where "../outside" would
    // land if the word were used as a path.
    EXPECT_FALSE(std::filesystem::exists(folder.File("outside@" + kModel + ".qah")));
}

// A file-size limit stands in for a full disk: once for the sound, once for
// the history file itself.
TEST_F(AttemptStoreTest, AFullDiskKeepsTheOldHistoryWhole) {
    // Thirty long labels make the new history file larger than the encoded sound. The second case
    // needs this, since one size limit has to let the sound through and stop the history.
    std::vector<VowelMark> many;
    for (int i = 0; i < 30; ++i)
        many.push_back({"vowel number " + std::to_string(i) + " with a long label", 6});
    for (int i = 1; i <= 3; ++i) Add("ship", kModel, MakeAttempt(1000 * i, 5));
    const std::string path = store.HistoryPath("ship", kModel);
    const std::string before = test::ReadFile(path);
    const std::vector<std::string> namesBefore = FolderNames(store.Folder());
    // Formats the history as it would be with the new attempt, just to learn its size; nothing
    // here is stored.
    AttemptHistory grown = store.Load("ship", kModel);
    grown.attempts.push_back(MakeAttempt(9000, 8, many));
    grown.attempts.back().sound = "ship@" + kModel + "-9000.sf6";
    const size_t newIndex = FormatAttemptHistory(grown).size();
    // The probe uses the bitrate of kept attempts to learn the sound's size. It lies outside the
    // store's folder, so the later comparison of names is not disturbed.
    EncodeWavFile(ParamsForBitrate(kAttemptSoundKbps), recording, folder.File("probe.sf6"));
    const size_t soundSize = std::filesystem::file_size(folder.File("probe.sf6"));
    ASSERT_LT(soundSize, newIndex) << "the fixture must let the sound fit where the history does not";

    struct Case {
        const char* what;
        // Half the sound's size stops the sound itself. The second limit is midway between the
        // larger of sound and old history and the new history: with 1000, 200 and 1800 bytes it is
        // 1400, so the sound fits and the history does not.
        rlim_t limit;
    } cases[] = {{"the sound", soundSize / 2},
                 {"the history", (std::max(soundSize, before.size()) + newIndex) / 2}};
    // By default, writing past the limit ends the process with this signal. Ignored, it lets the
    // write fail with an error that the store can report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        // The soft limit alone is lowered. The hard limit stays as it was, so the process may
        // raise the soft one again without special rights.
        rlimit limited = saved;
        limited.rlim_cur = c.limit;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        std::string error;
        std::error_code result = store.Add("ship", kModel, MakeAttempt(9000, 8, many), recording, error);
        // Restored before the checks, so that the test's own output is not cut off by the limit.
        setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_TRUE(result);
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(test::ReadFile(path), before);
        EXPECT_EQ(FolderNames(store.Folder()), namesBefore);  // nothing half written left behind
    }
    std::signal(SIGXFSZ, oldHandler);
    // The same attempt is accepted now and the count goes from 3 to 4, so the two failures left no
    // trace of it in the history.
    Add("ship", kModel, MakeAttempt(9000, 8, many));  // with room again it is kept
    EXPECT_EQ(store.Load("ship", kModel).attempts.size(), 4u);
}

// Kept attempts queue on the file writer (held here): the list shows them at
// once, and the disk gets them in the order kept, the bound applied.
TEST_F(AttemptStoreTest, KeptAttemptsShowAtOnceAndReachTheDiskInOrder) {
    Add("ship", kModel, MakeAttempt(1000, 1));
    AttemptHistory shown;
    {
        // The gate holds the writer until the end of this block, so what is checked inside it
        // cannot depend on how fast the disk is.
        test::WriteGate gate;
        std::string error;
        for (int i = 2; i <= 23; ++i)
            ASSERT_TRUE(store.Keep("ship", kModel, MakeAttempt(1000 * i, i % 11), recording, error)) << error;
        // The same recording valued again takes the newest one's place.
        ASSERT_TRUE(store.Keep("ship", kModel, MakeAttempt(23500, 9), recording, error, true)) << error;
        shown = store.Load("ship", kModel);
        EXPECT_TRUE(store.Queued("ship", kModel));
        EXPECT_EQ(store.Models("ship"), std::vector<std::string>{kModel});
        // Reads the file directly, past the store, which would add the queued attempts. Complaints
        // go to the log vector, so a damaged file would also fail the last check of the test.
        EXPECT_EQ(ParseAttemptHistory(test::ReadFile(store.HistoryPath("ship", kModel)), logged).attempts.size(),
                  1u);  // nothing written yet
    }
    ASSERT_EQ(shown.attempts.size(), kKeptAttempts);
    // Times 1000 to 23000 make 23 attempts, and 23500 replaces 23000, so there are still 23. The
    // bound drops 1000, 2000 and 3000; the list starts at 4000, with 22000 next to last.
    EXPECT_EQ(shown.attempts.front().timeMs, 4000);
    EXPECT_EQ(shown.attempts[kKeptAttempts - 2].timeMs, 22000);
    EXPECT_EQ(shown.attempts.back().timeMs, 23500);
    FileWriter().Drain();
    EXPECT_FALSE(store.Queued("ship", kModel));
    std::vector<std::string> bad;
    const AttemptHistory written = ParseAttemptHistory(test::ReadFile(store.HistoryPath("ship", kModel)), bad);
    EXPECT_EQ(written.attempts, shown.attempts);
    std::vector<std::string> expected{FileNameOfPath(store.HistoryPath("ship", kModel))};
    for (const Attempt& attempt : written.attempts) expected.push_back(attempt.sound);
    std::sort(expected.begin(), expected.end());
    // The folder must hold the history and the listed sounds and nothing else, so the sounds of
    // dropped and replaced attempts may not remain.
    EXPECT_EQ(FolderNames(store.Folder()), expected);
    EXPECT_TRUE(logged.empty());
}

// The program ends (exit) while attempts are still queued: they are written.
TEST_F(AttemptStoreTest, AttemptsStillQueuedAtTheEndAreWritten) {
    // Two seconds of sound give each queued write more work, so the queue should still be busy
    // when the child asks about it.
    const std::string longer = test::WriteTone(folder, "long.wav", 2000);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TAttemptStore mine(store.Folder(), nullptr);
        std::string error;
        {
            // Holds the writer while all five are queued. The block ends before the exit, so the
            // writer is free to work when the program closes.
            test::WriteGate gate;
            // Leaves at once, without the exit handlers, because a refused attempt already decides
            // the result; the parent sees code 2.
            for (int i = 1; i <= 5; ++i)
                if (!mine.Keep("sheep", kModel, MakeAttempt(1000 * i, i), longer, error)) ::_exit(2);
        }
        // A normal exit runs the exit handlers and static destructors, and the queue has to be
        // written out there. Local objects are not destroyed, so the child does not remove the
        // test folder the parent still reads.
        std::exit(mine.Queued("sheep", kModel) ? 0 : 3);  // 3: nothing was left to wait for
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const AttemptHistory history = store.Load("sheep", kModel);
    ASSERT_EQ(history.attempts.size(), 5u);
    // Every attempt must be there in order with a complete sound: two seconds are 44100 samples,
    // give or take 2205. A sound cut short by the exit would fall outside that.
    for (int i = 1; i <= 5; ++i) {
        const Attempt& attempt = history.attempts[static_cast<size_t>(i - 1)];
        EXPECT_EQ(attempt.timeMs, 1000 * i);
        TSF6Params params{};
        DecodeToWavFile(params, store.SoundPath(attempt), folder.File("back.wav"));
        EXPECT_NEAR(static_cast<double>(test::ReadMono(folder.File("back.wav")).size()), 22050 * 2.0, 22050 * 0.1);
    }
}

}  // namespace
}  // namespace qrv
