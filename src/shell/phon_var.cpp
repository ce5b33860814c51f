/*
 * Loads a course's options from its XML file into one shared store and derives from them the
 * paths, names and texts the program works with. LoadOptions parses the document, then ReadOptions
 * walks the key table, where ReadKey converts a text by its row's type and notes in sources_ that
 * the file gave it. Next the state folder is planned, folders that lead too far out are replaced,
 * and file access is confined to what results. Order matters: UserPath builds on options.TempDir
 * and CurrentUser, so a path taken before a load, a log-in or ClaimStateFolder may differ from one
 * taken later. The text helpers at the end use no stored state.
 */
#include "shell/phon_var.h"

#include "platform/code_page.h"
#include "platform/confined_folders.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/settings_store.h"
#include "platform/system_info.h"
#include "platform/translation.h"
#include "platform/uri.h"
#include "platform/xml_file.h"
#include "shell/console_log.h"
#include "shell/text_utils.h"

#include <strings.h>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <optional>
#include <pugixml.hpp>

namespace qrv {

namespace {

// The three pointers of a row are its text, boolean and integer members, in that order. The one
// that fits the type is set and the others are null; ReadKey picks by type, so a wrong pairing
// would dereference a null member pointer.
#define TEXT_KEY(key, field) \
    { key, OptionType::Text, &TOptions::field, nullptr, nullptr }
#define COLOR_TEXT_KEY(key, field) \
    { key, OptionType::ColorText, &TOptions::field, nullptr, nullptr }
#define BOOL_KEY(key, field) \
    { key, OptionType::Boolean, nullptr, &TOptions::field, nullptr }
#define INT_KEY(key, field) \
    { key, OptionType::Integer, nullptr, nullptr, &TOptions::field }

// A row's position is also its index in sources_, and the order is the order of reading.
// ReadOptions stops at the first bad text, so a key further down then keeps the value it had
// before.
const std::vector<OptionKey> kOptionKeys = {
    TEXT_KEY("/StartUp/Dirs/TempDir", TempDir),
    BOOL_KEY("/StartUp/EraseStat", EraseStat),
    TEXT_KEY("/StartUp/RegKey", RegKey),
    BOOL_KEY("/StartUp/ShowMenu", ShowMenu),
    TEXT_KEY("/StartUp/Dirs/NavigateDir", NavigateDir),
    TEXT_KEY("/StartUp/Dirs/TextDir", TextDir),
    TEXT_KEY("/StartUp/Dirs/WaveDir", WaveDir),
    TEXT_KEY("/StartUp/Dirs/FontDir", FontDir),
    TEXT_KEY("/StartUp/Dirs/BlankDir", BlankDir),
    TEXT_KEY("/StartUp/Dirs/TopDir", TopDir),
    TEXT_KEY("/StartUp/Dirs/RootDir", RootDir),
    TEXT_KEY("/StartUp/Dirs/MarkDir", MarkDir),
    TEXT_KEY("/StartUp/StructFile", StructFile),
    TEXT_KEY("/StartUp/BaseFile", BaseFile),
    BOOL_KEY("/StartUp/BaseFileUtf8", BaseFileUtf8),
    TEXT_KEY("/StartUp/BaseName", BaseName),
    TEXT_KEY("/StartUp/LangDef", LangDef),
    TEXT_KEY("/StartUp/StatFile", StatFile),
    TEXT_KEY("/StartUp/TopFile", TopFile),
    BOOL_KEY("/StartUp/Fonts/LoadFonts", LoadFonts),
    TEXT_KEY("/StartUp/Fonts/FontFile96", FontFile96),
    TEXT_KEY("/StartUp/Fonts/FontFile120", FontFile120),
    TEXT_KEY("/StartUp/Fonts/FontFileWork", FontFileWork),
    INT_KEY("/Grammatics/TryCount", TryCount),
    TEXT_KEY("/StartUp/AnimSndId", AnimSndId),
    TEXT_KEY("/StartUp/JavaScript/AutoClickScript", AutoClickScript),
    TEXT_KEY("/StartUp/JavaScript/AutoNextScript", AutoNextScript),
    TEXT_KEY("/StartUp/JavaScript/StopAutoPlay", StopAutoPlay),
    TEXT_KEY("/StartUp/JavaScript/StopRecord", StopRecord),
    TEXT_KEY("/StartUp/JavaScript/FormResize", FormResize),
    BOOL_KEY("/StartUp/UseLogIn", UseLogIn),
    BOOL_KEY("/StartUp/UseMark", UseMark),
    BOOL_KEY("/StartUp/UseMarkWord", UseMarkWord),
    BOOL_KEY("/StartUp/DrawBorders", DrawBorders),
    TEXT_KEY("/StartUp/DefTextExt", DefTextExt),
    TEXT_KEY("/Layout/TopTitle", TopTitle),
    COLOR_TEXT_KEY("/StartUp/Logo/ShowColor", LogoShowColor),
    TEXT_KEY("/StartUp/Logo/ShowAVI", ShowAVI),
    TEXT_KEY("/StartUp/Logo/ShowSound", ShowSound),
    COLOR_TEXT_KEY("/StartUp/Mark/Color_n", MarkColorN),
    COLOR_TEXT_KEY("/StartUp/Mark/Color_1", MarkColor1),
    COLOR_TEXT_KEY("/StartUp/Mark/Color_2", MarkColor2),
    COLOR_TEXT_KEY("/StartUp/Mark/Color_3", MarkColor3),
    COLOR_TEXT_KEY("/StartUp/Mark/Color_4", MarkColor4),
    COLOR_TEXT_KEY("/Layout/VSplitterColor", VSplitterColor),
    TEXT_KEY("/StartUp/PhonViewId1", PhonViewId1),
    TEXT_KEY("/StartUp/PhonViewId2", PhonViewId2),
    TEXT_KEY("/StartUp/TranslViewID", TranslViewID),
    TEXT_KEY("/StartUp/TranscViewID", TranscViewID),
    COLOR_TEXT_KEY("/Phonemes/PenColor", PenColor),
    {"/Phonemes/BgColor", OptionType::Color, nullptr, nullptr, &TOptions::BgColor},
    TEXT_KEY("/Stat/ShowStatDictScript", ShowStatDictScript),
    TEXT_KEY("/Stat/ShowStatEx1Script", ShowStatEx1Script),
    TEXT_KEY("/Stat/ShowStatAudiEx1Script", ShowStatAudiEx1Script),
    BOOL_KEY("/StartUp/PhoneViewAlign", PhoneViewAlign),
    BOOL_KEY("/Layout/FullScreen", FullScreen),
    INT_KEY("/Layout/StructWidth", StructWidth),
    INT_KEY("/Layout/TopHeight", TopHeight),
    INT_KEY("/Layout/VSplitterSize", VSplitterSize),
    INT_KEY("/Layout/MinWidth", MinWidth),
    INT_KEY("/Layout/MinHeight", MinHeight),
    TEXT_KEY("/Labels/Header", LabelHeader),
    TEXT_KEY("/Labels/Login", LabelLogin),
    TEXT_KEY("/Labels/User", LabelUser),
    TEXT_KEY("/Labels/Password", LabelPassword),
    TEXT_KEY("/Labels/ReTypePassword", LabelReTypePassword),
    TEXT_KEY("/Labels/Enter", LabelEnter),
    TEXT_KEY("/Labels/Cancel", LabelCancel),
    TEXT_KEY("/Labels/Exit", LabelExit),
    TEXT_KEY("/Labels/NewUser", LabelNewUser),
    TEXT_KEY("/Labels/UNR1S", LabelUNR1S),
    TEXT_KEY("/Labels/UNL100S", LabelUNL100S),
    TEXT_KEY("/Labels/UNOSS", LabelUNOSS),
    TEXT_KEY("/Labels/UserExists", LabelUserExists),
    TEXT_KEY("/Labels/RePassNotMatch", LabelRePassNotMatch),
    TEXT_KEY("/Labels/ChooseUser", LabelChooseUser),
    TEXT_KEY("/Labels/WrongPassword", LabelWrongPassword),
    {"/StartUp/SolveTime", OptionType::Minutes, nullptr, nullptr, &TOptions::SolveTime},
};

#undef TEXT_KEY
#undef COLOR_TEXT_KEY
#undef BOOL_KEY
#undef INT_KEY

constexpr const char* kBrowserSection = "Browser";
constexpr const char* kInlineImagesValue = "Display Inline Images";

// An unknown key gives the size of the table, one past the last valid index of sources_. Callers
// that index with the result must therefore pass a key that stands in the table.
size_t IndexOfKey(std::string_view key) {
    auto row = std::find_if(kOptionKeys.begin(), kOptionKeys.end(),
                            [&](const OptionKey& r) { return r.key == key; });
    return static_cast<size_t>(row - kOptionKeys.begin());
}

// A missing attribute reads as empty text and so counts as enabled. Just the exact text "1"
// disables a node; "true" does not.
bool IsDisabled(const pugi::xml_node& node) {
    return std::string_view(node.attribute("disabled").value()) == "1";
}

}  // namespace

const std::vector<OptionKey>& OptionKeys() {
    return kOptionKeys;
}

// Built at the first call and shared by its callers from then on; the language makes this first
// construction happen once even when threads compete for it.
TPhonVar& PhonVar() {
    static TPhonVar store;
    return store;
}

// One source for each row of the key table, in the same order.
TPhonVar::TPhonVar()
    : document_(std::make_unique<pugi::xml_document>()),
      sources_(kOptionKeys.size(), OptionSource::Default) {}

TPhonVar::~TPhonVar() = default;

void TPhonVar::SetInstallation(const std::string& folder, const std::string& programName) {
    // The folder is stored with its closing separator, because OptionsFile joins by plain
    // concatenation: "/opt/course" and "prog" give "/opt/course/prog.xml".
    programFolder_ = IncludeBackslash(folder);
    programName_ = programName;
}

std::string TPhonVar::OptionsFile() const {
    return programFolder_ + programName_ + ".xml";
}

// Must not be given null, since Document and LookUp dereference the pointer unchecked. Texts that
// LookUp returned earlier die with the old document.
void TPhonVar::SetDocument(std::unique_ptr<pugi::xml_document> document) {
    document_ = std::move(document);
}

pugi::xml_document& TPhonVar::Document() {
    return *document_;
}

// The key "/A/B/C" names <options><dir name="A"><dir name="B"><var name="C">.
// Names travel as XPath variables, so no name can change the query.
const char* TPhonVar::LookUp(const std::string& key) const {
    // "/A/B/C" splits into an empty piece, "A", "B" and "C". The loop starts at 1 to pass over the
    // empty piece and stops before the last, which names the var. A key without a slash has one
    // piece and finds nothing.
    std::vector<std::string> pieces = SplitText(key, "/");
    if (pieces.size() < 2) return nullptr;
    pugi::xpath_variable_set variables;
    std::string path = "/options";
    for (size_t i = 1; i + 1 < pieces.size(); ++i) {
        std::string variable = "p" + std::to_string(i);
        variables.set(variable.c_str(), pieces[i].c_str());
        path += "/dir[@name = $" + variable + "]";
        pugi::xpath_query query(path.c_str(), &variables);
        pugi::xml_node dir = document_->select_node(query).node();
        // A disabled folder hides what lies beneath it. A folder that does not exist needs no test
        // of its own: the longer query for the var then finds nothing either.
        if (dir && IsDisabled(dir)) return nullptr;
    }
    variables.set("last", pieces.back().c_str());
    path += "/var[@name = $last]";
    pugi::xpath_query query(path.c_str(), &variables);
    pugi::xml_node var = document_->select_node(query).node();
    if (!var || IsDisabled(var)) return nullptr;
    pugi::xml_attribute value = var.attribute("value");
    // A var without the attribute is an error, whereas an empty value is legal and makes the
    // readers keep their default.
    if (!value) throw EOptionError("the var " + key + " has no \"value\"");
    // Points into the document, so it holds only as long as that node does; the readers copy it
    // into a string.
    return value.value();
}

// An absent, a disabled and an empty var look the same to the caller: each gives the fallback. A
// file can therefore not set a text to empty.
std::string TPhonVar::ReadText(const std::string& key, const std::string& fallback) const {
    const char* text = LookUp(key);
    if (!text || !*text) return fallback;
    return text;
}

int TPhonVar::IntegerOf(const std::string& text) {
    std::optional<int32_t> value = IntegerFromText(text);
    if (!value) throw EOptionError("'" + text + "' is not a valid integer value");
    return *value;
}

// Numbers are tried first, so "0" is false while "2" and "-1" are true. The words are accepted in
// either case, and another text such as "yes" throws.
bool TPhonVar::BoolOf(const std::string& text) {
    if (std::optional<int32_t> number = IntegerFromText(text)) return *number != 0;
    if (strcasecmp(text.c_str(), "true") == 0) return true;
    if (strcasecmp(text.c_str(), "false") == 0) return false;
    throw EOptionError("'" + text + "' is not a valid boolean value");
}

// The empty text stands for "not set", which is the one case that gives the fallback; a text that
// is no integer throws instead.
int TPhonVar::ReadInteger(const std::string& key, int fallback) const {
    std::string text = ReadText(key, "");
    return text.empty() ? fallback : IntegerOf(text);
}

bool TPhonVar::ReadBool(const std::string& key, bool fallback) const {
    std::string text = ReadText(key, "");
    return text.empty() ? fallback : BoolOf(text);
}

// A name wins over a number. Empty text gives the fallback silently, while text that is neither
// shows a warning and does not throw, so the caller cannot tell it from a valid colour.
TColor TPhonVar::ColorFromText(const std::string& text, TColor fallback) {
    if (text.empty()) return fallback;
    if (std::optional<TColor> named = ColorFromName(text)) return *named;
    if (std::optional<int32_t> number = IntegerFromText(text)) return *number;
    ShowWarning(_("Not valid color!"));
    return fallback;
}

// Makes the same two conversions as ColorFromText without its message box. The two must accept the
// same texts, because the callers use this one to avoid the warning.
bool TPhonVar::IsColorText(const std::string& text) {
    return ColorFromName(text).has_value() || IntegerFromText(text).has_value();
}

void TPhonVar::LoadFont(const std::string& section, TFontSpec& font,
                        std::vector<std::string>* problems) const {
    const std::string prefix = "/" + section;
    // Without problems the first error ends the reading, as the loader's.
    auto each = [&](const std::string& key, const auto& read) {
        // Without a list the exception leaves LoadFont, and the fields not yet read keep their
        // values. With a list each field is tried on its own and its error is noted under its key.
        if (!problems) return read(prefix + key);
        try {
            read(prefix + key);
        } catch (const EOptionError& error) {
            problems->push_back(prefix + key + ": " + error.what());
        }
    };
    each("/CharSet", [&](const std::string& key) { font.charSet = ReadInteger(key, font.charSet); });
    each("/Name", [&](const std::string& key) { font.name = ReadText(key, font.name); });
    each("/Size", [&](const std::string& key) { font.size = ReadInteger(key, font.size); });
    each("/Color", [&](const std::string& key) {
        const std::string text = ReadText(key, "");
        // Tested before the conversion because ColorFromText does not throw on a bad colour: it
        // would show a box, and nothing would reach the list.
        if (problems && !text.empty() && !IsColorText(text)) {
            problems->push_back(key + ": '" + text + "' is not a colour");
            font.color = clWhite;
            return;
        }
        font.color = ColorFromText(text, clWhite);
    });
    // Compared in upper case, so "bold" and "Bold" both count. Another text, or none, switches
    // bold off instead of keeping what the font had.
    each("/Draft", [&](const std::string& key) { font.bold = UpperText(ReadText(key, "")) == "BOLD"; });
}

// A key whose text does not convert keeps its default and names itself in
// the message.
void TPhonVar::ReadKey(size_t index) {
    const OptionKey& row = kOptionKeys[index];
    try {
        const char* found = LookUp(row.key);
        if (!found || !*found) return;  // the default stays
        // ColorText is stored as written, with no check here; a use of it has to convert it.
        const std::string text = found;
        switch (row.type) {
            case OptionType::Text:
            case OptionType::ColorText: options.*row.text = text; break;
            case OptionType::Boolean: options.*row.boolean = BoolOf(text); break;
            case OptionType::Integer: options.*row.integer = IntegerOf(text); break;
            case OptionType::Minutes: {
                const int minutes = IntegerOf(text);
                // The product has to fit 32 bits, so the limit is tested before multiplying.
                // 2147483647 / 60 is 35791394, which gives 2147483640 seconds; one minute more
                // would overflow. A value of 45 is stored as 2700.
                constexpr int kLimit = std::numeric_limits<int32_t>::max() / 60;
                if (minutes > kLimit || minutes < -kLimit)
                    throw EOptionError("'" + text + "' minutes do not fit (at most " + std::to_string(kLimit) +
                                       ")");
                options.*row.integer = minutes * 60;
                break;
            }
            // A text that is no colour shows the warning and stores white, and the key still
            // counts as read from the file.
            case OptionType::Color: options.*row.integer = ColorFromText(text, clWhite); break;
        }
        // Reached when the conversion did not throw, so a text refused with an exception leaves
        // the source at Default.
        sources_[index] = OptionSource::File;
    } catch (const EOptionError& error) {
        throw EOptionError(std::string(row.key) + ": " + error.what());
    }
}

LoadOutcome TPhonVar::LoadOptions(SettingsStore& settings) {
    const std::string file = OptionsFile();
    // Both messages name the file looked for: a user who started the program
    // from a menu has no other way to know it.
    if (!FileExists(file))
        Boxes().Show({std::string(_("Not found main ini file!")) + "\n" + TextInUtf8(file), _("Warning!"),
                      BoxKind::Warning, BoxButtons::Ok});
    // The warning above does not end the loading; whether the program goes on is decided by the
    // result of this parse.
    pugi::xml_parse_result parsed = LoadXmlFile(*document_, file);
    if (!parsed) {
        ShowMessage(std::string("Ошибка ") + parsed.description() + "\n" + TextInUtf8(file));
        return LoadOutcome::EndProcess;
    }

    // These two calls keep this order: ReadOptions settles options.TempDir, and ConfineCourseFiles
    // takes the state folder from it.
    ReadOptions();
    ConfineCourseFiles();
    CheckInlineImages(settings);

    // Cleared first, so that a repeated load without this section does not keep the folder of the
    // one before.
    workDir.clear();
    const std::string section = "Software\\" + options.RegKey;
    if (settings.HasSection(section)) workDir = settings.ReadText(section, "WorkDir", "");
    return LoadOutcome::Loaded;
}

void TPhonVar::ReadOptions() {
    // The sources start anew at each load, while options keeps its present values for keys the
    // file does not give.
    std::fill(sources_.begin(), sources_.end(), OptionSource::Default);
    try {
        // The try encloses the whole loop, so one message is shown for the first bad key and the
        // rest of the table is not read. The steps below still run with what has been read.
        for (size_t i = 0; i < kOptionKeys.size(); ++i) ReadKey(i);
    } catch (const EOptionError& error) {
        ShowMessage(std::string(_("Error processing ")) + error.what());
    }
    KeepStatFileInside();
    // Known by its registry key and title, when it gives them, so that a
    // moved or upgraded course finds its learners again; nothing is made yet.
    auto fromFile = [this](const char* key) {
        for (size_t i = 0; i < kOptionKeys.size(); ++i)
            if (std::string_view(kOptionKeys[i].key) == key) return sources_[i] == OptionSource::File;
        return false;
    };
    // The title counts only when the file itself gives it: the built-in default would be the same
    // for different courses and could not tell them apart.
    identity_ = IdentifyCourse(options.RegKey, fromFile("/Layout/TopTitle") ? options.TopTitle : std::string(),
                               programFolder_);
    // Planned even when the file names a TempDir, because CourseFolderMisplaced accepts folders
    // inside StateFolder and so needs the plan before KeepCourseFoldersNear runs.
    statePlan_ = PlanStateFolder(ProgramStateFolder(XdgFolder("XDG_STATE_HOME", ".local/state"), programName_),
                                 identity_, programFolder_, programName_ + ".xml");
    // Remembers that the program chose the folder itself. ClaimStateFolder returns at once when
    // this is false, so a folder named by the course is not claimed.
    ownStateFolder_ = options.TempDir.empty();
    if (ownStateFolder_) options.TempDir = statePlan_.folder;
    options.TempDir = SlashesToBackslashes(options.TempDir);
    KeepCourseFoldersNear();

    try {
        // Has a try of its own, so a bad option key above does not keep the font from being read,
        // nor a bad font from leaving the options usable.
        LoadFont("Phonemes", phonemesFont);
    } catch (const EOptionError& error) {
        ShowMessage(std::string(_("Error processing ")) + error.what());
    }
}

std::string TPhonVar::StateFolder() const {
    return statePlan_.folder;
}

// The statistics file is the program's own: a relative path that stays in
// the folder it is looked for in ("stat/results.ini" is fine).
void TPhonVar::KeepStatFileInside() {
    // A reference, so the changes below go straight into the options. An accepted name just gets
    // its separators turned.
    std::string& name = options.StatFile;
    if (IsRelativePathInside(name)) {
        name = SlashesToBackslashes(name);
        return;
    }
    const std::string fallback = TOptions().StatFile;
    Console().Log("/StartUp/StatFile: \"" + name +
                      "\" is not a relative path inside the course or state folder (no \"..\", no absolute "
                      "path); refused, \"" +
                      fallback + "\" is used",
                  clRed);
    name = fallback;
    // The value no longer comes from the file, so its source goes back to Default along with it.
    sources_[IndexOfKey("/StartUp/StatFile")] = OptionSource::Default;
}

namespace {

// Ties a key to its member, so one loop can check the folder, name it in a message and reset its
// source. The keys must also stand in kOptionKeys, since IndexOfKey looks them up there.
struct FolderOption {
    const char* key;
    std::string TOptions::*field;
};

// The folders of course files a course names; pages are served from them.
const FolderOption kCourseFolders[] = {
    {"/StartUp/Dirs/NavigateDir", &TOptions::NavigateDir}, {"/StartUp/Dirs/TextDir", &TOptions::TextDir},
    {"/StartUp/Dirs/WaveDir", &TOptions::WaveDir},         {"/StartUp/Dirs/FontDir", &TOptions::FontDir},
    {"/StartUp/Dirs/BlankDir", &TOptions::BlankDir},       {"/StartUp/Dirs/TopDir", &TOptions::TopDir},
    {"/StartUp/Dirs/RootDir", &TOptions::RootDir},         {"/StartUp/Dirs/MarkDir", &TOptions::MarkDir},
};

NeighbourBounds LearnersBounds() {
    NeighbourBounds bounds;
    // Links are resolved here because the folder these bounds are compared with comes from a
    // resolved course path too; an unresolved home could miss a match.
    bounds.home = RealPathOf(HomeFolder());
    bounds.user = CurrentAccount().login;
    for (const std::string& own :
         {XdgFolder("XDG_STATE_HOME", ".local/state"), XdgFolder("XDG_CONFIG_HOME", ".config"),
          XdgFolder("XDG_CACHE_HOME", ".cache"), XdgFolder("XDG_DATA_HOME", ".local/share"),
          FallbackStateFolder()})
        bounds.own.push_back(RealPathOf(own));
    return bounds;
}

}  // namespace

// One rule for every folder of course files, named or default: inside the
// course folder or the program's state folder, or beside the course in the
// folder that holds it (volumes sharing "../shared") when that folder holds
// nobody's own files; they are only ever read. The working folder, which
// the program writes, may not lie beside the course.
std::string TPhonVar::CourseFolderMisplaced(const std::string& value, bool working) const {
    // Returns the reason for a refusal, or empty text when the folder may be used. Both sides are
    // resolved first, so a link inside the course is judged by where it leads.
    const std::string course = RealPathOf(programFolder_);
    const std::string real = RealPathOf(FolderPath(value, ""));
    if (IsInsideFolder(real, course) || IsInsideFolder(real, RealPathOf(StateFolder()))) return {};
    if (working) return "lies outside the course folder and the program's state folder";
    // With the course in "/srv/courses/vol1", a folder "/srv/courses/shared" passes the next test,
    // as "/srv/courses" holds both. It then depends on whether that holder may be read. A folder
    // "/srv/other" is refused here.
    const std::string holder = FolderOfPath(course);
    if (!IsInsideFolder(real, holder))
        return "lies outside the course folder, the folder that holds it and the program's state folder";
    const std::string why = WhyNotBesideCourse(holder, LearnersBounds());
    if (why.empty()) return {};
    return "lies beside the course in " + holder + ", which may not be read (" + why + ")";
}

void TPhonVar::KeepCourseFoldersNear() {
    auto check = [&](const char* key, std::string TOptions::*field, bool working) {
        std::string& value = options.*field;
        const std::string where = CourseFolderMisplaced(value, working);
        if (where.empty()) return;
        // A default that leads out (a link in the course) gives way to the course folder.
        std::string fallback = working ? StateFolder() : TOptions().*field;
        // The default is no way out when it is the very value just refused, or when it is
        // misplaced itself.
        if (!working && (value == fallback || !CourseFolderMisplaced(fallback, false).empty()))
            fallback = "./";
        // Logged before the assignment, because value refers to the option itself and the message
        // has to show the refused text.
        Console().Log(
            std::string(key) + ": \"" + value + "\" " + where + "; refused, \"" + fallback + "\" is used",
            clRed);
        value = working ? SlashesToBackslashes(fallback) : fallback;
        // The state folder now stands in for the refused one, so ClaimStateFolder has to treat it
        // like one the program chose.
        if (working) ownStateFolder_ = true;
        sources_[IndexOfKey(key)] = OptionSource::Default;
    };
    // Checked just when the file named it: otherwise TempDir is the planned state folder already.
    // The course folders below are checked in either case, since even a default may be a link that
    // leads out.
    if (sources_[IndexOfKey("/StartUp/Dirs/TempDir")] == OptionSource::File)
        check("/StartUp/Dirs/TempDir", &TOptions::TempDir, true);
    for (const FolderOption& folder : kCourseFolders) check(folder.key, folder.field, false);
}

std::vector<std::string> TPhonVar::CourseFolders() const {
    // The program folder comes first and a folder met before is left out. The comparison is made
    // on full paths, so two options that spell the same folder differently give one entry.
    std::vector<std::string> folders{ProgramPath("")};
    for (const FolderOption& folder : kCourseFolders) {
        const std::string path = FolderPath(options.*folder.field, "");
        if (std::find(folders.begin(), folders.end(), path) == folders.end()) folders.push_back(path);
    }
    return folders;
}

void TPhonVar::ConfineCourseFiles() const {
    // The state entry is the shared folder without a user's name, so the folders of the users
    // beneath it are covered. It is taken from TempDir at the time of the call, which is why a
    // change of TempDir needs another call.
    ConfineFolders({{programFolder_, ConfinedKind::Course},
                    {UserPath("", true), ConfinedKind::State},
                    {XdgFolder("XDG_CACHE_HOME", ".cache") + "quorvane", ConfinedKind::State}});
}

// Goes through the whole table and collects the problems, where ReadOptions stops at the first and
// shows it. It starts from fresh defaults and leaves out the later steps, so TempDir and the
// course folders stay as the file gives them.
std::vector<std::string> TPhonVar::ReadOptionsEach() {
    options = TOptions{};
    std::fill(sources_.begin(), sources_.end(), OptionSource::Default);
    std::vector<std::string> problems;
    for (size_t i = 0; i < kOptionKeys.size(); ++i) {
        const OptionKey& row = kOptionKeys[i];
        try {
            if (row.type == OptionType::ColorText || row.type == OptionType::Color) {
                const char* text = LookUp(row.key);
                // ReadKey would store a bad ColorText unnoticed and show a box for a bad Color, so
                // both are tested here. The default then stays.
                if (text && *text && !IsColorText(text)) {
                    problems.push_back(std::string(row.key) + ": '" + text + "' is not a colour");
                    continue;
                }
            }
            ReadKey(i);
        } catch (const EOptionError& error) {
            problems.push_back(error.what());
        }
    }
    phonemesFont = TFontSpec{};
    LoadFont("Phonemes", phonemesFont, &problems);
    return problems;
}

// --- paths ---

std::string TPhonVar::FolderPath(const std::string& folder, const std::string& name) const {
    // Both parts may come from course data with "\", so both are converted before the path is made
    // absolute. "Text\En" with "a\b.txt" ends in "Text/En/a/b.txt"; an empty name gives the folder
    // itself.
    return AbsolutePath(IncludeBackslash(SlashesToBackslashes(folder)) + SlashesToBackslashes(name));
}

std::string TPhonVar::ProgramPath(const std::string& name) const {
    return FolderPath(programFolder_, name);
}
std::string TPhonVar::NavigatePath(const std::string& name) const {
    return FolderPath(options.NavigateDir, name);
}
std::string TPhonVar::TextPath(const std::string& name) const {
    return FolderPath(options.TextDir, name);
}
std::string TPhonVar::WavePath(const std::string& name) const {
    return FolderPath(options.WaveDir, name);
}
std::string TPhonVar::FontPath(const std::string& name) const {
    return FolderPath(options.FontDir, name);
}
std::string TPhonVar::BlankPath(const std::string& name) const {
    return FolderPath(options.BlankDir, name);
}
std::string TPhonVar::TopPath(const std::string& name) const {
    return FolderPath(options.TopDir, name);
}
std::string TPhonVar::RootPath(const std::string& name) const {
    return FolderPath(options.RootDir, name);
}
std::string TPhonVar::MarkPath(const std::string& name) const {
    return FolderPath(options.MarkDir, name);
}

// With TempDir "/t", log-in in use and user "u1", "a.ini" gives "/t/u1/a.ini". It gives "/t/a.ini"
// when shared is set, before a log-in, or when the course does not use log-ins.
std::string TPhonVar::UserPath(const std::string& name, bool shared) const {
    std::string folder = IncludeBackslash(options.TempDir);
    if (options.UseLogIn && !CurrentUser.empty() && !shared) folder += CurrentUser + "/";
    return AbsolutePath(folder + SlashesToBackslashes(name));
}

// Makes a path relative to the course: with the course in "/opt/c/", "/opt/c/Text/1.htm" becomes
// "Text/1.htm". A path elsewhere, or the folder itself, comes back unchanged. The size test keeps
// a course folder of "/" from matching each absolute path.
std::string TPhonVar::CoursePath(const std::string& path) const {
    const std::string folder = ProgramPath("");
    if (folder.size() > 1 && path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0)
        return path.substr(folder.size());
    return path;
}

// The query is part of the key, so one page opened with different queries has separate records.
// With the course folder taken off, the key of a page inside it stays the same when the course is
// moved.
std::string TPhonVar::PageRecordKey(std::string_view address) const {
    return CoursePath(PageFileFromAddress(address)) + PageQueryFromAddress(address);
}

// With no state folder to build on, the fallback is returned as it is, without the program's name.
std::string TPhonVar::ProgramStateFolder(const std::string& stateFolder, const std::string& programName) {
    if (stateFolder.empty()) return FallbackStateFolder();
    return IncludeBackslash(stateFolder) + "Kestrovia/" + programName + "/";
}

void TPhonVar::ClaimStateFolder(bool create) {
    if (!ownStateFolder_) return;
    // Statistics kept outside the state folder (work folder, program folder):
    // only the file the program would use, never a link out of the course.
    std::vector<std::string> elsewhere;
    // Both paths are taken before TempDir is replaced below, because UserPath depends on it. They
    // differ when the statistics file in use lies outside the state folder.
    const std::string inUse = StatFilePath();
    if (inUse != UserPath(options.StatFile, false)) elsewhere.push_back(inUse);
    // The qualifier is needed: inside this member the plain name would find the method itself and
    // not the free function.
    options.TempDir =
        qrv::ClaimStateFolder(statePlan_, identity_, programFolder_, options.StatFile, elsewhere, create);
    // The folder in use may not be the planned one (a fresh private one, an
    // earlier version's, another copy's).
    ConfineCourseFiles();
}

std::string TPhonVar::ComputerName() {
    std::string name = HostName();
    return name.empty() ? "NoName" : name;
}

// The name from the log-in wins, but only when log-ins are in use; then come the account's full
// name, its login and a fixed word, so the result is not empty for want of an account name.
std::string TPhonVar::LearnerName(bool useLogIn, const std::string& loggedIn, const AccountNames& account) {
    if (useLogIn && !loggedIn.empty()) return loggedIn;
    // The system's texts are UTF-8 as a rule; an old one in the code page is turned into it.
    if (!account.fullName.empty()) return TextInUtf8(account.fullName);
    if (!account.login.empty()) return TextInUtf8(account.login);
    return "NoName";
}

std::string TPhonVar::StatisticsUserName() const {
    return LearnerName(options.UseLogIn, CurrentUser, CurrentAccount());
}

// --- picture guard ---

void TPhonVar::CheckInlineImages(SettingsStore& settings) {
    inlineImagesPath = kBrowserSection;
    std::string value = settings.ReadText(inlineImagesPath, kInlineImagesValue, "");
    bool on = true;
    // An unset value counts as on. Otherwise just the exact text "yes" does, and anything else is
    // overwritten with "yes" below.
    if (!value.empty()) on = value == "yes";
    // Kept for RestoreInlineImages, which has to know whether the setting was changed here.
    inlineImagesWereOn = on;
    if (!on) settings.WriteText(inlineImagesPath, kInlineImagesValue, "yes");
}

void TPhonVar::RestoreInlineImages(SettingsStore& settings) {
    // Nothing is put back when the setting was on before, or when the path is empty because
    // CheckInlineImages has not run. The text written back is "no", whatever the text was that
    // counted as off.
    if (inlineImagesWereOn || inlineImagesPath.empty()) return;
    settings.WriteText(inlineImagesPath, kInlineImagesValue, "no");
}

// Here the test is for "no": an unset value or another text counts as on.
bool TPhonVar::InlineImagesOn(const SettingsStore& settings) {
    return settings.ReadText(kBrowserSection, kInlineImagesValue, "yes") != "no";
}

// --- text helpers ---

std::string TPhonVar::DecodeSpaces(std::string_view text) {
    std::string result(text);
    // The search goes on from the same place, now a space, which cannot start another match.
    // "a%20%20b" becomes "a" and "b" with two spaces between.
    for (size_t at = result.find("%20"); at != std::string::npos; at = result.find("%20", at))
        result.replace(at, 3, " ");
    return result;
}

// Course data written on Windows uses "\" in paths; here the separator is "/".
std::string TPhonVar::SlashesToBackslashes(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c == '\\') c = '/';
    return result;
}

std::string TPhonVar::AddressToPath(std::string_view text) {
    return SlashesToBackslashes(DecodeSpaces(text));
}

// The page's own address ends at the first "#": what a folder name holds of
// "#", "%", "?" or a space reaches here escaped (DecodeAddress), and is
// decoded once the address has been cut there.
std::string TPhonVar::PageFileFromAddress(std::string_view address) {
    const size_t hash = address.find('#');
    if (hash == std::string_view::npos || address.compare(0, 4, "file") != 0) return {};
    std::string_view page = address.substr(0, hash);
    // Without a "?" the find gives npos, and substr then takes the whole page. The min below is
    // needed because a bare "file" has four characters, and removing more than a view holds is
    // undefined.
    page = page.substr(0, page.find('?'));
    // "file:///home/..." keeps its root slash; "file:..." loses the scheme.
    page.remove_prefix(
        std::min(page.size(), page.find("///") != std::string_view::npos ? size_t{7} : size_t{5}));
    // Separators are turned before the decoding, so a backslash that arrives escaped as "%5C"
    // stays a backslash in the name.
    return PercentDecoded(SlashesToBackslashes(page));
}

std::string TPhonVar::PageQueryFromAddress(std::string_view address) {
    const size_t hash = address.find('#');
    if (hash == std::string_view::npos || address.compare(0, 4, "file") != 0) return {};
    const std::string_view page = address.substr(0, hash);
    const size_t question = page.find('?');
    if (question == std::string_view::npos || question + 1 == page.size()) return {};
    return PercentDecoded(page.substr(question));
}

std::string TPhonVar::PageFolderFromAddress(std::string_view address) {
    std::string file = PageFileFromAddress(address);
    size_t slash = file.rfind('/');
    // The closing slash is kept, so a file name can be appended directly: "/c/a.htm" gives "/c/".
    return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

std::string TPhonVar::NormalizeAnswer(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '!':
            case '"':
            case '\'':
            case ',':
            case '-':
            case '.':
            case '?': c = ' '; break;
            default: break;
        }
        // Punctuation has become a space by now, so runs of both shrink to one space. "Don't,
        // stop!" gives "Don t stop " with its last space: the ends are not trimmed, and "-a" gives
        // " a".
        if (c == ' ' && !result.empty() && result.back() == ' ') continue;
        result += c;
    }
    return result;
}

// Changes the ASCII letters alone, so the bytes of other characters in UTF-8 text pass through
// intact, whatever the locale.
std::string TPhonVar::UpperText(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return result;
}

std::vector<std::string> TPhonVar::SplitToList(std::string_view text, std::string_view separator) {
    return SplitText(text, separator);
}

bool TPhonVar::ParseListLine(std::string_view line, std::string& name, int& number) {
    const CharSet tab("\t");
    name = Trim(ExtractWord(1, line, tab));
    // A missing or unreadable number becomes 0 and is no failure; the result depends on the name
    // alone. "Unit", a tab and "12" give "Unit" and 12.
    std::optional<int32_t> value = IntegerFromText(Trim(ExtractWord(2, line, tab)));
    number = value.value_or(0);
    return !name.empty();
}

// Looks at the first character alone, and the case counts: "Yes" gives 1, while "y", "S" and empty
// text give 0.
int TPhonVar::ResultFromYNS(std::string_view text) {
    if (text.empty()) return 0;
    if (text[0] == 'Y') return 1;
    if (text[0] == 'N') return -1;
    return 0;
}

// The counterpart of ResultFromYNS: 1, -1 and 0 survive the way there and back. A number other
// than 1 and -1 becomes "S", so 5 would return as 0.
std::string TPhonVar::YNSFromResult(int value) {
    if (value == 1) return "Y";
    if (value == -1) return "N";
    return "S";
}

std::string TPhonVar::HtmlRefsFromWide(std::u16string_view text) {
    std::string result;
    result.reserve(text.size());
    for (char16_t unit : text) {
        // Units from 32 to 160 are written as characters and the others as decimal references: a
        // tab becomes "&#9;" and U+0416 becomes "&#1046;".
        if (unit >= 32 && unit <= 160) {
            result += Utf16ToUtf8(std::u16string_view(&unit, 1));
            continue;
        }
        result += "&#" + std::to_string(static_cast<unsigned>(unit)) + ";";
    }
    return result;
}

std::string TPhonVar::HtmlRefsFromUtf8(std::string_view text) {
    return HtmlRefsFromWide(Utf8ToUtf16(text));
}

}  // namespace qrv
