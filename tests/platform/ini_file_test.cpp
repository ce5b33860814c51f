/*
 * Checks that IniFile gives back what was put into it, through text and through files on disk, and
 * that SettingsStore does the same for settings under a path. The round trips save one object and
 * load the file into a second, so the answer cannot come from the first one's memory. Load returns
 * true on success, but Save returns an error code that is false on success, hence the opposite
 * assertions side by side.
 */
#include "platform/ini_file.h"

#include "platform/atomic_file.h"
#include "platform/settings_store.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace qrv {
namespace {

// Section and key names match whatever their case, so "[Ex1]" and "[ex1]" are one section holding
// both Key and other. Blanks around a value are dropped.
TEST(IniFileTest, ProfileSemantics) {
    IniFile ini;
    ini.LoadFromText("[Ex1]\nKey =  some value  \n[ex1]\nother=2\n");
    EXPECT_EQ(ini.Read("EX1", "KEY", ""), "some value");
    EXPECT_EQ(ini.Read("ex1", "Other", ""), "2");
    EXPECT_TRUE(ini.HasSection("eX1"));
    EXPECT_EQ(ini.Read("Ex1", "absent", "fallback"), "fallback");
}

TEST(IniFileTest, SaveAndLoadRoundTrip) {
    test::TempFolder folder;
    IniFile ini;
    ini.Write("Stat", "UserA", "Y;N;S");
    ini.Write("Stat", "Привет", "да");
    ASSERT_FALSE(ini.Save(folder.File("stat.ini")));
    IniFile again;
    ASSERT_TRUE(again.Load(folder.File("stat.ini"), FileKind::Statistics));
    EXPECT_EQ(again.Read("stat", "usera", ""), "Y;N;S");
    EXPECT_EQ(again.Read("Stat", "Привет", ""), "да");
    EXPECT_TRUE(
        IniFile().Load(folder.File("missing.ini"), FileKind::Statistics));  // a missing file is an empty one
}

TEST(IniFileTest, KeysAndValuesRoundTripWhateverTheyHold) {
    // These entries hold characters that mean something else in a line of the file. Written bare,
    // "a=b" would split at its first "=" and read back as key "a", a leading ";" would make a
    // comment, and a line break would end the entry early.
    const std::pair<std::string, std::string> entries[] = {
        {"KEY ENDING IN A SPACE ", "value"},
        {" leading", "  both ends  "},
        {"BLOCK\nON TWO LINES", "name=b1\nb2,right=Y,;"},
        {"a=b", "crlf\r\nand\ttab"},
        {";not a comment", "\"quoted\""},
        {"[not a section", "back\\slash\x01control"},
        {"plain", "plain"},
    };
    test::TempFolder folder;
    IniFile ini;
    for (const auto& [key, value] : entries) ini.Write("Grammatics", key, value);
    ASSERT_FALSE(ini.Save(folder.File("stat.ini")));
    IniFile again;
    ASSERT_TRUE(again.Load(folder.File("stat.ini"), FileKind::Statistics));
    std::vector<std::string> keys = again.Keys("Grammatics");
    // Stops the test on a wrong count, because the loop below uses the same index for both lists.
    // It also expects the keys in the order they were written.
    ASSERT_EQ(keys.size(), std::size(entries));
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i], entries[i].first);
        EXPECT_EQ(again.Read("Grammatics", entries[i].first, "?"), entries[i].second) << entries[i].first;
    }
    // Plain entries are written as they are; a quoted value of another tool loses its quotes.
    EXPECT_NE(test::ReadFile(folder.File("stat.ini")).find("plain = plain\n"), std::string::npos);
    again.LoadFromText("[A]\nk=\"  spaced  \"\n");
    EXPECT_EQ(again.Read("A", "k", ""), "  spaced  ");
}

TEST(IniFileTest, SaveFollowsSymlinksAndKeepsTheMode) {
    test::TempFolder folder;
    std::string real = folder.Write("data/real.ini", "[A]\nk=old\n");
    ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
    // The link's target is relative, so it counts from the folder the link lies in, not from the
    // process's current folder.
    ASSERT_EQ(::symlink("data/real.ini", folder.File("stat.ini").c_str()), 0);
    IniFile ini;
    ASSERT_TRUE(ini.Load(folder.File("stat.ini"), FileKind::Statistics));
    ini.Write("A", "k", "new");
    ASSERT_FALSE(ini.Save(folder.File("stat.ini")));
    // lstat looks at the link itself and stat at the file behind it. The first shows that the save
    // did not put a plain file in the link's place, the second that the mode survived.
    struct stat link {}, target {};
    ASSERT_EQ(::lstat(folder.File("stat.ini").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    ASSERT_EQ(::stat(real.c_str(), &target), 0);
    // The mask removes the file type bits from st_mode and leaves the permissions to compare.
    EXPECT_EQ(target.st_mode & 07777, 0600u);
    EXPECT_NE(test::ReadFile(real).find("k = new"), std::string::npos);
}

TEST(IniFileTest, AFolderInTheFilesPlaceGivesTheReason) {
    test::TempFolder folder;
    std::filesystem::create_directories(folder.File("stat.ini"));
    IniFile ini;
    std::error_code error;
    // Unlike a missing file, which loads as an empty one, a folder is a failure, and the caller
    // learns why.
    EXPECT_FALSE(ini.Load(folder.File("stat.ini"), FileKind::Statistics, error));
    EXPECT_EQ(error, std::errc::is_a_directory);
    EXPECT_EQ(ini.Save(folder.File("stat.ini")), std::errc::is_a_directory);
}

TEST(IniFileTest, FailedSaveKeepsWhatWasThereAndLeavesNoTemporaryFile) {
    test::TempFolder folder;
    // A folder in the file's place makes the final rename fail, even for root.
    folder.Write("f.ini/keep", "old");
    IniFile ini;
    ini.Write("A", "k", "new");
    EXPECT_TRUE(ini.Save(folder.File("f.ini")));
    EXPECT_EQ(test::ReadFile(folder.File("f.ini/keep")), "old");
    // Counts what the failed save left in the folder: f.ini alone gives 1, and a forgotten
    // temporary file would make it 2.
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST(IniFileTest, SaveIntoMissingFolderFailsWithReason) {
    test::TempFolder folder;
    IniFile ini;
    ini.Write("A", "k", "v");
    // Save does not create folders; a SettingsStore does, as its own test shows.
    std::error_code error = ini.Save(folder.File("no/such/folder/f.ini"));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

// Files edited by hand or cut short: what the program saves reads back the same.
TEST(IniFileTest, OddLinesReadAsTheyWillBeSaved) {
    struct {
        const char* text;
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"[A]\rk=v\r", "A", "k", "v"},            // lone carriage returns end lines
        {"[A\nk=v\n", "A", "k", "v"},             // a section name without its "]"
        {"\xEF\xBB\xBF[A]\r\n\xEF\xBB\xBFk=v", "A", "k", "v"},  // byte order marks
    };
    for (const auto& c : cases) {
        IniFile ini;
        ini.LoadFromText(c.text);
        EXPECT_EQ(ini.Read(c.section, c.key, "?"), c.value) << c.text;
        IniFile again;
        // The first reading is written out as text and read again. For "[A" without its bracket,
        // both readings must give section A with k = v.
        again.LoadFromText(ini.ToText());
        EXPECT_EQ(again.Sections(), ini.Sections()) << c.text;
        EXPECT_EQ(again.Read(c.section, c.key, "?"), c.value) << c.text;
    }
}

TEST(SettingsStoreTest, WritesCreateTheFolderAndReadBack) {
    test::TempFolder folder;
    SettingsStore store(folder.File("config/quorvane/settings.ini"));
    // The file does not exist yet, and asking about a section in it is answered with false.
    EXPECT_FALSE(store.HasSection("Software\\Course"));
    ASSERT_FALSE(store.WriteText("Software\\Course", "WorkDir", "/srv/work"));
    EXPECT_TRUE(store.HasSection("software\\course"));
    // A second store on the same path has to find the value on disk.
    SettingsStore other(store.Path());
    EXPECT_EQ(other.ReadText("Software\\Course", "WorkDir", ""), "/srv/work");
}

}  // namespace
}  // namespace qrv
