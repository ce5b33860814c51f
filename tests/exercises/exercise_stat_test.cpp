#include "exercises/exercise_stat.h"

#include "platform/confined_folders.h"
#include "platform/event_guard.h"
#include "platform/ini_file.h"
#include "platform/write_queue.h"
#include "shell/phon_var.h"
#include "test_support.h"
#include "write_gate.h"

#include <glib.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace qrv {
namespace {

// The state folder is only named here, not created: the first write makes it. With no stat.ini in
// the course folder, the store settles on state/stat.ini.
class StatTest : public ::testing::Test {
protected:
    void SetUp() override {
        store.SetInstallation(folder.File("course"), "quorvane");
        std::filesystem::create_directories(folder.File("course"));
        store.options.TempDir = folder.File("state");
    }
    // The writes queued by a test are done before its folder goes.
    void TearDown() override { FileWriter().Drain(); }
    // Declared before the store, so it is destroyed after it.
    test::TempFolder folder;
    TPhonVar store;
};

TEST_F(StatTest, TextEntryRecordBothWays) {
    TEx1Stat stat(store);
    stat.Key = "c:\\course\\page.htm1";
    stat.PutFieldState("b1", "e1", "Y1");
    stat.PutFieldState("b1", "e2", "Y2");
    stat.PutBlockResult("b1", "Y");
    stat.PutFieldState("b2", "e3", "N1");
    stat.PutBlockResult("b2", "N");
    // Each block is its name, its result and its fields in the order they were put, every part
    // followed by a comma and the block closed by a semicolon.
    EXPECT_EQ(stat.Record(), "name=b1,right=Y,e1=Y1,e2=Y2,;name=b2,right=N,e3=N1,;");
    stat.Save();

    TEx1Stat again(store);
    again.Load("C:\\COURSE\\PAGE.HTM1");  // keys compare without regard to case
    ASSERT_EQ(again.BlockCount(), 2);
    EXPECT_EQ(again.Record(), stat.Record());
    EXPECT_EQ((*again.BlockFields("b1"))[1].first, "e2");
    // Load above could be served from the queue, but ReadFile goes to the disk, so the write has
    // to be finished first.
    FileWriter().Drain();
    EXPECT_EQ(test::ReadFile(store.StatFilePath()).find("[Grammatics]"), 0u);
}

TEST_F(StatTest, TextEntryParsingAndChanges) {
    TEx1Stat stat(store);
    stat.ParseRecord("name=b1,right=Y,e1=Y1,;;name=b2,right=N,e3=N1,;");
    EXPECT_EQ(stat.BlockCount(), 1);  // the empty piece ends the walk
    EXPECT_EQ(stat.GetBlockResult("nope"), "S");
    // A field put into an unknown block creates that block, and its result stays S until
    // PutBlockResult sets one.
    stat.PutFieldState("new", "x1", "N1");
    EXPECT_EQ(stat.GetBlockResult("new"), "S");
    stat.PutFieldState("b1", "E1", "N1");  // ids without regard to case
    EXPECT_EQ(stat.BlockFields("b1")->size(), 1u);
    // A reset keeps the blocks, the fields and the first spelling of each id (e1, not E1); only
    // the results and states go back to S.
    stat.ResetAll();
    EXPECT_EQ(stat.Record(), "name=b1,right=S,e1=S,;name=new,right=S,x1=S,;");
    // FirstBlock starts the walk that NextBlock continues, and an empty name marks its end, also
    // for a record without blocks.
    EXPECT_EQ(stat.FirstBlock(), "b1");
    EXPECT_EQ(stat.NextBlock(), "new");
    EXPECT_EQ(stat.NextBlock(), "");
    EXPECT_EQ(TEx1Stat(store).FirstBlock(), "");
}

TEST_F(StatTest, ChoiceRecordBothWays) {
    TAEx1Stat stat(store);
    stat.Kind = 1;
    stat.PutResult("q1", "Y");
    stat.PutChosenText("q1", "house");
    stat.PutRightText("q1", "house");
    stat.PutChosenText("q2", "mouse");  // a new item pads the other lists
    stat.PutResult("q2", "N");
    stat.PutRightText("q2", "horse");
    // The record is Kind, a bar, then the items separated by semicolons, each as
    // id#result#chosen#right. The lists run in parallel, so q2 lines up even though its chosen
    // text was put before its result.
    EXPECT_EQ(stat.Record(), "1|q1#Y#house#house;q2#N#mouse#horse");
    TAEx1Stat empty(store);
    EXPECT_EQ(empty.Record(), "0|");
    // An unknown item counts as wrong here, whereas an unknown block of a text entry record gives
    // S.
    EXPECT_EQ(empty.GetResult("absent"), 'N');

    TAEx1Stat parsed(store);
    // Of the 12 before the bar only the leading 1 becomes Kind, and the two empty texts after the
    // result are accepted.
    parsed.ParseRecord("12|a#Y##");
    EXPECT_EQ(parsed.Kind, 1);
    EXPECT_EQ(parsed.GetResult("a"), 'Y');
    EXPECT_EQ(parsed.GetChosenText("a"), "");

    stat.Key = "page.htm";
    stat.Save();
    TAEx1Stat loaded(store);
    loaded.Load("PAGE.HTM");
    EXPECT_EQ(loaded.Record(), stat.Record());
}

TEST_F(StatTest, FileLocationAndCyrillicKeys) {
    // Candidate 3 (the temporary folder) when nothing exists.
    EXPECT_EQ(store.StatFilePath(), folder.File("state/stat.ini"));
    store.WriteExerciseStat("Grammatics", "урок1.htm", "name=b,right=Y,;");
    EXPECT_EQ(store.ReadExerciseStat("Grammatics", "урок1.htm"), "name=b,right=Y,;");
    FileWriter().Drain();
    // The key is stored in capitals for its Latin letters only: htm becomes HTM while the Cyrillic
    // part keeps its case.
    EXPECT_NE(test::ReadFile(folder.File("state/stat.ini")).find("урок1.HTM"), std::string::npos);
    // A file in the program's folder wins over the temporary one.
    folder.Write("course/stat.ini", "[Grammatics]\nP=1\n");
    // The path is worked out anew on each call, so a file that appears while the store is in use
    // is picked up at once, by reads as well.
    EXPECT_EQ(store.StatFilePath(), folder.File("course/stat.ini"));
    EXPECT_EQ(store.ReadExerciseStat("Grammatics", "p"), "1");
    store.WriteExerciseStat("Phon", "", "x");  // an empty key writes nothing
    EXPECT_EQ(store.ReadExerciseStat("Phon", ""), "");
}

// A hostile course: its stat.ini is a link to the learner's shell start-up
// file, beside which lie files that look like a save's temporaries; the
// working folder's stat.ini is a link to his thesis.
TEST_F(StatTest, TheStatisticsNeverReachPastTheCourseAndStateFolders) {
    const std::string bashrc = folder.Write("home/.bashrc", "export PATH=/usr/bin:$PATH\n");
    folder.Write("home/.bashrc.backup", "backup");
    folder.Write("home/.bashrc.orig12", "orig");
    const std::string thesis = folder.Write("home/thesis.odt", "thesis");
    ASSERT_EQ(::symlink("../home/.bashrc", folder.File("course/stat.ini").c_str()), 0);
    std::filesystem::create_directories(folder.File("state"));
    store.ConfineCourseFiles();
    store.CleanStatTemporaries();
    // The link in the course folder leads outside the permitted folders, so that candidate is
    // passed over although its name exists.
    EXPECT_EQ(store.StatFilePath(), folder.File("state/stat.ini"));
    EXPECT_EQ(store.ReadExerciseStat("Grammatics", "p"), "");
    store.WriteExerciseStat("Grammatics", "p", "name=b,right=Y,;");
    EXPECT_EQ(store.ReadExerciseStat("Grammatics", "p"), "name=b,right=Y,;");

    ASSERT_EQ(::symlink(thesis.c_str(), folder.File("state/results.ini").c_str()), 0);
    store.options.StatFile = "results.ini";
    EXPECT_EQ(store.ReadExerciseStat("Grammatics", "p"), "");  // the thesis is not read as statistics
    // Erasing removes the link itself and leaves its target alone.
    store.EraseStatFile();
    // symlink_status does not follow the link, so a link left behind would be noticed whatever it
    // points to.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder.File("state/results.ini"))));
    ASSERT_EQ(::symlink(thesis.c_str(), folder.File("state/results.ini").c_str()), 0);
    store.WriteExerciseStat("Grammatics", "p", "x");
    // The confinement is set by a free function and not held by the store, so it is lifted here
    // before the next test runs.
    ConfineFolders({});

    EXPECT_EQ(test::ReadFile(bashrc), "export PATH=/usr/bin:$PATH\n");
    EXPECT_EQ(test::ReadFile(thesis), "thesis");
    EXPECT_EQ(test::ReadFile(folder.File("home/.bashrc.backup")), "backup");
    EXPECT_EQ(test::ReadFile(folder.File("home/.bashrc.orig12")), "orig");
}

TEST_F(StatTest, LongRecordsKeepEveryAnswer) {
    TEx1Stat stat(store);
    stat.Key = "long";
    for (int b = 0; b < 150; ++b)
        stat.PutFieldState("block" + std::to_string(b), "field" + std::to_string(b), "Y1");
    // Guards the test data: 150 blocks of 31 to 35 characters make about 5000, well beyond the
    // length the test wants to exceed.
    ASSERT_GT(stat.Record().size(), 2047u);
    stat.Save();
    TEx1Stat again(store);
    again.Load("long");
    EXPECT_EQ(again.BlockCount(), 150);
}

TEST_F(StatTest, WriteFailureNamesTheFile) {
    // The parent of this folder is a plain file, so the folder cannot be created and the call
    // itself throws instead of failing later on the writer.
    store.options.TempDir = folder.File("blocker/sub");
    folder.Write("blocker", "a file where the folder should be");
    try {
        store.WriteExerciseStat("Grammatics", "k", "v");
        // Reached only if no exception came; without it a silent success would pass the test.
        ADD_FAILURE();
    } catch (const std::runtime_error& error) {
        const std::string prefix = "Unable to write to " + folder.File("blocker/sub/stat.ini") + ": ";
        // rfind from position 0 can match only at the very start, which makes this a prefix test.
        EXPECT_EQ(std::string(error.what()).rfind(prefix, 0), 0u) << error.what();
        EXPECT_GT(std::string(error.what()).size(), prefix.size());  // and the reason
    }
}

TEST_F(StatTest, AFolderInTheFilesPlaceIsNamedWithTheReason) {
    // The folder is in place before the write is asked for, so the error comes out of the call.
    // When it appears after queuing, the error goes to the reporter instead, as a later test
    // shows.
    std::filesystem::create_directories(folder.File("state/stat.ini"));
    try {
        store.WriteExerciseStat("Grammatics", "k", "v");
        ADD_FAILURE();
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Unable to write to " + folder.File("state/stat.ini") + ": Is a directory");
    }
}

// A statistics file in a folder of its own ("stat/results.ini"): made in
// the state folder, or the course's own when it ships one; a folder of
// that name that leads out of the course is not followed.
TEST_F(StatTest, AStatisticsFileInAFolderOfItsOwn) {
    store.options.StatFile = "stat/results.ini";
    EXPECT_EQ(store.StatFilePath(), folder.File("state/stat/results.ini"));
    store.WriteExerciseStat("Grammatics", "p", "name=b,right=Y,;");
    FileWriter().Drain();
    EXPECT_NE(test::ReadFile(folder.File("state/stat/results.ini")).find("name=b,right=Y,;"),
              std::string::npos);
    EXPECT_EQ(store.ReadExerciseStat("Grammatics", "p"), "name=b,right=Y,;");

    const std::string mine = folder.Write("home/Documents/results.ini", "[Grammatics]\nP=mine\n");
    ASSERT_EQ(::symlink("../home/Documents", folder.File("course/stat").c_str()), 0);
    store.ConfineCourseFiles();
    EXPECT_EQ(store.StatFilePath(), folder.File("state/stat/results.ini"));
    EXPECT_EQ(store.ReadExerciseStat("Grammatics", "p"), "name=b,right=Y,;");
    ConfineFolders({});
    EXPECT_EQ(test::ReadFile(mine), "[Grammatics]\nP=mine\n");

    std::filesystem::remove(folder.File("course/stat"));
    folder.Write("course/stat/results.ini", "[Grammatics]\nP=shipped\n");
    EXPECT_EQ(store.StatFilePath(), folder.File("course/stat/results.ini"));
    EXPECT_EQ(store.ReadExerciseStat("Grammatics", "p"), "shipped");
}

// A file another program wrote (the Windows original: "\r\n", no blanks
// round "=", a comment) keeps every other byte when a result is saved: the
// one line changes, a new key joins its section, a new section comes last.
TEST_F(StatTest, ASaveChangesOnlyItsOwnLine) {
    const std::string original =
        "; kept by "
        "hand\r\n[Grammatics]\r\nTEXT/P1.HTM1=name=b1,right=N,;\r\nTEXT/P2.HTM1=name=b,right=Y,;\r\n"
        "\r\n[Other]\r\nx=1\r\n";
    folder.Write("state/stat.ini", original);
    store.WriteExerciseStat("Grammatics", "text/p1.htm1", "name=b1,right=Y,;");
    FileWriter().Drain();
    std::string expected = original;
    expected.replace(expected.find("TEXT/P1.HTM1=name=b1,right=N,;"), 30, "TEXT/P1.HTM1 = name=b1,right=Y,;");
    EXPECT_EQ(test::ReadFile(folder.File("state/stat.ini")), expected);

    store.WriteExerciseStat("Grammatics", "text/p3.htm1", "name=c,right=S,;");
    store.WriteExerciseStat("Phon", "Text/p4.htmpairs", "##Count~2_ship~7_");
    FileWriter().Drain();
    expected.insert(expected.find("\r\n\r\n[Other]"), "\r\nTEXT/P3.HTM1 = name=c,right=S,;");
    expected += "\r\n[Phon]\r\nText/p4.htmpairs = ##Count~2_ship~7_\r\n";
    EXPECT_EQ(test::ReadFile(folder.File("state/stat.ini")), expected);
    // And an earlier version of this program reads it as it reads its own.
    IniFile earlier;
    earlier.Load(folder.File("state/stat.ini"), FileKind::Statistics);
    EXPECT_EQ(earlier.Keys("Grammatics"),
              (std::vector<std::string>{"TEXT/P1.HTM1", "TEXT/P2.HTM1", "TEXT/P3.HTM1"}));
    EXPECT_EQ(earlier.Read("Phon", "Text/p4.htmpairs", ""), "##Count~2_ship~7_");
    EXPECT_EQ(earlier.Read("Other", "x", ""), "1");
}

// Two running copies of the program write their results at the same time.
TEST_F(StatTest, TwoProcessesLoseNoWrite) {
    constexpr int kWrites = 300;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        // Each child writes keys of its own (p0_0, p1_0 and so on) into the same file, so a save
        // that put back an older copy of the file would show as missing keys.
        children[c] = ::fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            for (int i = 0; i < kWrites; ++i)
                store.WriteExerciseStat("Grammatics", "p" + std::to_string(c) + "_" + std::to_string(i), "x");
            // _exit runs neither TearDown nor destructors: the child must therefore empty its
            // queue by hand, and it leaves the shared folder to the parent.
            FileWriter().Drain();
            ::_exit(0);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // All 600 keys have to be there, 300 from each child.
    EXPECT_EQ(store.ExerciseStatKeys("Grammatics").size(), 2u * kWrites);
}

TEST_F(StatTest, SummaryOverAllTextEntryResults) {
    folder.Write("state/stat.ini",
                 "[Grammatics]\nA=name=1,right=Y,;name=2,right=Y,;name=3,right=N,;\n"
                 "B=name=1,right=Y,;name=2,right=S,;\n[AudiEx1]\nC=1|q#Y##\n");
    // A gives three blocks and B two, so 5 in all; the right ones are two of A and one of B. The S
    // block counts towards the total only, and the AudiEx1 section is left out.
    TextExerciseTotals totals = CountTextExerciseResults(store);
    EXPECT_EQ(totals.total, 5);
    EXPECT_EQ(totals.right, 3);
}

// The writer is held: what a page saved is still queued when the next page
// (the statistics page, the summary) reads it.
TEST_F(StatTest, ReadsSeeTheWritesQueuedBeforeThem) {
    folder.Write("state/stat.ini", "[Grammatics]\nA=name=1,right=N,;\n");
    const std::string before = test::ReadFile(folder.File("state/stat.ini"));
    test::WriteGate gate;
    store.WriteExerciseStat("Grammatics", "a", "name=1,right=Y,;");
    store.WriteExerciseStat("Grammatics", "b", "name=1,right=N,;");
    store.WriteExerciseStat("Grammatics", "b", "name=1,right=Y,;name=2,right=Y,;");
    store.WriteExerciseStat("Phon", "pairs", "##Count~8_ship~7_");
    EXPECT_EQ(test::ReadFile(folder.File("state/stat.ini")), before);  // nothing written yet
    EXPECT_EQ(store.ReadExerciseStat("Grammatics", "A"), "name=1,right=Y,;");
    EXPECT_EQ(store.ReadExerciseStat("Grammatics", "b"), "name=1,right=Y,;name=2,right=Y,;");
    EXPECT_EQ(store.ReadExerciseStat("Phon", "pairs"), "##Count~8_ship~7_");
    EXPECT_EQ(store.ExerciseStatKeys("Grammatics"), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(CountTextExerciseResults(store).right, 3);
    gate.Release();
    FileWriter().Drain();
    IniFile written;
    written.Load(folder.File("state/stat.ini"), FileKind::Statistics);
    EXPECT_EQ(written.Read("Grammatics", "B", ""), "name=1,right=Y,;name=2,right=Y,;");
    EXPECT_EQ(written.Read("Phon", "pairs", ""), "##Count~8_ship~7_");
    EXPECT_EQ(store.ReadExerciseStat("Grammatics", "b"), "name=1,right=Y,;name=2,right=Y,;");
}

// A write that fails on the writer (the file's place taken after it was
// queued) is reported on the main loop with the file's name and the reason,
// and reads no longer show it.
TEST_F(StatTest, AWriteThatFailsLaterIsReported) {
    std::vector<std::string> reported;
    SetErrorReporter([&](const std::string& where, const std::string& message) {
        reported.push_back(where + ": " + message);
    });
    {
        // The gate's scope ends only after the folder has taken the file's place, so the writer
        // meets the folder and not a free path.
        test::WriteGate gate;
        store.WriteExerciseStat("Grammatics", "k", "v");
        std::filesystem::create_directories(folder.File("state/stat.ini"));
    }
    FileWriter().Drain();
    // The report arrives through the default main context. Draining comes first so that it is
    // already posted, and FALSE lets the loop stop when nothing is pending.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    // The reporter refers to the local vector, so it is removed before the test returns.
    SetErrorReporter(nullptr);
    EXPECT_EQ(reported, std::vector<std::string>{"statistics: Unable to write to " +
                                                 folder.File("state/stat.ini") + ": Is a directory"});
    EXPECT_EQ(store.ReadExerciseStat("Grammatics", "k"), "");
}

}  // namespace
}  // namespace qrv
