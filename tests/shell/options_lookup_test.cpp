// The options file: key lookup rules, conversions and the loader's failures.
#include "platform/confined_folders.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/settings_store.h"
#include "shell/console_log.h"
#include "shell/phon_var.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <unistd.h>

namespace qrv {
namespace {

// Feeds small XML texts to the option store and checks what it reads, what it refuses and what it
// reports. The lookup and conversion tests parse a text straight into the store's document and
// call the readers. The loader tests write the text into a temporary folder, run the whole load
// and then look at the option fields, the source noted for each key, the recorded message boxes or
// the console. The fixture builds a new folder, recorder, settings file and store for each test.
// The current folder belongs to the whole process, so code that changes it puts it back when it is
// done.
size_t IndexOfKey(const std::string& key) {
    const auto& keys = OptionKeys();
    for (size_t i = 0; i < keys.size(); ++i)
        if (key == keys[i].key) return i;
    // ADD_FAILURE marks the test as failed without leaving the function, so an unknown key still
    // returns a usable index 0. The checks that follow then look at the wrong entry, and this
    // message tells why.
    ADD_FAILURE() << "no key " << key;
    return 0;
}

// Members are destroyed in reverse order: the store and the settings go first, then the box scope
// before the recorder it was built on, and the temporary folder last.
class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // From here on the boxes that the loader and the converters show are collected in
        // recorder.shown, where a test can count them and read their texts.
        boxes_ = std::make_unique<ScopedBoxes>(recorder);
        settings = std::make_unique<SettingsStore>(folder.File("config/settings.ini"));
        // The second name is the stem of the options file: Load writes quorvane.xml into this same
        // folder, and that is the file LoadOptions opens.
        store.SetInstallation(folder.Path(), "quorvane");
        ::setenv("XDG_STATE_HOME", folder.File("state").c_str(), 1);
    }

    // Runs the real loader on the given text. It may be called several times in one test: the file
    // is replaced each time, but the store and the recorder carry on, so boxes from an earlier
    // call stay in the list unless the test clears it.
    LoadOutcome Load(const std::string& xml) {
        folder.Write("quorvane.xml", xml);
        // As the program runs: in the course folder, where relative folders lie.
        const std::filesystem::path cwd = std::filesystem::current_path();
        std::filesystem::current_path(folder.Path());
        const LoadOutcome outcome = store.LoadOptions(*settings);
        // Put back before returning, so a failed ASSERT in the caller cannot leave later tests in
        // a folder that is about to vanish.
        std::filesystem::current_path(cwd);
        return outcome;
    }

    // Skips the file and the loader, so the readers can be called on exactly this document. The
    // ASSERT only leaves this helper: on malformed XML the test is marked as failed, but the
    // caller goes on.
    void Parse(const std::string& xml) { ASSERT_TRUE(store.Document().load_string(xml.c_str())); }

    test::TempFolder folder;
    RecordingBoxes recorder;
    std::unique_ptr<ScopedBoxes> boxes_;
    std::unique_ptr<SettingsStore> settings;
    TPhonVar store;
};

// Each row is a document of its own with one key. The fallback passed in is the word "default", so
// a row expecting it proves that the value in the document was passed over, and not that an empty
// text was read.
TEST_F(OptionsTest, KeyLookupRules) {
    struct {
        const char* xml;
        const char* key;
        const char* expected;
    } cases[] = {
        {R"(<options><dir name="A"><var name="k" value="v"/></dir></options>)", "/A/k", "v"},
        // a disabled dir turns off everything below it
        {R"(<options><dir name="A" disabled="1"><dir name="B"><var name="k" value="v"/></dir></dir></options>)",
         "/A/B/k", "default"},
        {R"(<options><dir name="A"><var name="k" value="v" disabled="1"/></dir></options>)", "/A/k",
         "default"},
        // only the exact text "1" disables
        {R"(<options><dir name="A" disabled="true"><var name="k" value="v"/></dir></options>)", "/A/k", "v"},
        {R"(<options><dir name="A"><var name="k" value="v" disabled="yes"/></dir></options>)", "/A/k", "v"},
        // a missing dir reads as the default
        {R"(<options><dir name="A"><var name="k" value="v"/></dir></options>)", "/A/Missing/k", "default"},
        // names compare exactly
        {R"(<options><dir name="a"><var name="k" value="v"/></dir></options>)", "/A/k", "default"},
        // the first match in document order wins
        {R"(<options><dir name="A"><var name="k" value="first"/><var name="k" value="second"/></dir></options>)",
         "/A/k", "first"},
        // a second dir of the same name is searched too
        {R"(<options><dir name="A"/><dir name="A"><var name="k" value="later"/></dir></options>)", "/A/k",
         "later"},
        // an empty text means the default
        {R"(<options><dir name="A"><var name="k" value=""/></dir></options>)", "/A/k", "default"},
        // a top-level var
        {R"(<options><var name="k" value="top"/></options>)", "/k", "top"},
        // quotes in a name cannot change the query
        {R"(<options><dir name="A"><var name="k" value="v"/></dir></options>)", "/A/k' or '1'='1", "default"},
        {R"(<options><var name="it's" value="quoted"/></options>)", "/it's", "quoted"},
    };
    for (const auto& c : cases) {
        Parse(c.xml);
        // EXPECT and not ASSERT, so one broken rule does not hide the rows after it; the message
        // carries the row's XML and key.
        EXPECT_EQ(store.ReadText(c.key, "default"), c.expected) << c.xml << " " << c.key;
    }
}

// One document serves all the conversions. An absent key gives the fallback quietly, while a key
// that is present with an unreadable text throws.
TEST_F(OptionsTest, IntegerAndBooleanConversions) {
    Parse(R"(<options>
      <var name="dec" value="-42"/> <var name="hex" value="$1F"/> <var name="big" value="$FFFFFFFF"/>
      <var name="word" value="12abc"/> <var name="t" value="TRUE"/> <var name="f" value="false"/>
      <var name="zero" value="0"/> <var name="seven" value="7"/> <var name="yes" value="yes"/>
      <var name="novalue"/>
    </options>)");
    EXPECT_EQ(store.ReadInteger("/dec", 0), -42);
    // The dollar sign marks hexadecimal: $1F is 1 * 16 + 15 = 31.
    EXPECT_EQ(store.ReadInteger("/hex", 0), 31);
    // Eight hex digits fill all 32 bits. The pattern is taken as it stands, so all bits set reads
    // as -1 and is not reported as too large.
    EXPECT_EQ(store.ReadInteger("/big", 0), -1);
    EXPECT_EQ(store.ReadInteger("/absent", 5), 5);
    // The whole text has to be a number; the leading 12 is not taken on its own.
    EXPECT_THROW(store.ReadInteger("/word", 0), EOptionError);
    EXPECT_TRUE(store.ReadBool("/t", false));
    EXPECT_FALSE(store.ReadBool("/f", true));
    EXPECT_FALSE(store.ReadBool("/zero", true));
    // A number counts as a boolean too: 0 is false and 7 is true. Words other than true and false,
    // such as "yes" below, throw.
    EXPECT_TRUE(store.ReadBool("/seven", false));
    EXPECT_THROW(store.ReadBool("/yes", false), EOptionError);
    // A var without a value attribute is an error, unlike one with an empty value, which reads as
    // the default in KeyLookupRules.
    EXPECT_THROW(store.ReadText("/novalue", ""), EOptionError);
}

// The conversion tries a colour name in either letter case or a number. An empty text gives the
// fallback in silence; an unreadable one gives the fallback and shows a warning.
TEST_F(OptionsTest, ColorFromText) {
    EXPECT_EQ(TPhonVar::ColorFromText("", clGreen), clGreen);
    EXPECT_EQ(TPhonVar::ColorFromText("clRed", clBlack), clRed);
    EXPECT_EQ(TPhonVar::ColorFromText("CLWHITE", clBlack), clWhite);
    // Red sits in the lowest byte and blue in the third, the reverse of the order in HTML colours:
    // $00FF0000 is blue, and 255, which is $0000FF, is red.
    EXPECT_EQ(TPhonVar::ColorFromText("$00FF0000", clBlack), clBlue);
    EXPECT_EQ(TPhonVar::ColorFromText("255", clBlack), clRed);
    // Checked before the bad name below, so that the one box counted afterwards can only come from
    // that name.
    EXPECT_TRUE(recorder.shown.empty());
    EXPECT_EQ(TPhonVar::ColorFromText("reddish", clAqua), clAqua);
    // ASSERT, because the next lines index the first box and would read past the end of an empty
    // list.
    ASSERT_EQ(recorder.shown.size(), 1u);
    EXPECT_EQ(recorder.shown[0].text, "Not valid color!");
    EXPECT_EQ(recorder.shown[0].kind, BoxKind::Warning);
}

// Covers one load from end to end: values from nested dirs, defaults for what the file leaves out,
// conversion to the field's type and the record of where each value came from.
TEST_F(OptionsTest, LoadsTheTableWithDefaultsAndConversions) {
    ASSERT_EQ(Load(R"(<options>
      <dir name="StartUp">
        <var name="UseMark" value="1"/>
        <var name="TopFile" value="top.htm"/>
        <dir name="Dirs"><var name="TextDir" value="Lessons"/></dir>
        <dir name="Mark"><var name="Color_1" value="not a colour"/></dir>
      </dir>
      <dir name="Phonemes"><var name="BgColor" value="clYellow"/></dir>
    </options>)"),
              LoadOutcome::Loaded);
    EXPECT_TRUE(store.options.UseMark);
    EXPECT_EQ(store.options.TopFile, "top.htm");
    EXPECT_EQ(store.options.TextDir, "Lessons");
    EXPECT_EQ(store.options.StatFile, "stat.ini");
    EXPECT_EQ(store.options.SolveTime, 600);  // ten minutes by default
    // This field holds a converted colour, while MarkColor1 below keeps the text from the file. A
    // bad text in the first kind can be found while loading; in the second it passes unseen.
    EXPECT_EQ(store.options.BgColor, clYellow);
    EXPECT_EQ(store.options.MinWidth, 800);
    // Colour texts are converted by their users, with their own fallback.
    EXPECT_EQ(store.options.MarkColor1, "not a colour");
    EXPECT_TRUE(recorder.shown.empty());
    const auto& keys = OptionKeys();
    // Goes through the whole key table, not just the keys above: the five written in the file must
    // be marked File and the others Default. SourceOf takes the position in OptionKeys(), so both
    // must keep the same order.
    for (size_t i = 0; i < keys.size(); ++i) {
        bool fromFile = std::string(keys[i].key) == "/StartUp/UseMark" ||
                        std::string(keys[i].key) == "/StartUp/TopFile" ||
                        std::string(keys[i].key) == "/StartUp/Dirs/TextDir" ||
                        std::string(keys[i].key) == "/StartUp/Mark/Color_1" ||
                        std::string(keys[i].key) == "/Phonemes/BgColor";
        EXPECT_EQ(store.SourceOf(i), fromFile ? OptionSource::File : OptionSource::Default) << keys[i].key;
    }
}

// The file gives minutes and the field holds seconds: 3 becomes 3 * 60 = 180. A written 0 stays 0
// and is not taken as absent, which would give the default of 600.
TEST_F(OptionsTest, SolveTimeIsKeptInSeconds) {
    Load(R"(<options><dir name="StartUp"><var name="SolveTime" value="0"/></dir></options>)");
    EXPECT_EQ(store.options.SolveTime, 0);
    Load(R"(<options><dir name="StartUp"><var name="SolveTime" value="3"/></dir></options>)");
    EXPECT_EQ(store.options.SolveTime, 180);
}

// The load reads key by key and stops at the first value it cannot convert. ShowMenu comes before
// the bad key and keeps its file value; LangDef comes after it and is never read, though the file
// names it.
TEST_F(OptionsTest, BadValueStopsTheReadingAndLaterKeysKeepDefaults) {
    Load(R"(<options>
      <dir name="StartUp"><var name="ShowMenu" value="1"/><var name="BaseFileUtf8" value="maybe"/>
        <var name="LangDef" value="en"/></dir>
    </options>)");
    EXPECT_TRUE(store.options.ShowMenu);
    EXPECT_EQ(store.options.LangDef, "");  // read after the bad key
    ASSERT_EQ(recorder.shown.size(), 1u);
    // A search from the end limited to position 0 finds the text only at the very start, so this
    // means "begins with".
    EXPECT_EQ(recorder.shown[0].text.rfind("Error processing ", 0), 0u) << recorder.shown[0].text;
    EXPECT_NE(recorder.shown[0].text.find("maybe"), std::string::npos);
    EXPECT_NE(recorder.shown[0].text.find("/StartUp/BaseFileUtf8"), std::string::npos);  // names the key
    // The key is in the file, but its value was not used, so its source stays Default.
    EXPECT_EQ(store.SourceOf(IndexOfKey("/StartUp/BaseFileUtf8")), OptionSource::Default);
}

// The product in seconds must fit a 32-bit int, whose largest value is 2147483647. 40000000
// minutes would be 2400000000 seconds and the negative case is as far out below, so both are
// refused with the same kind of message as a text that is no number.
TEST_F(OptionsTest, BadNumbersNameTheirKeyAndOverflowingMinutesAreRefused) {
    struct Case {
        const char* key;
        const char* var;
        const char* value;
    } cases[] = {
        {"/StartUp/SolveTime", "SolveTime", "40000000"},
        {"/StartUp/SolveTime", "SolveTime", "-40000000"},
        {"/StartUp/SolveTime", "SolveTime", "ten"},
    };
    for (const Case& c : cases) {
        // The recorder and the store outlive the round. Without clearing, the second round would
        // count two boxes; setting 600 again gives each round the same start.
        recorder.shown.clear();
        store.options.SolveTime = 600;
        Load(std::string(R"(<options><dir name="StartUp"><var name=")") + c.var + R"(" value=")" + c.value +
             R"("/></dir></options>)");
        ASSERT_EQ(recorder.shown.size(), 1u) << c.value;
        EXPECT_EQ(recorder.shown[0].text.rfind(std::string("Error processing ") + c.key + ": ", 0), 0u)
            << recorder.shown[0].text;
        EXPECT_EQ(store.options.SolveTime, 600) << c.value;
        EXPECT_EQ(store.SourceOf(IndexOfKey(c.key)), OptionSource::Default);
    }
    // The largest count of minutes that still fits: 35791394 * 60 = 2147483640, just 7 below the
    // limit. One minute more would overflow.
    Load(R"(<options><dir name="StartUp"><var name="SolveTime" value="35791394"/></dir></options>)");
    EXPECT_EQ(store.options.SolveTime, 35791394 * 60);
}

// Calls the loader directly, because Load would first write the file that has to be missing. Two
// boxes are expected, in this order: the warning with the path, then the error that ends the run.
TEST_F(OptionsTest, MissingFileWarnsThenEndsTheProcess) {
    EXPECT_EQ(store.LoadOptions(*settings), LoadOutcome::EndProcess);
    ASSERT_EQ(recorder.shown.size(), 2u);
    EXPECT_EQ(recorder.shown[0].text, "Not found main ini file!\n" + store.OptionsFile());
    EXPECT_EQ(recorder.shown[0].caption, "Warning!");
    EXPECT_EQ(recorder.shown[1].text.rfind("Ошибка ", 0), 0u);
    EXPECT_NE(recorder.shown[1].text.find(store.OptionsFile()), std::string::npos);
}

// The dir is never closed, so the file is found but cannot be parsed. Only the error box appears,
// without the "not found" warning of the missing file.
TEST_F(OptionsTest, MalformedFileShowsTheParserReason) {
    EXPECT_EQ(Load("<options><dir name='A'></options>"), LoadOutcome::EndProcess);
    ASSERT_EQ(recorder.shown.size(), 1u);
    EXPECT_EQ(recorder.shown[0].text.rfind("Ошибка ", 0), 0u);
    // Something must follow the fixed prefix, so an empty reason with no path fails; the wording
    // of the parser's reason is left open.
    EXPECT_GT(recorder.shown[0].text.size(), std::string("Ошибка ").size());
    EXPECT_NE(recorder.shown[0].text.find(store.OptionsFile()), std::string::npos);
}

// The font is put together from separate keys of one dir. The weight comes from the Draft key,
// where the text "bold" sets the flag.
TEST_F(OptionsTest, PhonemesFont) {
    Load(R"(<options><dir name="Phonemes">
      <var name="Name" value="DejaVu Sans"/><var name="Size" value="12"/><var name="CharSet" value="204"/>
      <var name="Draft" value="bold"/></dir></options>)");
    EXPECT_EQ(store.phonemesFont.name, "DejaVu Sans");
    EXPECT_EQ(store.phonemesFont.size, 12);
    EXPECT_EQ(store.phonemesFont.charSet, 204);
    EXPECT_TRUE(store.phonemesFont.bold);
    EXPECT_EQ(store.phonemesFont.color, clWhite);  // absent colour: white
}

// RegKey picks the section of the settings store: "My Course" leads to the section Software\My
// Course, where WorkDir was written.
TEST_F(OptionsTest, WorkFolderComesFromTheSettingsStore) {
    settings->WriteText("Software\\My Course", "WorkDir", "/srv/work");
    Load(R"(<options><dir name="StartUp"><var name="RegKey" value="My Course"/></dir></options>)");
    EXPECT_EQ(store.workDir, "/srv/work");
    Load(R"(<options><dir name="StartUp"><var name="RegKey" value="Other"/></dir></options>)");
    // The second load finds no section for "Other" and must empty workDir; keeping the folder of
    // the load before would mix up two courses.
    EXPECT_EQ(store.workDir, "");
}

TEST_F(OptionsTest, CodePageDeclarationIsHonoured) {
    // "Привет" in Windows-1251
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?><options><dir name=\"Layout\">"
        "<var name=\"TopTitle\" value=\"\xCF\xF0\xE8\xE2\xE5\xF2\"/></dir></options>";
    // Load writes the bytes unchanged, so the single-byte letters reach the parser as they are.
    // The encoding named in the XML declaration decides how they are read, and the option holds
    // UTF-8.
    Load(xml);
    EXPECT_EQ(store.options.TopTitle, "Привет");
}

// A course's options cannot point the program's files or its served
// folders anywhere but into the course folder or the program's state folder.
TEST_F(OptionsTest, ACourseCannotNameFilesOutsideItsFolders) {
    // The course gets a folder below the temporary one, so that there is something outside it to
    // point at.
    const std::string course = folder.File("course");
    folder.Write("course/Fonts/f.ttf", "font");
    // This name begins with the course folder's own name. A plain comparison of leading text would
    // take it for a part of the course; the check has to stop at whole folder names.
    folder.Write("course-sibling/secret", "secret");
    std::filesystem::create_directories(folder.File("home/Documents"));
    // A link inside the course that leads out. Its path text looks harmless, so it can only be
    // refused when the link is followed.
    ASSERT_EQ(::symlink("/etc", folder.File("course/etc").c_str()), 0);
    // Replaces the installation folder given in SetUp; the load below then reads
    // course/quorvane.xml.
    store.SetInstallation(course, "quorvane");
    const std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(course);  // as the program runs
    // The course's own state folder, as the loader plans it for options
    // that name no identity (the folder's name, then).
    folder.Write("course/quorvane.xml", "<options/>");
    ASSERT_EQ(store.LoadOptions(*settings), LoadOutcome::Loaded);
    // The state folder's name is known only after a load, and the last row of the table needs it,
    // so this first load comes before the table is built.
    const std::string state = store.StateFolder();
    ASSERT_FALSE(state.empty());
    struct Case {
        const char* key;
        std::string value;
        // A pointer to member lets each row name the field it checks, so one loop serves text
        // fields of different keys.
        std::string TOptions::*field;
        std::string used;  // empty: refused and the default used
    };
    // Relative values are judged by where they end up, not by whether they hold dots:
    // "stat/../../thesis.odt" goes into stat, back to the course and then one step out, so it is
    // refused, while "./" is the course itself and is kept as written.
    const Case cases[] = {
        {"StatFile", folder.File("home/Documents/thesis"), &TOptions::StatFile, ""},
        {"StatFile", "../../../../../../../../.." + folder.File("home/thesis.odt"), &TOptions::StatFile, ""},
        {"StatFile", "..", &TOptions::StatFile, ""},
        {"StatFile", "stat/../../thesis.odt", &TOptions::StatFile, ""},
        {"StatFile", "C:\\stat\\results.ini", &TOptions::StatFile, ""},
        {"StatFile", "results.ini", &TOptions::StatFile, "results.ini"},
        // a folder of its own, inside the course or state folder
        {"StatFile", "stat/results.ini", &TOptions::StatFile, "stat/results.ini"},
        {"Dirs/FontDir", "/", &TOptions::FontDir, ""},
        {"Dirs/FontDir", "../", &TOptions::FontDir, ""},
        {"Dirs/FontDir", folder.File("course-sibling"), &TOptions::FontDir, ""},
        {"Dirs/FontDir", "etc", &TOptions::FontDir, ""},  // a link out of the course
        {"Dirs/FontDir", "Fonts", &TOptions::FontDir, "Fonts"},
        {"Dirs/RootDir", "/", &TOptions::RootDir, ""},
        {"Dirs/RootDir", "./", &TOptions::RootDir, "./"},
        {"Dirs/TempDir", "/", &TOptions::TempDir, ""},
        {"Dirs/TempDir", folder.File("home"), &TOptions::TempDir, ""},
        {"Dirs/TempDir", "work", &TOptions::TempDir, "work"},
        {"Dirs/TempDir", state + "work/", &TOptions::TempDir, state + "work/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        const std::string key = "/StartUp/" + std::string(c.key);
        std::string xml = "<options><dir name=\"StartUp\">";
        // A slash in the key means one dir more: in "Dirs/FontDir" it is at 4, so the var is named
        // by the text from 5 on, "FontDir", inside a dir called Dirs. Without a slash the var goes
        // straight into StartUp.
        const size_t slash = std::string(c.key).find('/');
        if (slash == std::string::npos)
            xml += "<var name=\"" + std::string(c.key) + "\" value=\"" + c.value + "\"/>";
        else
            xml += "<dir name=\"Dirs\"><var name=\"" + std::string(c.key).substr(slash + 1) + "\" value=\"" +
                   c.value + "\"/></dir>";
        folder.Write("course/quorvane.xml", xml + "</dir></options>");
        // The checks below search the whole console, so a refusal reported for an earlier row
        // would be found again.
        Console().Clear();
        // A refused folder does not fail the load: it is reported on the console, the default
        // takes its place and the other options are still read.
        ASSERT_EQ(store.LoadOptions(*settings), LoadOutcome::Loaded);
        const bool refused = c.used.empty();
        // TempDir is the exception among the defaults: when its value is refused the course's
        // state folder is used, while the other fields go back to what a fresh TOptions holds.
        const std::string fallback = c.field == &TOptions::TempDir ? state : TOptions().*c.field;
        EXPECT_EQ(store.options.*c.field, refused ? fallback : c.used);
        EXPECT_EQ(store.SourceOf(IndexOfKey(key)), refused ? OptionSource::Default : OptionSource::File);
        // Holds in both directions: a refusal must name the key and the value, and an accepted
        // value must leave no such line.
        EXPECT_EQ(Console().Contains(key + ": \"" + c.value + "\""), refused);
        EXPECT_EQ(Console().Contains("refused"), refused);
    }
    ConfineFolders({});
    std::filesystem::current_path(cwd);
}

// Gives the console as one text for failure messages. It is streamed after the check, so it is
// built only when that check fails.
std::string Lines() {
    std::string text;
    for (const ConsoleLine& line : Console().Lines()) text += line.text + "\n";
    return text;
}

// One rule for every folder of course files: volumes kept side by side
// share folders beside them, unless the folder that holds them holds the
// learner's own files; a default folder that leads out (a link) is refused
// too; the working folder, which the program writes, never lies beside.
TEST_F(OptionsTest, VolumesShareFoldersBesideThem) {
    // The rules depend on where the home folder is, so home and the folders for state,
    // configuration, cache and data are all moved into the temporary tree. The machine's real home
    // then has no part in the result.
    const std::string home = folder.File("home");
    test::ScopedEnv homeVariable("HOME", home);
    test::ScopedEnv state("XDG_STATE_HOME", home + "/.local/state");
    test::ScopedEnv config("XDG_CONFIG_HOME", home + "/.config");
    test::ScopedEnv cache("XDG_CACHE_HOME", home + "/.cache");
    test::ScopedEnv data("XDG_DATA_HOME", home + "/.local/share");
    folder.Write("home/Courses/shared/Common/main.js", "");
    folder.Write("home/Documents/thesis", "mine");
    // The four courses stand for four places: two volumes in an ordinary folder, one directly in
    // the home folder and one below a hidden folder. The names end in a slash because the file
    // name is added straight after them.
    for (const char* course : {"Courses/vol1/", "Courses/vol5/", "vol3/", ".local/share/courses/vol4/"})
        folder.Write("home/" + std::string(course) + "quorvane.xml", "<options/>");
    // A link's target is read from the folder that holds the link: two steps up from Courses/vol1
    // is the home folder, so both links end in home/Documents.
    ASSERT_EQ(::symlink("../../Documents", folder.File("home/Courses/vol1/documents").c_str()), 0);
    // "Font" is the default of FontDir, so this course leads out without naming any option.
    ASSERT_EQ(::symlink("../../Documents", folder.File("home/Courses/vol5/Font").c_str()), 0);
    struct Case {
        const char* course;  // in the home folder
        const char* key;     // under /StartUp/Dirs; empty: no option
        std::string value;
        std::string TOptions::*field;
        std::string used;  // empty: refused
        // A part of the reason expected on the console; empty for accepted rows, which do not look
        // at it.
        const char* why;
    };
    // The folder holding the course decides. For Courses/vol1 that is home/Courses, so
    // "../shared/" is accepted and "../../", the home folder, is not. For vol3 it is the home
    // folder itself, so even the shared folder is refused. TempDir may not use "../shared"
    // although RootDir may.
    const Case cases[] = {
        {"Courses/vol1", "RootDir", "../shared/", &TOptions::RootDir, "../shared/", ""},
        {"Courses/vol1", "RootDir", "../", &TOptions::RootDir, "../", ""},
        {"Courses/vol1", "TextDir", "../vol2/Text", &TOptions::TextDir, "../vol2/Text", ""},
        {"Courses/vol1", "WaveDir", home + "/Courses/shared/Wav", &TOptions::WaveDir,
         home + "/Courses/shared/Wav", ""},
        {"Courses/vol1", "RootDir", "../../", &TOptions::RootDir, "",
         "outside the course folder, the folder that"},
        {"Courses/vol1", "MarkDir", "../../Documents", &TOptions::MarkDir, "", "outside the course folder"},
        {"Courses/vol1", "BlankDir", "documents", &TOptions::BlankDir, "", "outside the course folder"},
        {"Courses/vol1", "TempDir", "../shared", &TOptions::TempDir, "", "outside the course folder and the"},
        {"vol3", "RootDir", "../Courses/shared/", &TOptions::RootDir, "", "(it is the home folder)"},
        {".local/share/courses/vol4", "RootDir", "../shared", &TOptions::RootDir, "", "hidden folder"},
        {"Courses/vol5", "", "Font", &TOptions::FontDir, "", "outside the course folder"},
    };
    const std::string cwd = std::filesystem::current_path();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.course) + ": " + c.key + " = " + c.value);
        const std::string course = home + "/" + c.course;
        store.SetInstallation(course, "quorvane");
        std::filesystem::current_path(course);
        std::string xml = "<options/>";
        // An empty key leaves the options empty, so the default value itself is put to the check.
        if (*c.key)
            xml = "<options><dir name=\"StartUp\"><dir name=\"Dirs\"><var name=\"" + std::string(c.key) +
                  "\" value=\"" + c.value + "\"/></dir></dir></options>";
        folder.Write("home/" + std::string(c.course) + "/quorvane.xml", xml);
        Console().Clear();
        ASSERT_EQ(store.LoadOptions(*settings), LoadOutcome::Loaded);
        const std::string key = "/StartUp/Dirs/" + std::string(*c.key ? c.key : "FontDir");
        if (!c.used.empty()) {
            EXPECT_EQ(store.options.*c.field, c.used);
            EXPECT_FALSE(Console().Contains("refused"));
            const std::vector<std::string> served = store.CourseFolders();
            // Rebuilds the folder as the store should see it: a relative value starts from the
            // course, an absolute one stands alone. The slash is added because the served folders
            // are listed with one at the end.
            const std::string path = (c.used[0] == '/' ? "" : course + "/") + c.used;
            EXPECT_NE(std::find(served.begin(), served.end(), AbsolutePath(path + "/")), served.end());
            continue;
        }
        EXPECT_TRUE(Console().Contains(key + ": \"" + c.value + "\"")) << Lines();
        EXPECT_TRUE(Console().Contains(c.why)) << Lines();
        // Holds for the row without an option too: the default "Font" must not stay in the field
        // once it has been refused.
        EXPECT_NE(store.options.*c.field, c.value);
        // The field alone is not enough. After a refusal, nothing below Documents and not the home
        // folder itself may be among the folders served.
        for (const std::string& served : store.CourseFolders())
            EXPECT_FALSE(served.rfind(home + "/Documents", 0) == 0 || served == home + "/") << served;
    }
    ConfineFolders({});
    std::filesystem::current_path(cwd);
}

// A course tool wants every bad key at once: each is named, keeps its
// default, and the keys after it are read; no box is shown.
TEST_F(OptionsTest, ReadingEachKeyNamesEveryBadOne) {
    // Parsed without the loader, since ReadOptionsEach works on the document already in the store.
    // Good keys are placed between and after the bad ones to show that reading goes on.
    Parse(R"(<options><dir name="StartUp"><var name="UseMark" value="maybe"/><var name="LangDef" value="ru"/>
      <var name="SolveTime" value="ten"/><dir name="Mark"><var name="Color_1" value="clRedd"/></dir></dir>
      <dir name="Phonemes"><var name="Size" value="big"/><var name="Color" value="navy"/>
      <var name="PenColor" value="clGreen"/><var name="BgColor" value="#fff"/><var name="Name" value="Serif"/></dir>
      </options>)");
    const std::vector<std::string> problems = store.ReadOptionsEach();
    // The problems come in the order of the key table, not of the file: BgColor stands near the
    // end of the XML but is listed before SolveTime. "clRedd" is reported here, though an ordinary
    // load keeps such a text for its user to convert.
    const std::vector<std::string> expected = {
        "/StartUp/UseMark: 'maybe' is not a valid boolean value",
        "/StartUp/Mark/Color_1: 'clRedd' is not a colour",
        "/Phonemes/BgColor: '#fff' is not a colour",
        "/StartUp/SolveTime: 'ten' is not a valid integer value",
        "/Phonemes/Size: 'big' is not a valid integer value",
        "/Phonemes/Color: 'navy' is not a colour",
    };
    EXPECT_EQ(problems, expected);
    EXPECT_TRUE(recorder.shown.empty());
    EXPECT_FALSE(store.options.UseMark);
    EXPECT_EQ(store.options.LangDef, "ru");
    EXPECT_EQ(store.options.PenColor, "clGreen");
    // The bad colour leaves the field at its default, white, while PenColor above, a text field
    // with a valid name, keeps its text.
    EXPECT_EQ(store.options.BgColor, clWhite);
    EXPECT_EQ(store.options.SolveTime, 600);
    EXPECT_EQ(store.phonemesFont.name, "Serif");
    EXPECT_EQ(store.phonemesFont.color, clWhite);
    EXPECT_TRUE(store.options.TempDir.empty());  // no state folder made for a check
}

}  // namespace
}  // namespace qrv
