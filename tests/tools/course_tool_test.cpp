// qrv-course: the guide's course written by new, the words it refuses, and
// what check finds in a course with one fault, each naming its file.
#include "tools/course_tool.h"
#include "test_support.h"
#include "tools/guide_course.h"
#include "workbench/sound_base.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>
#include <sstream>

namespace qrv::course {
namespace {

// Fixture whose SetUp makes the guide's course anew for each test, in a folder with a space and
// Cyrillic letters in its name. A test then spoils or completes that course through the helpers
// and looks at what CheckCourse finds.
class CourseToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The code page the checks name comes from the settings: none here.
        config_ = std::make_unique<test::ScopedEnv>("XDG_CONFIG_HOME", folder.File("config"));
        // WriteBase and Write spell this folder name out again, because TempFolder::Write takes
        // names relative to its own folder; a change here has to be made there too.
        course = folder.File("Мой курс");
        std::ostringstream out;
        NewCourse(course, "Курс", out, CourseWords::Left);
    }

    // The guide's words in a base of the course, with sound files; and its
    // drill's, each word in two voices (a name with "_", in the base's order).
    static std::vector<std::string> GuideSounds() {
        // The "/" inside a voice name is part of the word; WriteBase turns it into "-" for the
        // file name.
        return {"sheep", "sheep_espeak-ng/en", "sheep_flite/slt",
                "ship",  "ship_espeak-ng/en",  "ship_flite/slt"};
    }
    // Puts one record per word into the base and a sound file beside it. Nothing here sorts the
    // words, so a caller lists them in the base's order. A second call replaces the base but
    // leaves the sound files of the first, so a shorter list takes words out of the base alone.
    void WriteBase(const std::vector<std::string>& words, bool utf8 = true) {
        TSBFList base;
        for (const std::string& word : words) {
            // A "_" sets a word in one voice apart from the page's own word; such a record gets no
            // transcription and no translation.
            const bool drill = word.find('_') != std::string::npos;
            TSoundRec r;
            r.Name = word;
            // A "/" left in the name would lead into a subfolder: "sheep_espeak-ng/en" becomes
            // "sheep-espeak-ng-en.sf6".
            r.FileName = std::regex_replace(word, std::regex("[_/]"), "-") + ".sf6";
            r.EndMs = 400;
            // This text and the translation below come back garbled in the message expected by the
            // case with BaseFileUtf8 off. There "ʃ", the bytes CA 83, reads as "Кѓ" in
            // Windows-1251. Change them together with that message.
            r.Transcription = drill ? "" : utf8 ? "[ʃɪp]" : "[sip]";
            r.Translation = drill ? "" : utf8 ? "корабль" : "ship";
            r.Segments = drill ? "d" : "s100\\|300\\ɪ";
            base.AddBytes(TSBFList::EncodeSound(r));
            folder.Write("Мой курс/Wav/" + r.FileName, "not read by check");
        }
        base.SaveToFile(course + "/words_ru.sbf");
    }

    // A missing file reads as an empty string, so a Replace on it stops at its assertion instead
    // of writing a new file.
    std::string Read(const std::string& name) { return test::ReadFile(course + "/" + name); }
    void Write(const std::string& name, const std::string& text) { folder.Write("Мой курс/" + name, text); }
    // Swaps the first occurrence of from. A text that is not there is a fatal failure, since a
    // fault that was not put in would test nothing; the assertion leaves just this function, so a
    // caller with more to do has to ask HasFatalFailure().
    void Replace(const std::string& name, const std::string& from, const std::string& to) {
        std::string text = Read(name);
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << name << " holds no " << from;
        Write(name, text.replace(at, from.size(), to));
    }

    // Joins the errors as "file: text" lines and passes over the warnings. An empty result means
    // no errors, and comparing the whole string also catches a finding too many.
    static std::string Errors(const std::vector<Finding>& findings) {
        std::string text;
        for (const Finding& f : findings)
            if (f.error) text += f.file + ": " + f.text + "\n";
        return text;
    }

    // Declared before config_, so it is destroyed after it: the environment variable is restored
    // before the folder it points into goes.
    test::TempFolder folder;
    std::unique_ptr<test::ScopedEnv> config_;
    // The full path without a slash at its end. The findings name their files beginning with it,
    // so the tests expect course + "/" + name.
    std::string course;
};

TEST_F(CourseToolTest, NewWritesTheGuidesCourseWithItsTitle) {
    for (const GuideFile& file : GuideCourseFiles())
        EXPECT_TRUE(std::filesystem::exists(course + "/" + std::string(file.path))) << file.path;
    // The title serves twice, as the window's title and as the settings key.
    EXPECT_NE(Read("quorvane.xml").find(R"(<var name="TopTitle" value="Курс"/>)"), std::string::npos);
    EXPECT_NE(Read("quorvane.xml").find(R"(<var name="RegKey" value="Курс"/>)"), std::string::npos);
    EXPECT_NE(Read("Blanks/about.xml").find("<p>Курс.</p>"), std::string::npos);
    // A title is text in the options, never markup.
    std::ostringstream out;
    // Unescaped, the quotes would end the attribute's value early, and the "<" would leave the
    // options file ill-formed.
    NewCourse(folder.File("second"), "A & <B> \"C\"", out, CourseWords::Left);
    EXPECT_NE(
        test::ReadFile(folder.File("second/quorvane.xml")).find("value=\"A &amp; &lt;B&gt; &quot;C&quot;\""),
        std::string::npos);
    // Without a title the settings key is the folder's name.
    NewCourse(folder.File("third"), "", out, CourseWords::Left);
    // Just the last part of the path becomes the key, not the whole path.
    EXPECT_NE(test::ReadFile(folder.File("third/quorvane.xml")).find(R"(<var name="RegKey" value="third"/>)"),
              std::string::npos);
}

TEST_F(CourseToolTest, NewRefusesWhatItWouldSpoil) {
    // The course from SetUp already holds files. For "no/such/course" the message names the
    // parent, "no/such", as the folder that is missing. The last case is a plain file where the
    // folder should go.
    struct Case {
        std::string folder, message;
    } cases[] = {
        {course, "is not empty"},
        {folder.File("no/such/course"), "the folder " + folder.File("no/such") + " does not exist"},
        {folder.Write("a file", "x"), "exists and is not a folder"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        try {
            NewCourse(c.folder, "", out, CourseWords::Left);
            // Reached when nothing was thrown. An exception of another type is not caught here and
            // fails the test as well.
            ADD_FAILURE() << c.folder << " was made";
        } catch (const ECourseError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

TEST_F(CourseToolTest, WordsThatCannotBeCarried) {
    // An empty answer means the word is accepted: spaces inside it, an apostrophe and letters of
    // other alphabets all pass.
    for (const char* word : {"ship", "good morning", "don't", "корабль"})
        EXPECT_EQ(WordProblem(word), "") << word;
    // Blanks alone count as empty, not as a word that begins with a space. Some of these
    // characters have a use elsewhere: "_" stands before the voice in GuideSounds, and "[id=7]" in
    // a link asks for a record by number. In the last case C3 opens a two-byte UTF-8 sequence, but
    // 28 cannot continue one.
    struct Case {
        const char* word;
        const char* message;
    } cases[] = {{"", "empty"},  {"  ", "empty"},        {" ship", "begins or ends"}, {"a_b", "'_'"},
                 {"a~b", "'~'"}, {"a=b", "'='"},         {"a[id=2]", "'['"},          {"a\"b", "'\"'"},
                 {"a#b", "'#'"}, {"a\nb", "line break"}, {"\xC3\x28", "UTF-8"}};
    for (const Case& c : cases)
        EXPECT_NE(WordProblem(c.word).find(c.message), std::string::npos)
            << c.word << ": " << WordProblem(c.word);
}

TEST_F(CourseToolTest, WordsAnEnglishVoiceCannotRead) {
    // Accented Latin letters, digits, hyphens and apostrophes are accepted.
    for (const char* word : {"ship", "don't", "café", "good-bye", "1st", "naïve"})
        EXPECT_EQ(NotEnglishProblem(word), "") << word;
    // The second word looks like "sheep", but its two middle letters are Cyrillic; the message
    // quotes just those two, so that the author can find them.
    struct Case {
        const char* word;
        const char* message;
    } cases[] = {
        {"Сова", "(Сова, Cyrillic)"}, {"shееp", "(ее, Cyrillic)"}, {"λόγος", "Greek"}, {"船", "not Latin"}};
    for (const Case& c : cases)
        EXPECT_NE(NotEnglishProblem(c.word).find(c.message), std::string::npos)
            << c.word << ": " << NotEnglishProblem(c.word);
}

TEST_F(CourseToolTest, CheckWarnsOfWordsInLettersThatAreNotEnglish) {
    std::vector<std::string> words = GuideSounds();
    words.push_back("Сова");  // sorts after every Latin name
    WriteBase(words);
    // Such a word is a warning and not an error, so Errors() stays empty and the warnings are
    // gathered apart.
    const std::vector<Finding> findings = CheckCourse(course);
    EXPECT_EQ(Errors(findings), "");
    std::string warnings;
    for (const Finding& f : findings)
        if (!f.error) warnings += f.file + ": " + f.text + "\n";
    EXPECT_NE(warnings.find(course + "/words_ru.sbf: the word 'Сова' holds letters that are not English"),
              std::string::npos)
        << warnings;
    // The quoted form is what the message would hold if an English word were warned of too.
    EXPECT_EQ(warnings.find("'ship'"), std::string::npos) << warnings;
}

TEST_F(CourseToolTest, CheckIsCleanOnTheGuidesCourseWithItsWords) {
    WriteBase(GuideSounds());
    EXPECT_EQ(Errors(CheckCourse(course)), "");
    // Without its base it names the base and the words it lacks.
    std::filesystem::remove(course + "/words_ru.sbf");
    // The whole text is compared: the missing base gives a single error that lists both words, and
    // the pages and the drill add none of their own.
    EXPECT_EQ(Errors(CheckCourse(course)), course +
                                               "/words_ru.sbf: not found, and the pages ask for words "
                                               "(sheep, ship): qrv-course add-word makes it\n");
}

TEST_F(CourseToolTest, CheckNamesTheFileOfEachFault) {
    // The pronunciation page and the drill page, which many of the cases below spoil or expect to
    // be named.
    const std::string page = "Text/Урок 1/Произношение.htm", drill = "Text/Урок 1/Различение.htm";
    struct Case {
        const char* what;
        // Runs in the loop below, after the course has been made anew, and not when the table is
        // built.
        std::function<void()> spoil;
        std::string file;     // the finding's file, under the course
        std::string message;  // a piece of its text
    } cases[] = {
        {"a required file", [&] { std::filesystem::remove(course + "/Common/main.css"); }, "Common/main.css",
         "not found"},
        {"the structure file", [&] { std::filesystem::remove(course + "/struct.kvt"); }, "struct.kvt",
         "not found"},
        {"a number", [&] { Replace("quorvane.xml", "value=\"10\"", "value=\"ten\""); }, "quorvane.xml",
         "/StartUp/SolveTime: 'ten' is not a valid integer value"},
        {"a folder outside the course",
         [&] {
             // The new value is an absolute path, where the guide's "./" stays within the course.
             Replace("quorvane.xml", R"(<var name="RootDir" value="./"/>)",
                     R"(<var name="RootDir" value="/etc/"/>)");
         },
         "quorvane.xml", "/StartUp/Dirs/RootDir: '/etc/' lies outside the course folder"},
        {"a colour",
         [&] {
             // The lines after the colour are part of the search because Replace takes the first
             // match: they tie it to the last colour before the end of the options.
             Replace("quorvane.xml", "clGreen\"/>\n  </dir>\n</options>", "grene\"/>\n  </dir>\n</options>");
         },
         "quorvane.xml", "/Phonemes/PenColor: 'grene' is not a colour"},
        {"no pen colour", [&] { Replace("quorvane.xml", R"(<var name="PenColor" value="clGreen"/>)", ""); },
         "quorvane.xml",
         "the waveforms, drawn in /Phonemes/PenColor (#ffffff, white when not given), would be invisible"},
        {"no label colour", [&] { Replace("quorvane.xml", R"(<var name="Color" value="clNavy"/>)", ""); },
         "quorvane.xml", "the vowel labels and mark lines"},
        {"a white pen on the white page",
         [&] {
             // The search text spans a line break and its indentation, so it depends on how the
             // guide's options file is laid out.
             Replace("quorvane.xml", R"(value="clGreen"/>
  </dir>)",
                     R"(value="clWhite"/>
  </dir>)");
             // With the option's background black, the white pen would show on it; the finding
             // still names the page and #ffffff, so the check has to go by the page's own
             // background.
             Replace("quorvane.xml", R"(<var name="BgColor" value="clWhite"/>)",
                     R"(<var name="BgColor" value="clBlack"/>)");
         },
         page, "would be invisible on the background behind its pictures (#ffffff)"},
        {"a UTF-8 base read in the code page",
         [&] { Replace("quorvane.xml", R"(<var name="BaseFileUtf8" value="True"/>)", ""); }, "words_ru.sbf",
         "BaseFileUtf8 is off: the pages show them garbled (\"[КѓЙЄp] РєРѕСЂР°Р±Р»СЊ\")"},
        {"a UTF-8 page without its charset", [&] { Replace(page, "<meta charset=\"utf-8\">", ""); }, page,
         "is UTF-8 but declares no charset"},
        {"a code-page page without its charset",
         [&] { Write("Text/Урок 1/Старая.htm", "<html><body>\xCF\xF0\xE8\xE2\xE5\xF2</body></html>"); },
         "Text/Урок 1/Старая.htm", "is not UTF-8 and declares no encoding"},
        {"a page that says UTF-8 and is not", [&] { Replace(page, "Произношение</h1>", "\xCF\xF0</h1>"); },
         page, "declares UTF-8 but is not UTF-8"},
        {"a link to a missing page", [&] { Replace(page, "</body>", "<a href=\"Нет.htm\">x</a></body>"); },
         page, "the link 'Нет.htm' is not there"},
        {"a link out of the course",
         [&] { Replace(page, "</body>", "<img src=\"../../../secret.png\"></body>"); }, page,
         "lies outside the course folder"},
        {"the statistics page", [&] { std::filesystem::remove(course + "/stat/statPhon.xml"); }, page,
         "the pop-up page '../../stat/statPhon.xml' is not there"},
        {"a structure entry", [&] { Replace(page, "</body>", "<a href=\"#_text=Урок 9\">x</a></body>"); },
         page, "#_text=Урок 9: the structure (struct.kvt) has no entry 'Урок 9'"},
        {"an entry without its page",
         [&] { std::filesystem::remove(course + "/Text/Урок 1/Упражнение.htm"); }, "Navigate/Начало.htm",
         "#_text=Упражнение: the entry has no page"},
        {"a drill's sounds",
         [&] {
             // The words the pages ask for stay in the base and only the names with a voice are
             // gone, so the fault lies with the drill.
             WriteBase({"sheep", "ship"});
         },
         drill, "its drill's word 'ship' has no sounds in"},
        {"a drill's vowels", [&] { Replace(drill, R"(data-vowels="ɪ|iː")", R"(data-vowels="ɪ")"); }, drill,
         "its drill names 1 vowels (data-vowels) for 2 words"},
        {"a drill's script", [&] { std::filesystem::remove(course + "/Common/drill.js"); }, drill,
         "never sends #_initDrill: its drill does not start"},
        {"a drill that shows nothing",
         [&] { Replace("Common/drill.js", "function ShowDrill(", "function Show("); }, drill,
         "defines no ShowDrill(): its drill's words are never shown"},
        {"a word the base lacks", [&] { WriteBase({"ship"}); }, page,
         "asks for the word 'sheep', which " + course + "/words_ru.sbf lacks"},
        {"a record number beyond the base",
         [&] { Replace(page, "</body>", "<a href=\"#_sb=x[id=7]\">x</a></body>"); }, page,
         "asks for record 7"},
        {"a model's sound file", [&] { std::filesystem::remove(course + "/Wav/ship.sf6"); }, "words_ru.sbf",
         "'ship': its sound " + course + "/Wav/ship.sf6 is not there"},
        {"the mark window", [&] { std::filesystem::remove(course + "/Mark/Mark.xml"); }, "Mark/Mark.xml",
         "not found: «#_showMark» opens an empty window"},
        {"the word's mark window filled by nothing",
         [&] { Replace("Mark/MarkCommon.xml", "function FillMarkCommon(", "function Fill("); },
         "Mark/MarkCommon.xml", "defines no FillMarkCommon()"},
        {"the progress window", [&] { std::filesystem::remove(course + "/Mark/Progress.xml"); },
         "Mark/Progress.xml", "not found"},
        {"a picture without its height",
         [&] {
             // The width stays, so the height is the one attribute missing.
             Replace(page, R"(<img id="modelImg" width="560" height="90")",
                     R"(<img id="modelImg" width="560")");
         },
         page, "the picture 'modelImg' (/StartUp/PhonViewId1) has no height attribute"},
        {"no model picture", [&] { Replace(page, R"(id="modelImg")", R"(id="model")"); }, page,
         "has no picture element with the id 'modelImg'"},
    };
    for (const Case& c : cases) {
        // A spoiled course is not repaired, so each case starts again from nothing; NewCourse
        // would refuse a folder that still holds files.
        std::filesystem::remove_all(course);
        std::ostringstream out;
        NewCourse(course, "Курс", out, CourseWords::Left);
        // Written before the fault goes in: without a base the course would already have an error
        // of its own. Some cases then write a smaller base over this one.
        WriteBase(GuideSounds());
        c.spoil();
        // A failed assertion in Replace ends only Replace. Without this line the loop would go on
        // to check a course that has no fault and report a misleading second failure.
        if (HasFatalFailure()) return;
        const std::vector<Finding> findings = CheckCourse(course);
        bool found = false;
        // One finding has to match in all three: it is an error, names the file and holds the
        // text. Further findings are allowed, as one fault may bring several.
        for (const Finding& f : findings)
            found = found || (f.error && f.file == course + "/" + c.file &&
                              f.text.find(c.message) != std::string::npos);
        EXPECT_TRUE(found) << c.what << ": wanted " << c.file << ": " << c.message << "\nfound:\n"
                           << Errors(findings);
    }
}

TEST_F(CourseToolTest, CheckWarnsOfWhatDoesNotFail) {
    WriteBase(GuideSounds());
    // The misspelt option is put in beside the real one, not in its place: without PenColor the
    // waveforms would be reported as invisible, which is an error.
    Replace("quorvane.xml", R"(<var name="PenColor")",
            R"(<var name="PenColour" value="clRed"/><var name="PenColor")");
    // EA opens a three-byte UTF-8 sequence, but the EE after it cannot continue one, so the bytes
    // are not UTF-8.
    Write("Text/Урок 1/Слова.lst", "\xEA\xEE\xF0\xE0\xE1\xEB\xFC\t1\n");  // a list in the code page
    const std::vector<Finding> findings = CheckCourse(course);
    EXPECT_EQ(Errors(findings), "");
    std::string warnings;
    for (const Finding& f : findings)
        if (!f.error) warnings += f.file + ": " + f.text + "\n";
    EXPECT_NE(warnings.find(course + "/quorvane.xml: /Phonemes/PenColour is not an option the program reads"),
              std::string::npos)
        << warnings;
    EXPECT_NE(warnings.find(course + "/Text/Урок 1/Слова.lst: is not UTF-8"), std::string::npos) << warnings;
}

// A course runs no code: a shared library in it is named, by its name or by
// what it holds, wherever it lies; the library's settings are not.
TEST_F(CourseToolTest, CheckWarnsOfSharedLibraries) {
    WriteBase(GuideSounds());
    // The literal is split because a hexadecimal escape takes in every hexadecimal digit after it:
    // in "\x7fELF" the E would become part of the number.
    Write("Valuation/libvaluation.so",
          "\x7f"
          "ELF\x02\x01\x01");
    Write("Valuation/Filters.xml", "<filters/>");
    // Found by its name alone, with a version number after ".so"; its contents are plain text.
    Write("Text/scoring.so.1", "not even ELF");
    // Found by its contents alone: the name says nothing, but the file begins with the ELF
    // signature.
    Write("Wav/helper.bin",
          "\x7f"
          "ELF\x02");
    // The extension is in capitals and the name is not Latin, yet it has to be recognised.
    Write("Text/плагин.DLL", "MZ");
    const std::vector<Finding> findings = CheckCourse(course);
    EXPECT_EQ(Errors(findings), "");
    std::set<std::string> named;
    for (const Finding& f : findings)
        if (!f.error && f.text.find("shared library") != std::string::npos) named.insert(f.file);
    // Equal sets, not a search: this also shows that Filters.xml and the sound files of the base
    // are not named.
    EXPECT_EQ(named,
              (std::set<std::string>{course + "/Valuation/libvaluation.so", course + "/Text/scoring.so.1",
                                     course + "/Wav/helper.bin", course + "/Text/плагин.DLL"}));
}

// Here CheckCourse throws instead of returning findings: without a readable options file there is
// no course to check.
TEST_F(CourseToolTest, ACourseFolderThatCannotBeRead) {
    struct Case {
        std::function<std::string()> make;
        std::string message;
    } cases[] = {
        {[&] { return folder.File("nothing"); }, ": no such course folder"},
        {[&] { return folder.Write("empty/readme.txt", ""), folder.File("empty"); },
         "empty/quorvane.xml: not found"},
        {[&] {
             // The dir element is never closed, so the parser meets the wrong end tag on the
             // fourth line, the line number the message has to give.
             folder.Write("broken/quorvane.xml",
                          "<?xml version=\"1.0\"?>\n<options>\n  <dir name=\"StartUp\">\n</options>\n");
             return folder.File("broken");
         },
         "broken/quorvane.xml:4: not well-formed XML"},
    };
    for (const Case& c : cases) {
        // Makes the folder as well as naming it, so it has to run before the check.
        const std::string path = c.make();
        try {
            CheckCourse(path);
            ADD_FAILURE() << path << " was checked";
        } catch (const ECourseError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

}  // namespace
}  // namespace qrv::course
