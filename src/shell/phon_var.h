// The options store: every setting of the course's options file, converted
// once at start-up, the folder resolvers, and the run-time values that
// several parts of the program share. One instance per process (PhonVar()).
#pragma once

#include "platform/system_info.h"
#include "shell/colors.h"
#include "shell/course_state.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pugi {
class xml_document;
}

namespace qrv {

class SettingsStore;
class TSBFList;

// A bad number or Boolean, or a var without "value", in the options file.
class EOptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TFontSpec {
    int charSet = 1;  // DEFAULT_CHARSET
    std::string name = "Sans";
    int size = 8;  // points
    TColor color = clWindowText;
    bool bold = false;
};

// Minutes: an integer in the file, kept in seconds.
enum class OptionType { Text, Boolean, Integer, Minutes, ColorText, Color };
enum class OptionSource { Default, File };

// The settings of the options file, with their defaults.
struct TOptions {
    std::string TempDir;
    bool EraseStat = false;
    std::string RegKey;
    bool ShowMenu = false;
    std::string NavigateDir = "Navigate";
    std::string TextDir = "Text";
    std::string WaveDir = "Wav";
    std::string FontDir = "Font";
    std::string BlankDir = "Blanks";
    std::string TopDir = "Top";
    std::string RootDir = "./";
    std::string MarkDir = "Mark";
    std::string StructFile = "struct.kvt";
    std::string BaseFile;
    bool BaseFileUtf8 = false;
    std::string BaseName;
    std::string LangDef;
    std::string StatFile = "stat.ini";
    std::string TopFile = "qrv_top.htm";
    bool LoadFonts = false;
    std::string FontFile96;
    std::string FontFile120;
    std::string FontFileWork;
    int TryCount = 0;
    std::string AnimSndId = "anim";
    std::string AutoClickScript = "AutoClick()";
    std::string AutoNextScript = "AutoNext()";
    std::string StopAutoPlay = "StopAutoPlay()";
    std::string StopRecord = "StopRecord()";
    std::string FormResize = "FormResize()";
    bool UseLogIn = false;
    bool UseMark = false;
    bool UseMarkWord = false;
    bool DrawBorders = false;
    std::string DefTextExt = ".htm;.xml";
    std::string TopTitle = "Quorvane";
    std::string LogoShowColor;
    std::string ShowAVI;
    std::string ShowSound;
    std::string MarkColorN;
    std::string MarkColor1;
    std::string MarkColor2;
    std::string MarkColor3;
    std::string MarkColor4;
    std::string VSplitterColor;
    std::string PhonViewId1;
    std::string PhonViewId2;
    std::string TranslViewID;
    std::string TranscViewID;
    std::string PenColor;
    TColor BgColor = clWhite;
    std::string ShowStatDictScript;
    std::string ShowStatEx1Script;
    std::string ShowStatAudiEx1Script;
    bool PhoneViewAlign = false;
    bool FullScreen = false;
    int StructWidth = -1;
    int TopHeight = -1;
    int VSplitterSize = -1;
    int MinWidth = 800;
    int MinHeight = 600;
    std::string LabelHeader = "Login";
    std::string LabelLogin = "Login";
    std::string LabelUser = "User";
    std::string LabelPassword = "Password";
    std::string LabelReTypePassword = "Retype password";
    std::string LabelEnter = "Enter";
    std::string LabelCancel = "Cancel";
    std::string LabelExit = "Exit";
    std::string LabelNewUser = "New user";
    std::string LabelUNR1S = "User name must have 1 symbol at less";
    std::string LabelUNL100S = "User name must have less then 100 symbols";
    std::string LabelUNOSS = "User name must consist of only digits, letters or \"_\"";
    std::string LabelUserExists = "User exists";
    std::string LabelRePassNotMatch = "Password dont match";
    std::string LabelChooseUser = "Choose user";
    std::string LabelWrongPassword = "Wrong password";
    int SolveTime = 600;  // seconds; the file gives minutes
};

// One row of the key table, in the order the loader reads them.
struct OptionKey {
    const char* key;
    OptionType type;
    std::string TOptions::*text = nullptr;
    bool TOptions::*boolean = nullptr;
    int TOptions::*integer = nullptr;
};
const std::vector<OptionKey>& OptionKeys();

enum class LoadOutcome { Loaded, EndProcess };

class TPhonVar {
public:
    TPhonVar();
    ~TPhonVar();
    TPhonVar(const TPhonVar&) = delete;
    TPhonVar& operator=(const TPhonVar&) = delete;

    // --- installation and loading ---
    // The program's folder (with "/") and name; the options file is
    // folder + name + ".xml".
    void SetInstallation(const std::string& folder, const std::string& programName);
    std::string OptionsFile() const;
    const std::string& ProgramFolder() const { return programFolder_; }
    const std::string& ProgramName() const { return programName_; }
    void SetDocument(std::unique_ptr<pugi::xml_document> document);
    pugi::xml_document& Document();
    // Reads the options file into the store. EndProcess: the file was
    // missing or not well-formed; the messages have been shown.
    LoadOutcome LoadOptions(SettingsStore& settings);
    // The loader's reading of the parsed document: every key in table
    // order, the temporary folder and the font "Phonemes".
    void ReadOptions();
    // For a course tool: every key and the font read each on its own, so
    // that one that does not convert (or is no colour) keeps its default
    // and is named with its key, where the loader stops at the first. No
    // message is shown and no temporary folder is made.
    std::vector<std::string> ReadOptionsEach();

    // --- reading the loaded document ---
    std::string ReadText(const std::string& key, const std::string& fallback) const;
    int ReadInteger(const std::string& key, int fallback) const;
    bool ReadBool(const std::string& key, bool fallback) const;
    // Also used by other parts for their colour options; shows "Not valid
    // color!" for a text that is neither a name nor a number.
    static TColor ColorFromText(const std::string& text, TColor fallback);
    // A colour name of the table or a number: what ColorFromText converts
    // without its warning.
    static bool IsColorText(const std::string& text);
    // With problems, a key that does not convert keeps the font's value and
    // is named there instead of thrown, and a colour is checked, not warned of.
    void LoadFont(const std::string& section, TFontSpec& font,
                  std::vector<std::string>* problems = nullptr) const;

    // --- paths (absolute) ---
    std::string ProgramPath(const std::string& name) const;
    std::string NavigatePath(const std::string& name) const;
    std::string TextPath(const std::string& name) const;
    std::string WavePath(const std::string& name) const;
    std::string FontPath(const std::string& name) const;
    std::string BlankPath(const std::string& name) const;
    std::string TopPath(const std::string& name) const;
    std::string RootPath(const std::string& name) const;
    std::string MarkPath(const std::string& name) const;
    std::string UserPath(const std::string& name, bool shared) const;
    // Why the program does not read the folder an option's value names as
    // course files, or empty when it does: inside the course folder or the
    // state folder, or, unless it is the working folder, beside the course
    // where WhyNotBesideCourse allows it.
    std::string CourseFolderMisplaced(const std::string& value, bool working) const;
    // The course folder and every folder of course files its options name
    // (pages, sounds, fonts, Common/...): what pages may read, read only.
    std::vector<std::string> CourseFolders() const;
    // This course's own state folder, as the options loader chose it (made
    // only once the window stands).
    std::string StateFolder() const;
    // Writes under the course folder, the temporary folder and the program's
    // cache follow no link out of them, nor do reads of the last two (at
    // start-up, once the options are read, and once the state folder is claimed).
    void ConfineCourseFiles() const;
    // A path inside the course folder written relative to it, as records
    // key their pages; any other path comes back as it is.
    std::string CoursePath(const std::string& path) const;
    // The page an address shows as records key it: its file relative to
    // the course folder, then the query the address carries
    // ("Text/Q.htm?lesson=2"): one page file may hold several exercises.
    std::string PageRecordKey(std::string_view address) const;
    // The program's own state folder, "Kestrovia/NAME/" under stateFolder.
    static std::string ProgramStateFolder(const std::string& stateFolder, const std::string& programName);
    // Takes the course's state folder (chosen by the loader when the options
    // name no TempDir) into use: at the start (create false: nothing is
    // made yet) and once the window stands (create true). course_state.h.
    void ClaimStateFolder(bool create);
    static std::string ComputerName();
    // Whose statistics these are: the logged-in user when log-in is in
    // use, else the account's full name, else its login name, else "NoName".
    // (Not the computer's name: the statistics live in the account's own
    // folder, and a host name names no learner.)
    std::string StatisticsUserName() const;
    static std::string LearnerName(bool useLogIn, const std::string& loggedIn, const AccountNames& account);

    // --- the statistics file ---
    // The first of: work folder, program folder, temporary (user's) folder
    // that holds the file; the last when none does.
    std::string StatFilePath() const;
    // "Grammatics" and "AudiEx1" keys are upper-cased (ASCII letters);
    // "Phon" keys are used as given. An empty key reads empty, writes nothing.
    std::string ReadExerciseStat(const std::string& section, const std::string& key) const;
    // The write is queued on the file writer; reads see it at once. Throws
    // std::runtime_error "Unable to write to <path>" when the folder cannot
    // be made; a failed write is reported when the writer meets it.
    void WriteExerciseStat(const std::string& section, const std::string& key,
                           const std::string& value) const;
    // The names of all keys of a section, in file order.
    std::vector<std::string> ExerciseStatKeys(const std::string& section) const;
    // Every key of a section with its value, in file order, in one reading
    // of the file (a summary over all of them costs one read, not one each).
    std::vector<std::pair<std::string, std::string>> ExerciseStatSection(const std::string& section) const;
    // Removes what a save killed in the middle left behind (at start).
    void CleanStatTemporaries() const;
    // "/StartUp/EraseStat": the file in the temporary (user's) folder only,
    // after the writes queued before.
    void EraseStatFile() const;

    // --- browser picture guard ---
    void CheckInlineImages(SettingsStore& settings);
    void RestoreInlineImages(SettingsStore& settings);
    // Whether pages may show pictures, as the settings store says now.
    static bool InlineImagesOn(const SettingsStore& settings);

    // --- text helpers (no state) ---
    static std::string DecodeSpaces(std::string_view text);
    static std::string SlashesToBackslashes(std::string_view text);
    static std::string AddressToPath(std::string_view text);
    static std::string PageFileFromAddress(std::string_view address);
    static std::string PageFolderFromAddress(std::string_view address);
    // The page address's query with its "?", decoded; empty when it has none.
    static std::string PageQueryFromAddress(std::string_view address);
    static std::string NormalizeAnswer(std::string_view text);
    static std::string UpperText(std::string_view text);
    static std::vector<std::string> SplitToList(std::string_view text, std::string_view separator);
    static bool ParseListLine(std::string_view line, std::string& name, int& number);
    static int ResultFromYNS(std::string_view text);
    static std::string YNSFromResult(int value);
    static std::string HtmlRefsFromWide(std::u16string_view text);
    static std::string HtmlRefsFromUtf8(std::string_view text);

    // --- the settings and where each came from ---
    TOptions options;
    OptionSource SourceOf(size_t keyIndex) const { return sources_[keyIndex]; }
    TFontSpec phonemesFont;
    std::string workDir;  // from the settings store, "WorkDir"

    // --- fixed texts ---
    static constexpr const char* kLanguage = "JavaScript";
    static constexpr const char* kFormResizeN = "FormResizeN()";
    static constexpr const char* kSetNavigator = "SetNavigator()";
    static constexpr const char* kSetMainMenu = "SetMainMenu()";
    static constexpr const char* kDoFindWord = "DoFindWord()";
    static constexpr const char* kSetLang = "SetLang()";
    static constexpr const char* kReloadMenu = "ReloadMenu()";
    static constexpr const char* kReloadNavig = "ReloadNavig()";
    static constexpr const char* kReloadText = "ReloadText()";

    // --- run-time values ---
    std::string CurrentUser;
    int SoundType = 0;
    std::string ModelName;
    std::string LangArgument;
    std::shared_ptr<TSBFList> SoundBase;
    std::string SoundBaseFile;
    std::string CurrentExercise;
    bool CommonMarkShown = false;
    int TaskCount = 0;

    // The picture guard's memory: the settings section it found and whether
    // pictures were on when the program started.
    std::string inlineImagesPath;
    bool inlineImagesWereOn = true;

private:
    std::string FolderPath(const std::string& folder, const std::string& name) const;
    // The "value" text of the var the key names, or nullptr when the key
    // reads as its default (absent or disabled).
    const char* LookUp(const std::string& key) const;
    // The conversions of the readers; both throw EOptionError.
    static int IntegerOf(const std::string& text);
    static bool BoolOf(const std::string& text);
    void ReadKey(size_t index);
    // Options that a course may not point outside: refused with a console
    // line, their defaults used.
    void KeepStatFileInside();
    void KeepCourseFoldersNear();

    std::unique_ptr<pugi::xml_document> document_;
    std::string programFolder_;
    std::string programName_;
    std::vector<OptionSource> sources_;
    // The course's own state folder, when TempDir is not an option's.
    bool ownStateFolder_ = false;
    CourseIdentity identity_;
    StateFolderPlan statePlan_;
};

// The one store of the process.
TPhonVar& PhonVar();

}  // namespace qrv
