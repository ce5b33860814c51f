// qrv-course check: what would go wrong when the program reads the course,
// one finding a line, each with its file.
#include "course/course_files.h"
#include "course/course_structure.h"
#include "platform/bounded_file.h"
#include "platform/code_page.h"
#include "platform/confined_folders.h"
#include "platform/paths.h"
#include "platform/translation.h"
#include "platform/uri.h"
#include "shell/colors.h"
#include "shell/text_utils.h"
#include "tools/course_tool.h"
#include "workbench/sound_base.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <pugixml.hpp>
#include <regex>
#include <set>

namespace qrv::course {

namespace {

// Plain covers text formats in which only a byte-order mark can tell the encoding. Css stands
// apart from Script because a style sheet can carry @charset and a script cannot. Files of kind
// Other skip the text checks, though CheckNoCode still looks at them.
enum class Kind { Html, Xml, Css, Script, Plain, Other };

// Goes by what follows the last dot, in lower case: "Lesson.HTM" gives Html. Without a dot, substr
// starts at the very end of the path, which is allowed and yields an empty extension, so the
// result is Other.
Kind KindOf(const std::string& path) {
    std::string extension =
        path.substr(path.rfind('.') == std::string::npos ? path.size() : path.rfind('.') + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "htm" || extension == "html") return Kind::Html;
    if (extension == "xml" || extension == "xsl") return Kind::Xml;
    if (extension == "css") return Kind::Css;
    if (extension == "js") return Kind::Script;
    if (extension == "kvt" || extension == "ini" || extension == "lst" || extension == "txt")
        return Kind::Plain;
    return Kind::Other;
}

// The kinds whose decoded text CheckTextFile keeps in pages_ for the link, drill and picture
// checks. Style sheets go to styles_ instead.
bool IsPage(Kind kind) {
    return kind == Kind::Html || kind == Kind::Xml;
}

// The cast matters: std::tolower is undefined for negative values other than EOF, and bytes from
// 0x80 on are negative where char is signed.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// ASCII text has the same bytes in UTF-8 and in the Windows code pages, so a missing charset or a
// wrong UTF-8 setting shows only once a byte of 0x80 or more appears.
bool HasNonAscii(const std::string& text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Every regular file under folder, hidden ones left out, in name order.
void ListFiles(const std::string& folder, std::vector<std::string>& files) {
    // A folder that cannot be opened adds nothing and makes no finding. Paths are built as folder
    // + "/" + name from course_.Absolute() down; the prefix tests on that folder and the keys of
    // styles_ rely on this form.
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    ::closedir(dir);
    // readdir returns entries in no fixed order; sorting keeps the findings in the same order from
    // run to run and from one file system to another.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        struct stat info {};
        // lstat does not follow symbolic links, so a link is neither a folder nor a regular file
        // here and is left out. That also keeps the recursion from running in circles through a
        // link to a parent folder.
        if (::lstat(path.c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode))
            ListFiles(path, files);
        else if (S_ISREG(info.st_mode))
            files.push_back(path);
    }
}

// The encoding a file declares: a byte-order mark, an XML declaration, an
// HTML meta charset (in the part a browser looks at), a CSS @charset.
std::optional<std::string> DeclaredEncoding(const std::string& text, Kind kind) {
    // The mark is tested first and for every kind, so it wins over a declaration further on in the
    // file. For scripts and plain lists it is the one declaration that counts.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) return "utf-8";
    std::smatch match;
    const std::string head = text.substr(0, 4096);
    if (kind == Kind::Xml) {
        // XML takes the encoding from the declaration at the very start of the text: <?xml
        // version="1.0" encoding="Windows-1251"?> gives "windows-1251". Without one the result is
        // empty, and CheckTextFile accepts such a file as long as it is valid UTF-8, which is
        // XML's default.
        static const std::regex declaration(R"re(^<\?xml[^>]*\bencoding\s*=\s*["']([^"']+)["'])re");
        if (std::regex_search(head, match, declaration)) return Lower(match[1]);
        return std::nullopt;
    }
    if (kind == Kind::Html) {
        // One pattern serves both HTML forms, since the quote before the name is optional: <meta
        // charset="utf-8"> and <meta http-equiv="Content-Type" content="text/html;
        // charset=windows-1251"> give "utf-8" and "windows-1251".
        static const std::regex meta(R"re(<meta[^>]*charset\s*=\s*["']?([A-Za-z0-9_:.-]+))re",
                                     std::regex::icase);
        if (std::regex_search(head, match, meta)) return Lower(match[1]);
        return std::nullopt;
    }
    if (kind == Kind::Css) {
        static const std::regex charset(R"re(^@charset\s+"([^"]+)")re");
        if (std::regex_search(head, match, charset)) return Lower(match[1]);
    }
    return std::nullopt;
}

// Expects the lower-case name that DeclaredEncoding returns; "UTF-8" in capitals would not match.
bool IsUtf8Name(const std::string& encoding) {
    return encoding == "utf-8" || encoding == "utf8";
}

// A colour of a page's style sheet: #rgb, #rrggbb, rgb(r, g, b) or a few
// names; RGB as 0xRRGGBB.
std::optional<uint32_t> CssColor(std::string text) {
    text = Lower(Trim(text));
    static const std::map<std::string, uint32_t> names = {
        {"white", 0xFFFFFF},  {"black", 0x000000}, {"red", 0xFF0000},  {"green", 0x008000},
        {"blue", 0x0000FF},   {"navy", 0x000080},  {"gray", 0x808080}, {"grey", 0x808080},
        {"silver", 0xC0C0C0}, {"yellow", 0xFFFF00}};
    // A name has to be the whole trimmed value, while the two patterns below need only stand at
    // its start. "#fff url(a.png)" is therefore read as white, but "white url(a.png)" gives no
    // colour.
    if (auto it = names.find(text); it != names.end()) return it->second;
    std::smatch match;
    // The word boundary rejects other digit counts: "#ffff" and "#ffffff80" match neither length.
    // Three digits are doubled, so "#fa0" becomes "ffaa00" and 0xFFAA00.
    static const std::regex hex(R"re(^#([0-9a-f]{3}|[0-9a-f]{6})\b)re");
    if (std::regex_search(text, match, hex)) {
        std::string digits = match[1];
        if (digits.size() == 3) digits = {digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
        return static_cast<uint32_t>(std::stoul(digits, nullptr, 16));
    }
    // Channels above 255 are cut to 255: "rgb(300, 0, 16)" gives 0xFF0010. An alpha value in
    // rgba() is ignored, and percentages do not match.
    static const std::regex rgb(R"re(^rgba?\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+))re");
    if (std::regex_search(text, match, rgb))
        return static_cast<uint32_t>(std::min(255, std::stoi(match[1])) << 16 |
                                     std::min(255, std::stoi(match[2])) << 8 |
                                     std::min(255, std::stoi(match[3])));
    return std::nullopt;
}

// An options colour ($00BBGGRR) as 0xRRGGBB.
uint32_t RgbOf(TColor color) {
    // Swaps the outer two bytes and leaves green in place: 0x112233 becomes 0x332211. Page colours
    // from CssColor are already in this order, so option colours must pass through here before the
    // two are compared.
    const uint32_t bgr = RgbOfColor(color);
    return (bgr & 0xFF) << 16 | (bgr & 0xFF00) | (bgr >> 16 & 0xFF);
}

std::string RgbText(uint32_t rgb) {
    // Eight bytes are exactly "#", six digits and the closing zero; the mask below keeps the
    // number from growing past six digits.
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", rgb & 0xFFFFFF);
    return text;
}

// One entry for each HTML or XML file that could be read. Where its encoding is unknown to the
// system, text holds the raw bytes, so the checks on it still run.
struct Page {
    std::string path;
    std::string text;  // UTF-8 as the program shows it
};

// The vowels belong to the words by position, but the two lists may differ in length:
// CheckDrillPage reports that and keeps the entry all the same.
struct DrillPage {
    std::string page;
    std::vector<std::string> words, vowels;  // UTF-8
};

// A request counts by its record number when record is above 0, and by its word otherwise. Records
// are numbered from 1, so 0 can stand for "no number given".
struct WordRequestSeen {
    std::string page;
    std::string word;
    int record = 0;  // [id=N]
};

// Collects findings in one pass over a course. The early checks fill structure_, pages_ and
// styles_; CheckLinks turns the pages into words_, drills_, markPages_ and progressPages_; the
// last checks compare those with the sound base, the mark windows and the options. It holds
// references to the course and its store, so the CourseFolder must outlive it.
class Checker {
public:
    explicit Checker(CourseFolder& course) : course_(course), store_(course.Store()) {}

    // The order is fixed by what the steps share. The structure must be loaded before CheckLinks
    // looks up entries, all files must be read before a page's linked style sheets are looked up,
    // and all links must be seen before the words are checked. Call it once: the findings are
    // moved out, and a second call would add to the lists already filled.
    std::vector<Finding> Run() {
        CheckOptions();
        CheckRequiredFiles();
        ListFiles(course_.Absolute(), files_);
        for (const std::string& file : files_) {
            CheckTextFile(file);
            CheckNoCode(file);
        }
        for (const Page& page : pages_) CheckLinks(page);
        CheckSoundBase();
        CheckMarkWindows();
        CheckPictures();
        return std::move(findings_);
    }

private:
    // The last member of a Finding tells an error (true) from a warning (false). Both helpers pass
    // the path through course_.Shown, so callers hand over the full path.
    void Error(const std::string& path, const std::string& text) {
        findings_.push_back({course_.Shown(path), text, true});
    }
    void Warning(const std::string& path, const std::string& text) {
        findings_.push_back({course_.Shown(path), text, false});
    }

    // --- options ---
    void CheckOptions() {
        const std::string file = course_.OptionsFile();
        for (const std::string& problem : course_.OptionProblems())
            Error(file, problem + " (its default is used)");
        // The folders of course files, by the program's rule (the working
        // folder is the learner's machine's business).
        for (const OptionKey& key : OptionKeys()) {
            // Folder options are picked by their prefix in the option table, so a folder key added
            // to the table under /StartUp/Dirs/ is checked without a change here. Entries without
            // a text member are passed over because the value is read through that member pointer.
            const std::string_view name = key.key;
            if (name.rfind("/StartUp/Dirs/", 0) != 0 || name == "/StartUp/Dirs/TempDir" || !key.text)
                continue;
            const std::string& value = store_.options.*key.text;
            const std::string where = store_.CourseFolderMisplaced(value, false);
            if (!where.empty())
                Error(file, std::string(name) + ": '" + value + "' " + where + " (the program refuses it)");
        }
        // A key the program does not read is usually a misspelt one.
        std::set<std::string> known;
        // The table does not hold the font's keys, so they are added by hand below; without them a
        // correct /Phonemes/Size would be reported as unknown. A key the program begins to read
        // outside the table has to be added there too.
        for (const OptionKey& key : OptionKeys()) known.insert(key.key);
        for (const char* key :
             {"/Phonemes/CharSet", "/Phonemes/Name", "/Phonemes/Size", "/Phonemes/Color", "/Phonemes/Draft"})
            known.insert(key);
        WalkOptions(store_.Document().child("options"), "", known);
    }

    // Builds each key's path from the nested dir elements: a var "MarkDir" in dir "Dirs" in dir
    // "StartUp" is looked up as "/StartUp/Dirs/MarkDir". An options file without an options
    // element gives an empty node, over which the loop does nothing.
    void WalkOptions(const pugi::xml_node& node, const std::string& path,
                     const std::set<std::string>& known) {
        for (const pugi::xml_node& child : node.children()) {
            const std::string name = child.attribute("name").value();
            if (std::string(child.name()) == "dir") WalkOptions(child, path + "/" + name, known);
            if (std::string(child.name()) == "var" && !known.count(path + "/" + name))
                Warning(course_.OptionsFile(), path + "/" + name + " is not an option the program reads");
        }
    }

    // --- required files ---
    void CheckRequiredFiles() {
        const TOptions& o = store_.options;
        const std::string structFile = store_.ProgramPath(o.StructFile);
        // structure_ is filled here for CheckEntry. When the file is missing or cannot be loaded,
        // the one error made here stands for the cause, and CheckEntry stays silent for as long as
        // the structure has no lines.
        if (!FileExists(structFile))
            Error(structFile,
                  "not found: the program does not start without its structure file (/StartUp/StructFile)");
        else if (!structure_.Load(structFile))
            Error(structFile, structure_.Error().empty() ? "cannot be read" : structure_.Error());
        for (const std::string& path : RequiredCourseFiles(store_))
            if (!FileExists(path)) Error(path, "not found: the program does not start without it");
        const PageFile top = FindPageFile(store_, o.TopFile, PaneKind::Top);
        if (!top.found)
            Error(top.path,
                  "not found: the first page (/StartUp/TopFile); the program does not start without it");
    }

    // --- code: a course is a document ---
    void CheckNoCode(const std::string& path) {
        // The name is compared in lower case, so "SCORE.DLL" is caught as well. The lambda tests
        // the length first, because compare would throw for a start position beyond the end of a
        // short name.
        const std::string name = Lower(FileNameOfPath(path));
        auto endsWith = [&](const char* tail) {
            const std::string t = tail;
            return name.size() >= t.size() && name.compare(name.size() - t.size(), t.size(), t) == 0;
        };
        // The ".so." test finds versioned names such as "libscore.so.1", which do not end in
        // ".so".
        bool library = endsWith(".so") || name.find(".so.") != std::string::npos || endsWith(".dll") ||
                       endsWith(".dylib");
        std::error_code error;
        const int fd = OpenBoundedFile(path, FileKind::CourseFile, error);
        if (fd >= 0) {
            char magic[4] = {};
            // The first four bytes show an ELF file whatever its name; a file shorter than that is
            // judged by name alone, as is one that cannot be opened. The literal is split after
            // \x7f because E is a hexadecimal digit and would be taken into the escape.
            library = library || (::read(fd, magic, sizeof magic) == 4 && std::string(magic, 4) ==
                                                                              "\x7f"
                                                                              "ELF");
            ::close(fd);
        }
        if (library)
            Warning(path,
                    "a shared library: the program runs no code that a course brings (its scoring library is "
                    "the one installed with it; a course may bring its settings, Valuation/Filters.xml); "
                    "remove it");
    }

    // --- text files: their encoding, and the pages kept for the checks after ---
    void CheckTextFile(const std::string& path) {
        const Kind kind = KindOf(path);
        if (kind == Kind::Other) return;
        std::string text;
        std::error_code error;
        // A file that cannot be read gets this one error and is kept in neither pages_ nor
        // styles_, so its links and words are not looked at.
        if (!ReadBoundedFile(path, FileKind::Options, text, error)) {
            Error(path, "cannot be read: " + error.message());
            return;
        }
        const std::optional<std::string> declared = DeclaredEncoding(text, kind);
        const bool utf8 = IsValidUtf8(text);
        std::string shown = text;
        if (declared) {
            if (IsUtf8Name(*declared)) {
                if (!utf8) Error(path, "declares UTF-8 but is not UTF-8: its text shows garbled");
            } else {
                // CodePage throws std::invalid_argument for a name it does not know. shown then
                // stays the raw text, and the page is still kept below, so its links are checked.
                try {
                    shown = CodePage(*declared).ToUtf8(text);
                } catch (const std::invalid_argument&) {
                    Error(path, "declares the encoding '" + *declared + "', which this system does not know");
                }
            }
        } else if (!utf8) {
            // A page or a style sheet can say its encoding; an exercise file,
            // a list or a script cannot, and is read right where the
            // learner's code page is the course's.
            const std::string why =
                std::string(
                    "is not UTF-8 and declares no encoding: it is read in the learner's code page "
                    "(setting [Text] CodePage, here ") +
                SystemCodePage().Name() + ") and shows garbled where that differs; save it as UTF-8";
            // Pages and style sheets make an error because their author can declare the encoding;
            // the other kinds make a warning. The meta hint is added for HTML alone, as it means
            // nothing in XML or CSS.
            if (IsPage(kind) || kind == Kind::Css)
                Error(path, why + (kind == Kind::Html ? " with <meta charset=\"utf-8\">" : ""));
            else
                Warning(path, why);
            shown = SystemCodePage().ToUtf8(text);
        } else if (kind == Kind::Html && HasNonAscii(text)) {
            Error(
                path,
                "is UTF-8 but declares no charset: pages without one are read in the learner's code page (" +
                    SystemCodePage().Name() + ") and show garbled; add <meta charset=\"utf-8\">");
        }
        // Kept as decoded text, so that the names found in it are UTF-8 when they are compared
        // with structure entries, drill words and file names.
        if (IsPage(kind)) pages_.push_back({path, shown});
        if (kind == Kind::Css) styles_[path] = shown;
    }

    // --- links, pop-ups, structure entries, words ---
    // A file a page names, relative to the page's folder; an address with a
    // scheme, a fragment or a template is not a file.
    void CheckFileLink(const Page& page, const std::string& target, const std::string& what) {
        std::string value = Trim(target);
        // Braces and plus signs mark addresses that a script or template puts together, as in
        // "page" + n + ".htm"; their final value is not known here. Commands such as "#_text=..."
        // begin with "#" and are handled by the entry and word patterns of CheckLinks.
        if (value.empty() || value[0] == '#' || value.find('{') != std::string::npos ||
            value.find('+') != std::string::npos)
            return;
        static const std::regex scheme("^[A-Za-z][A-Za-z0-9+.-]*:");
        if (std::regex_search(value, scheme)) return;
        // The query and fragment are cut off before decoding, so that an encoded "#" stays part of
        // the name: "a%23b.htm#top" becomes "a%23b.htm" and then "a#b.htm". Decoding first would
        // cut the name at "a".
        value = PercentDecoded(value.substr(0, value.find_first_of("?#")));
        std::replace(value.begin(), value.end(), '\\', '/');
        if (value.empty()) return;
        const std::string resolved =
            AbsolutePath(value[0] == '/' ? value : FolderOfPath(page.path) + "/" + value);
        // The added "/" keeps a neighbour with a longer name out: for a course in "/c/one", the
        // file "/c/one2/x.htm" does not count as inside. A file outside is reported as not served,
        // whether it exists or not.
        if (resolved.rfind(course_.Absolute() + "/", 0) != 0 && !Served(resolved)) {
            Error(page.path, what + " '" + target +
                                 "' lies outside the course folder and the folders its options name: the "
                                 "program does not serve it");
            return;
        }
        if (!FileExists(resolved))
            Error(page.path, what + " '" + target + "' is not there (" + course_.Shown(resolved) + ")");
    }

    // In a folder of course files the options name beside the course
    // (volumes sharing "../shared"), which the program serves too.
    bool Served(const std::string& path) const {
        // Real paths are compared on both sides, so symbolic links cannot make a file look as if
        // it lay in a shared folder. A folder that CourseFolderMisplaced objects to does not
        // count, in line with the error CheckOptions gives for it.
        for (const std::string& folder : store_.CourseFolders())
            if (IsInsideFolder(RealPathOf(path), RealPathOf(folder)) &&
                store_.CourseFolderMisplaced(folder, false).empty())
                return true;
        return false;
    }

    void CheckEntry(const Page& page, const std::string& command, const std::string& name) {
        std::string entry = Trim(name);
        if (entry.size() >= 2 && (entry.front() == '\'' || entry.front() == '"') &&
            entry.back() == entry.front())
            entry = entry.substr(1, entry.size() - 2);
        // With no structure lines there is nothing to compare with; going on would report every
        // such link for a fault already named once by CheckRequiredFiles.
        if (entry.empty() || structure_.Lines().empty()) return;
        const int index = structure_.FindStructureLine(entry);
        if (index < 0) {
            Error(page.path, "#_" + command + "=" + entry + ": the structure (" + store_.options.StructFile +
                                 ") has no entry '" + entry + "'");
            return;
        }
        // The pane chosen here is handed to FindPageFile together with the entry's path. Any
        // command but "menu" and "top" means the content pane; CheckLinks passes the command in
        // lower case, which these comparisons need.
        const PaneKind pane = command == "menu"  ? PaneKind::Structure
                              : command == "top" ? PaneKind::Top
                                                 : PaneKind::Content;
        const PageFile found = FindPageFile(store_, structure_.StructurePath(index), pane);
        if (!found.found)
            Error(page.path, "#_" + command + "=" + entry + ": the entry has no page (" +
                                 course_.Shown(found.path) + ", extensions " + store_.options.DefTextExt +
                                 ")");
    }

    void CheckLinks(const Page& page) {
        const std::string& text = page.text;
        // Group 3 holds a value in double quotes and group 4 one in single quotes, so each may
        // contain the other kind of quote. Testing matched rather than emptiness keeps href=""
        // from being read from group 4.
        static const std::regex attribute(R"re(\b(href|src)\s*=\s*("([^"]*)"|'([^']*)'))re",
                                          std::regex::icase);
        for (std::sregex_iterator it(text.begin(), text.end(), attribute), end; it != end; ++it)
            CheckFileLink(page, (*it)[3].matched ? (*it)[3].str() : (*it)[4].str(), "the link");
        // The page name ends at the first comma, which has to be there:
        // "FormBlank=help.htm,400,300" gives "help.htm".
        static const std::regex popup(R"re((FormBlank|#FormStat)=([^,"'<>]+),)re", std::regex::icase);
        for (std::sregex_iterator it(text.begin(), text.end(), popup), end; it != end; ++it)
            CheckFileLink(page, (*it)[2], "the pop-up page");
        // Commands are found both in links and in script calls: "#_menu=Lesson 1" and
        // go("menu=Lesson 1") both give the command "menu" and the name "Lesson 1".
        static const std::regex entry(R"re((#_|\bgo\(\s*["'])(text|menu|top)=([^"'<>#&)]*))re",
                                      std::regex::icase);
        for (std::sregex_iterator it(text.begin(), text.end(), entry), end; it != end; ++it)
            CheckEntry(page, Lower((*it)[2]), (*it)[3]);
        // The word ends at "[", so "#_sb=cat[id=12]" gives the word "cat" and record 12.
        static const std::regex word(R"re((#_|\bgo\(\s*["'])s[bf]=([^"'<>\[#&)]*)(\[id=(\d+)\])?)re");
        for (std::sregex_iterator it(text.begin(), text.end(), word), end; it != end; ++it) {
            const std::string name = Trim(DecodeSpacesOf((*it)[2]));
            // Nine digits at most go to std::stoi: 999999999 still fits an int, where a longer run
            // of digits could make it throw and end the whole check.
            const int record = (*it)[4].matched ? std::stoi((*it)[4].str().substr(0, 9)) : 0;
            if (!name.empty() || record > 0) words_.push_back({page.path, name, record});
        }
        static const std::regex marks(R"re((#_|\bgo\(\s*["'])showMark)re", std::regex::icase);
        if (std::regex_search(text, marks)) markPages_.push_back(page.path);
        // The lookahead leaves out commands that begin with "progressPage"; they do not open the
        // progress window, and without it Progress.xml would be demanded for them.
        static const std::regex progress(R"re((#_|\bgo\(\s*["'])progress(?!Page))re", std::regex::icase);
        if (std::regex_search(text, progress)) progressPages_.push_back(page.path);
        CheckDrillPage(page);
    }

    // A drill page: its words and vowels, and the script that starts it and
    // shows what the program says.
    void CheckDrillPage(const Page& page) {
        DrillPage drill{page.path, {}, {}};
        drill.words = DrillPageWords(page.text, &drill.vowels);
        // A page without drill words is not a drill page, and nothing more is asked of it.
        if (drill.words.empty()) return;
        if (drill.words.size() < 2)
            Error(page.path, "its drill (data-words of the element \"drill\") has fewer than two words");
        else if (drill.vowels.size() != drill.words.size())
            Error(page.path, "its drill names " + std::to_string(drill.vowels.size()) +
                                 " vowels (data-vowels) for " + std::to_string(drill.words.size()) +
                                 " words");
        // The script tests are chained, so a page that never starts its drill gets that one error
        // first; a missing ShowDrill() shows up once it does. The drill is kept in either case,
        // because its sounds are checked on their own.
        if (!HoldsInScripts(page.path, page.text, std::regex("#_initDrill\\b")))
            Error(page.path, "never sends #_initDrill: its drill does not start");
        else if (!DefinesFunction(page.path, page.text, "ShowDrill"))
            Error(page.path, "defines no ShowDrill(): its drill's words are never shown");
        drills_.push_back(std::move(drill));
    }

    static std::string DecodeSpacesOf(const std::string& text) { return TPhonVar::DecodeSpaces(text); }

    // --- the sound base and the words the pages ask for ---
    void CheckSoundBase() {
        const TOptions& o = store_.options;
        // Having no sound base is fine for a course that asks for no words. Otherwise one error
        // for drills and one for words name the first page concerned, not each request.
        if (o.BaseFile.empty() && o.BaseName.empty()) {
            if (!drills_.empty())
                Error(course_.OptionsFile(),
                      "names no sound base (/StartUp/BaseName or /StartUp/BaseFile), but " +
                          course_.Shown(drills_.front().page) + " drills words");
            if (!words_.empty())
                Error(course_.OptionsFile(),
                      "names no sound base (/StartUp/BaseName or /StartUp/BaseFile), but " +
                          course_.Shown(words_.front().page) + " asks for words");
            return;
        }
        const std::string path = store_.ProgramPath(SoundBaseName(o, o.LangDef));
        if (!FileExists(path)) {
            // A set lists each word once and in order, however many pages ask for it. Leaving
            // after this one error avoids repeating it for every request.
            std::set<std::string> names;
            for (const WordRequestSeen& request : words_)
                if (!request.word.empty()) names.insert(request.word);
            if (words_.empty() && !drills_.empty())
                Error(path, "not found, and " + course_.Shown(drills_.front().page) +
                                " drills words: qrv-course add-drill makes it");
            std::string list;
            for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
            if (!words_.empty())
                Error(path,
                      "not found, and the pages ask for words (" + list + "): qrv-course add-word makes it");
            return;
        }
        TSBFList base;
        try {
            base.LoadFromFile(path);
        } catch (const std::exception& error) {
            Error(path, std::string("is not a sound base the program reads: ") + error.what());
            return;
        }
        // Encoding trouble usually runs through a whole base, so it is counted over the records
        // and reported once after the loop. The two counters exclude each other, as they depend on
        // opposite values of BaseFileUtf8.
        int badUtf8 = 0, utf8Off = 0;
        std::string firstUtf8Off;
        for (int i = 0; i < base.Count(); ++i) {
            TSoundRec r;
            try {
                base.GetSound(i, r);
            } catch (const std::exception&) {
                // Records are counted from 0 in the loop but shown from 1, the way pages name them
                // in [id=N]. A record that cannot be decoded is skipped, and the rest are still
                // checked.
                Error(path, "record " + std::to_string(i + 1) + " cannot be decoded (Length data error!)");
                continue;
            }
            const std::string name = TextInUtf8(r.Name);
            std::string file = r.FileName;
            // A base may store Windows separators: "Words\cat.wav" is looked up as
            // "Words/cat.wav".
            std::replace(file.begin(), file.end(), '\\', '/');
            if (!FileExists(store_.WavePath(file)))
                Error(path,
                      "'" + name + "': its sound " + course_.Shown(store_.WavePath(file)) + " is not there");
            if (std::string problem = NotEnglishProblem(name); !problem.empty())
                Warning(path, Fill(_("{1}: its model and marks are likely wrong"), {problem}));
            const SoundSegments segments = ParseSegments(r.Segments);
            if (segments.empty)
                Error(path, "'" + name + "' has no segments text: the program cannot show it");
            const std::string texts = r.Name + r.Transcription + r.Translation + r.Segments;
            if (o.BaseFileUtf8 && !IsValidUtf8(texts)) ++badUtf8;
            // The increment comes last in the condition, so it runs only for records that pass the
            // other tests, and the sample is taken from the first of them. Reading its UTF-8 bytes
            // in the code page shows the author the garbled text a learner would see.
            if (!o.BaseFileUtf8 && HasNonAscii(texts) && IsValidUtf8(texts) && utf8Off++ == 0)
                firstUtf8Off = SystemCodePage().ToUtf8(r.Transcription + " " + r.Translation);
        }
        if (badUtf8)
            Error(path, std::to_string(badUtf8) +
                            " record(s) hold text that is not UTF-8, but /StartUp/BaseFileUtf8 is on");
        if (utf8Off)
            Error(path,
                  "its texts are UTF-8 but /StartUp/BaseFileUtf8 is off: the pages show them garbled (\"" +
                      firstUtf8Off + "\"); turn it on in " + course_.Shown(course_.OptionsFile()));
        CheckDrillSounds(path, base);
        for (const WordRequestSeen& request : words_) {
            if (request.record > 0) {
                if (request.record > base.Count())
                    Error(request.page, "asks for record " + std::to_string(request.record) + ", but " +
                                            course_.Shown(path) + " holds " + std::to_string(base.Count()));
                continue;
            }
            // Requests are UTF-8, but names are compared as the base stores them, so the word is
            // first put into the code page when the base is not in UTF-8. CheckDrillSounds does
            // the same for its prefix.
            const std::string stored =
                o.BaseFileUtf8 ? request.word : SystemCodePage().FromUtf8(request.word);
            if (base.IndexOf(stored) < 0)
                Error(request.page, "asks for the word '" + request.word + "', which " + course_.Shown(path) +
                                        " lacks (qrv-course add-word " + course_.Shown(course_.Absolute()) +
                                        " " + request.word + ")");
        }
    }

    // Each drill word's sounds ("WORD_VOICE", together in the base's order),
    // from two voices at least.
    void CheckDrillSounds(const std::string& path, const TSBFList& base) {
        const TOptions& o = store_.options;
        for (const DrillPage& drill : drills_) {
            for (const std::string& word : drill.words) {
                // The underscore belongs to the prefix, so that "cat" does not take in "cats_amy".
                // With the names "cat_amy" and "cat_bob" the voices are "amy" and "bob".
                const std::string prefix = (o.BaseFileUtf8 ? word : SystemCodePage().FromUtf8(word)) + "_";
                std::set<std::string> voices;
                int index = 0;
                base.Find(prefix, index);
                // Names with one prefix stand together, so the loop starts where Find points and
                // stops at the first name without it. A set counts a voice once even if the base
                // repeats it.
                for (; index < base.Count(); ++index) {
                    TSoundRec r;
                    try {
                        base.GetSound(index, r);
                    } catch (const std::exception&) {
                        break;
                    }
                    if (r.Name.compare(0, prefix.size(), prefix) != 0) break;
                    voices.insert(r.Name.substr(prefix.size()));
                }
                const std::string make = " (qrv-course add-drill " + course_.Shown(course_.Absolute()) + " " +
                                         Joined(drill.words) + ")";
                if (voices.empty())
                    Error(drill.page,
                          "its drill's word '" + word + "' has no sounds in " + course_.Shown(path) + make);
                else if (voices.size() == 1)
                    Warning(drill.page, "its drill's word '" + word + "' is said by one voice only (" +
                                            TextInUtf8(*voices.begin()) + "): there is little to tell apart" +
                                            make);
            }
        }
    }

    // Puts words that contain a space in single quotes, so that the suggested command can be
    // pasted into a shell: {"cat", "ice cream"} becomes cat 'ice cream'.
    static std::string Joined(const std::vector<std::string>& words) {
        std::string text;
        for (const std::string& word : words)
            text +=
                (text.empty() ? "" : " ") + (word.find(' ') == std::string::npos ? word : "'" + word + "'");
        return text;
    }

    // --- the mark windows ---
    void CheckMarkWindow(const std::string& name, const std::string& asks, const std::string& fills,
                         const std::string& opener) {
        const std::string path = store_.MarkPath(name);
        std::string text;
        if (!ReadBoundedFile(path, FileKind::Options, text)) {
            Error(path, "not found: " + opener + " opens an empty window (/StartUp/Dirs/MarkDir is " +
                            store_.options.MarkDir + ")");
            return;
        }
        if (text.find(asks) == std::string::npos)
            Error(path, "never sends " + asks + ": the program does not fill it");
        if (!DefinesFunction(path, text, fills))
            Error(path, "defines no " + fills + "(): the window stays empty");
    }

    // In the page or in a script of the course (or of a folder it shares) it loads.
    bool DefinesFunction(const std::string& path, const std::string& text, const std::string& name) {
        // The opening bracket is part of the pattern, so FillMarkCommon does not pass for
        // FillMark. The name goes into the pattern unescaped and must be a plain identifier, as
        // the callers' literals are.
        return HoldsInScripts(path, text, std::regex("function\\s+" + name + "\\s*\\("));
    }
    bool HoldsInScripts(const std::string& path, const std::string& text, const std::regex& definition) {
        // The page's own text comes first. After it, scripts named by src are read, but not files
        // which those scripts load in turn.
        if (std::regex_search(text, definition)) return true;
        static const std::regex script(R"re(<script[^>]*\bsrc\s*=\s*["']([^"']+)["'])re", std::regex::icase);
        for (std::sregex_iterator it(text.begin(), text.end(), script), end; it != end; ++it) {
            std::string code;
            const std::string file = AbsolutePath(FolderOfPath(path) + "/" + PercentDecoded((*it)[1].str()));
            // The order of the tests matters: a script outside the course and its shared folders
            // is not opened at all, since the program would not serve it. One that cannot be read
            // counts as not holding the definition.
            if ((file.rfind(course_.Absolute() + "/", 0) == 0 || Served(file)) &&
                ReadBoundedFile(file, FileKind::Page, code) &&
                std::regex_search(code, definition))
                return true;
        }
        return false;
    }

    void CheckMarkWindows() {
        const bool asked = !markPages_.empty();
        // With marks switched off the window files are not examined; a page that tries to open
        // them gets a warning. With marks on, the two mark windows are checked even if no page
        // asks for them, and Progress.xml only if one does.
        if (!store_.options.UseMark) {
            if (asked)
                Warning(markPages_.front(),
                        "opens mark windows, but /StartUp/UseMark is off: they never open");
            return;
        }
        CheckMarkWindow("MarkCommon.xml", "#LoadMarkCommon", "FillMarkCommon", "«#_showMarkCommon»");
        CheckMarkWindow("Mark.xml", "#LoadMark", "FillMark", "«#_showMark»");
        if (!progressPages_.empty())
            CheckMarkWindow("Progress.xml", "#_loadProgress", "ShowProgress", "«#_progress»");
    }

    // --- the waveform pictures ---
    // The background behind a page's pictures: an img rule's, else the
    // body's, else white; inline styles and the linked style sheets.
    uint32_t PageBackground(const Page& page, const std::string& id) {
        std::string css;
        static const std::regex style(R"re(<style[^>]*>([\s\S]*?)</style>)re", std::regex::icase);
        for (std::sregex_iterator it(page.text.begin(), page.text.end(), style), end; it != end; ++it)
            css += (*it)[1];
        static const std::regex link(R"re(<link[^>]*href\s*=\s*["']([^"']+\.css)["'])re", std::regex::icase);
        for (std::sregex_iterator it(page.text.begin(), page.text.end(), link), end; it != end; ++it) {
            const std::string path =
                AbsolutePath(FolderOfPath(page.path) + "/" + PercentDecoded((*it)[1].str()));
            // Linked sheets go before the page's own style elements, so that the page's rules come
            // later in css and win in the loop below. A sheet that is not in styles_, such as one
            // outside the course folder, is passed over.
            if (auto found = styles_.find(path); found != styles_.end()) css = found->second + "\n" + css;
        }
        static const std::regex rule(R"re(([^{}]+)\{([^}]*)\})re");
        static const std::regex background(R"re(background(-color)?\s*:\s*([^;]+))re", std::regex::icase);
        std::optional<uint32_t> body, img;
        // Of several matching rules the last one with a readable colour wins; how specific a
        // selector is plays no part. A value such as "url(a.png)" gives no colour and leaves the
        // earlier one in place.
        for (std::sregex_iterator it(css.begin(), css.end(), rule), end; it != end; ++it) {
            const std::string selector = Lower((*it)[1]), declarations = (*it)[2];
            std::smatch value;
            if (!std::regex_search(declarations, value, background)) continue;
            const std::optional<uint32_t> color = CssColor(value[2]);
            if (!color) continue;
            // The selector must end after html or body: "body" and "body, p" match, but "body p"
            // and "body.dark" do not, since they style something other than the whole page.
            static const std::regex bodySelector(R"re((^|[\s,])(html|body)\s*(,|$))re");
            if (selector.find("img") != std::string::npos ||
                selector.find("#" + Lower(id)) != std::string::npos)
                img = color;
            else if (std::regex_search(selector, bodySelector))
                body = color;
        }
        return img ? *img : body ? *body : 0xFFFFFF;
    }

    // The img element of a picture id and its size; false when the page has none.
    bool CheckPicture(const Page& page, const std::string& option, const std::string& id) {
        // Escapes the characters that have a meaning in a regular expression, so that an id like
        // "view.1" matches only a dot at that place and an id with a bracket does not make the
        // pattern invalid.
        const std::string quoted = std::regex_replace(id, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
        const std::regex element("<img\\b[^>]*\\bid\\s*=\\s*[\"']" + quoted + "[\"'][^>]*>",
                                 std::regex::icase);
        std::smatch match;
        if (!std::regex_search(page.text, match, element)) return false;
        const std::string tag = match[0];
        for (const char* size : {"width", "height"}) {
            const std::regex attribute(std::string("\\b") + size + "\\s*=\\s*[\"']?([0-9]+)",
                                       std::regex::icase);
            std::smatch value;
            // A size of 0 is reported like a missing one. Six digits at most go to std::stoi,
            // which keeps an absurdly long number from throwing.
            if (!std::regex_search(tag, value, attribute) || std::stoi(value[1].str().substr(0, 6)) <= 0)
                Error(page.path, "the picture '" + id + "' (" + option + ") has no " + size +
                                     " attribute: nothing is drawn in it");
        }
        // True means that the element exists, even if its size was reported just above; the
        // callers add their own finding only for a missing element.
        return true;
    }

    // given only changes the wording: it tells the author whether the colour comes from his
    // options or from the default.
    struct Ink {
        std::string what, key;
        uint32_t rgb;
        bool given;
    };
    // The colours the pictures are drawn in: a pen or label colour equal to
    // the background is drawn transparent; one equal to what lies behind
    // the picture on the page does not show either.
    std::vector<Ink> Inks() const {
        const TOptions& o = store_.options;
        // A pen colour that is missing or cannot be read counts as white, so a white page can hide
        // the waveforms of a course that never names a colour.
        const bool penGiven = TPhonVar::IsColorText(o.PenColor);
        const bool labelGiven = !store_.ReadText("/Phonemes/Color", "").empty();
        return {{"the waveforms", "/Phonemes/PenColor",
                 RgbOf(penGiven ? TPhonVar::ColorFromText(o.PenColor, clWhite) : clWhite), penGiven},
                {"the vowel labels and mark lines", "/Phonemes/Color", RgbOf(store_.phonemesFont.color),
                 labelGiven}};
    }
    static std::string InkText(const Ink& ink) {
        return ink.what + ", drawn in " + ink.key + " (" + RgbText(ink.rgb) +
               (ink.given ? "" : ", white when not given") + ")";
    }

    void CheckPictures() {
        // Only pages that ask for words need pictures. The set names each page once, however many
        // words it asks for.
        std::set<std::string> asking;
        for (const WordRequestSeen& request : words_) asking.insert(request.page);
        if (asking.empty()) return;
        const TOptions& o = store_.options;
        if (o.PhonViewId1.empty()) {
            Error(course_.OptionsFile(),
                  "/StartUp/PhonViewId1 is empty, but " + course_.Shown(*asking.begin()) +
                      " asks for words: no model picture is drawn and recording never starts");
            return;
        }
        // A colour equal to BgColor is invisible on any page, so it is reported once against the
        // options file, and the page loop below leaves it out.
        const uint32_t transparent = RgbOf(o.BgColor);
        for (const Ink& ink : Inks())
            if (ink.rgb == transparent)
                Error(course_.OptionsFile(),
                      InkText(ink) + ", would be invisible: that is /Phonemes/BgColor, drawn transparent");
        for (const Page& page : pages_) {
            if (!asking.count(page.path)) continue;
            if (!CheckPicture(page, "/StartUp/PhonViewId1", o.PhonViewId1))
                Error(page.path,
                      "asks for words but has no picture element with the id '" + o.PhonViewId1 +
                          "' (/StartUp/PhonViewId1): the model is not drawn and recording never starts");
            // The second picture is optional: an empty PhonViewId2 asks for nothing, and a missing
            // element makes a warning, because only the drawing of the recording is lost.
            if (!o.PhonViewId2.empty() && !CheckPicture(page, "/StartUp/PhonViewId2", o.PhonViewId2))
                Warning(page.path, "has no picture element with the id '" + o.PhonViewId2 +
                                       "' (/StartUp/PhonViewId2): the recording is not drawn");
            // The background is worked out for the first picture's id and stands for both
            // pictures. Both sides are 0xRRGGBB here, so plain equality is enough; colours that
            // are merely close are not reported.
            const uint32_t behind = PageBackground(page, o.PhonViewId1);
            for (const Ink& ink : Inks())
                if (ink.rgb != transparent && ink.rgb == behind)
                    Error(page.path, InkText(ink) +
                                         ", would be invisible on the background behind its pictures (" +
                                         RgbText(behind) + ")");
        }
    }

    CourseFolder& course_;
    TPhonVar& store_;
    CourseStructure structure_;
    std::vector<std::string> files_;
    std::vector<Page> pages_;
    // Style sheets by their path as ListFiles gave it, decoded where the encoding is known.
    // PageBackground finds them through AbsolutePath, so both must write a path the same way.
    std::map<std::string, std::string> styles_;
    std::vector<WordRequestSeen> words_;
    std::vector<DrillPage> drills_;
    std::vector<std::string> markPages_, progressPages_;
    std::vector<Finding> findings_;
};

}  // namespace

// The course is a local that outlives the temporary Checker, which keeps references into it; the
// findings are returned by value and do not depend on either.
std::vector<Finding> CheckCourse(const std::string& folder) {
    CourseFolder course(folder);
    return Checker(course).Run();
}

}  // namespace qrv::course
