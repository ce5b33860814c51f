#include "platform/ini_file.h"

#include "platform/settings_store.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace qrv {
namespace {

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
    ASSERT_TRUE(again.Load(folder.File("stat.ini")));
    EXPECT_EQ(again.Read("stat", "usera", ""), "Y;N;S");
    EXPECT_EQ(again.Read("Stat", "Привет", ""), "да");
    EXPECT_TRUE(IniFile().Load(folder.File("missing.ini")));  // a missing file is an empty one
}

TEST(IniFileTest, FailedSaveKeepsWhatWasThereAndLeavesNoTemporaryFile) {
    test::TempFolder folder;
    // A folder in the file's place makes the final rename fail, even for root.
    folder.Write("f.ini/keep", "old");
    IniFile ini;
    ini.Write("A", "k", "new");
    EXPECT_TRUE(ini.Save(folder.File("f.ini")));
    EXPECT_EQ(test::ReadFile(folder.File("f.ini/keep")), "old");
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
        again.LoadFromText(ini.ToText());
        EXPECT_EQ(again.Sections(), ini.Sections()) << c.text;
        EXPECT_EQ(again.Read(c.section, c.key, "?"), c.value) << c.text;
    }
}

TEST(SettingsStoreTest, WritesCreateTheFolderAndReadBack) {
    test::TempFolder folder;
    SettingsStore store(folder.File("config/quorvane/settings.ini"));
    EXPECT_FALSE(store.HasSection("Software\\Course"));
    ASSERT_FALSE(store.WriteText("Software\\Course", "WorkDir", "/srv/work"));
    EXPECT_TRUE(store.HasSection("software\\course"));
    SettingsStore other(store.Path());
    EXPECT_EQ(other.ReadText("Software\\Course", "WorkDir", ""), "/srv/work");
}

}  // namespace
}  // namespace qrv
