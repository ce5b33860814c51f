// qrv-course add-drill: a listening drill of a contrast, its words spoken by
// many voices, and its page.
#include "audio/sample_source.h"
#include "course/course_structure.h"
#include "platform/atomic_file.h"
#include "platform/bounded_file.h"
#include "platform/code_page.h"
#include "platform/paths.h"
#include "shell/text_utils.h"
#include "tools/course_tool.h"
#include "tools/guide_course.h"
#include "tools/synth_voices.h"
#include "tools/tts.h"
#include "valuation/acoustics.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>

namespace qrv::course {

namespace {

// Makes or refreshes one listening drill in a course folder and can read a drill page's words
// back. AddDrill drives it: it checks the request, has espeak-ng name the one vowel in which the
// words differ, and settles page and structure entry in memory. Only then are the words spoken or
// read from WAV files and cut to their speech. Writing comes last, in a fixed order: sound files,
// sound base, page, script, structure. Problems are thrown as ECourseError, so the checks must
// stay ahead of the writes if a refused request is to leave the course as it was.
constexpr const char* kGuidePage = "Text/Урок 1/Различение.htm";
constexpr const char* kGuideScript = "Common/drill.js";
// The guide's page lies two folders below the course: its links start so.
constexpr const char* kGuideUp = "\"../../";
// The voice whose vowels name the contrast: the course labels its vowels
// as it says them.
constexpr const char* kVowelVoice = "en";
// A drill sound keeps this much around the speech found in it.
constexpr int kMarginMs = 120;

// The separator depends on the text gathered so far, not on the item's index, so empty items at
// the front leave no separator behind.
std::string Joined(const std::vector<std::string>& items, const std::string& separator) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : separator) + item;
    return text;
}

// The path must match a built-in file's path exactly. A miss means the constants above and the
// built-in guide disagree, which no user input can cause, hence a logic_error and not an
// ECourseError.
std::string GuideText(const char* path) {
    for (const GuideFile& file : GuideCourseFiles())
        if (file.path == path) return std::string(file.text);
    throw std::logic_error(std::string("the guide no longer holds ") + path);
}

// --- the contrast ---

std::vector<std::string> VowelLabels(const std::string& word) {
    // The labels come from the marks espeak-ng gives while speaking the word. Marks without a
    // label are skipped, so a position in the result counts labelled vowels only, and
    // ContrastVowels compares words by that position.
    std::vector<std::string> labels;
    for (const SoundMark& mark : ParseSegments(SpeakWithMarks(kVowelVoice, word).segments).marks)
        if (!mark.label.empty()) labels.push_back(mark.label);
    return labels;
}

// The vowel of each word at the one place where they differ; the words must
// say the same vowels elsewhere and different ones there.
std::vector<std::string> ContrastVowels(const std::vector<std::string>& words) {
    std::vector<std::vector<std::string>> vowels;
    for (const std::string& word : words) {
        vowels.push_back(VowelLabels(word));
        if (vowels.back().empty())
            throw ECourseError("espeak-ng (" + std::string(kVowelVoice) + ") finds no vowel in '" + word +
                               "'");
    }
    auto said = [&](size_t w) { return words[w] + " [" + Joined(vowels[w], " ") + "]"; };
    // Position-by-position comparison needs lists of equal length; without this check the loop
    // below would index past the end of a shorter one.
    for (size_t w = 1; w < words.size(); ++w)
        if (vowels[w].size() != vowels[0].size())
            throw ECourseError("a drill's words differ in one vowel, but " + said(0) + " and " + said(w) +
                               " have different numbers of vowels");
    // Comparing with the first word alone is enough: where any two words differ, at least one of
    // them differs from the first. With vowels [a b], [a c] and [a d] only position 1 is noted,
    // and the break keeps it from being noted twice.
    std::vector<size_t> differing;
    for (size_t at = 0; at < vowels[0].size(); ++at)
        for (size_t w = 1; w < words.size(); ++w)
            if (vowels[w][at] != vowels[0][at]) {
                differing.push_back(at);
                break;
            }
    std::string all;
    for (size_t w = 0; w < words.size(); ++w) all += (w ? ", " : "") + said(w);
    if (differing.size() != 1)
        throw ECourseError("a drill's words differ in one vowel; espeak-ng says " + all +
                           (differing.empty() ? ": the same vowels" : ": they differ in more"));
    // One differing position does not yet mean that all words differ there: vowels b, c, c pass
    // the test above, and the second c is caught here. The result keeps the order of the words,
    // because the page pairs its words and vowels by order.
    std::vector<std::string> contrast;
    for (size_t w = 0; w < words.size(); ++w) {
        const std::string& vowel = vowels[w][differing[0]];
        if (std::find(contrast.begin(), contrast.end(), vowel) != contrast.end())
            throw ECourseError("a drill's words differ in their vowel; espeak-ng says " + all +
                               ": two of them have the same");
        contrast.push_back(vowel);
    }
    return contrast;
}

// --- the sounds ---

int DurationMs(size_t samples, int rate) {
    // The product is formed in 64 bits, since samples times 1000 leaves 32 bits after about 2.1
    // million samples. A rate of zero or less gives 0 instead of a division by zero; 22050 samples
    // at 44100 give 500 ms.
    return rate > 0 ? static_cast<int>(static_cast<int64_t>(samples) * 1000 / rate) : 0;
}

// Milliseconds from the start of the whole sound. The times mean something only when found is
// true; a sound without speech keeps 0 and 0.
struct SoundWindow {
    int startMs = 0, endMs = 0;
    bool found = false;
};

// Where the speech is, with a margin, so that silence and hiss around a
// word do not slow the drill down.
SoundWindow SpeechWindow(const std::vector<int16_t>& samples, int rate) {
    namespace v = valuation;
    const v::Settings settings;
    const std::vector<double> values(samples.begin(), samples.end());
    const v::Analysis analysis = v::Analyse(values.data(), static_cast<int>(values.size()), rate, settings);
    const v::SpeechBounds speech = v::FindSpeech(analysis, settings);
    if (!speech.Found()) return {};
    const int length = DurationMs(samples.size(), rate);
    // Analysis frames become milliseconds through hopMs, then the margin is added and cut off at
    // the sound's ends. Speech from 300 to 900 ms in a sound of 1000 ms gives 180 to 1000: the end
    // would be 1020 but stops at the length.
    return {std::max(0, static_cast<int>(speech.from * analysis.hopMs) - kMarginMs),
            std::min(length, static_cast<int>(speech.to * analysis.hopMs) + kMarginMs), true};
}

// "d" (shown and played, never valued), then the voice's vowels from the
// window's start.
std::string DrillSegments(const std::vector<VowelTiming>& vowels, const SoundWindow& window) {
    // Vowel times count from the start of the sound, segment times from the start of the window.
    // With a window from 180 ms, a vowel a from 240 to 320 ms is written as d60\|140\a, and a
    // further vowel follows after a "|". Without vowels the text is just "d", which is what
    // recordings get.
    std::string text = "d";
    const int length = window.endMs - window.startMs;
    for (const VowelTiming& v : vowels) {
        // Clamping keeps each segment inside the window, and the end is clamped from start upwards
        // so that it cannot come before it. A vowel wholly outside the window shrinks to no length
        // and is dropped by the next test.
        const int start = std::clamp(static_cast<int>(std::lround(v.startMs)) - window.startMs, 0, length);
        const int end = std::clamp(static_cast<int>(std::lround(v.endMs)) - window.startMs, start, length);
        if (end <= start) continue;
        if (text.size() > 1) text += "|";
        text += std::to_string(start) + "\\|" + std::to_string(end) + "\\" + v.label;
    }
    return text;
}

// A file name's part: what a name cannot hold becomes "-".
std::string FilePart(const std::string& text) {
    // Runs of other characters become a single "-", with none at the front or back: "rec/Anna B."
    // gives "rec-Anna-B". Bytes from 0x80 up are kept, so UTF-8 letters survive whole. Different
    // texts can give the same part, so AddDrill still has to look for a free name.
    std::string part;
    // The unsigned type matters: isalnum is undefined for negative values, which a plain char can
    // hold for non-ASCII bytes.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c >= 0x80)
            part += static_cast<char>(c);
        else if (!part.empty() && part.back() != '-')
            part += '-';
    }
    while (!part.empty() && part.back() == '-') part.pop_back();
    return part.empty() ? "x" : part;
}

// A speaker's name goes into the sound base's names and the statistics.
std::string SpeakerProblem(const std::string& speaker) {
    // Returns the message to show, or an empty string when the name will do. A name of spaces
    // alone counts as empty.
    if (speaker.find_first_not_of(' ') == std::string::npos) return "--speaker is empty";
    if (!IsValidUtf8(speaker)) return "--speaker is not UTF-8 text";
    // The test for control characters has to come first: strchr also finds the terminating zero of
    // its list, so a zero byte would otherwise be reported as an ordinary character.
    for (unsigned char c : speaker)
        if (c < 32 || std::strchr("_~=|[]\"<>#%\\,;", c))
            return std::string("--speaker holds '") +
                   (c < 32 ? std::string("a control character") : std::string(1, static_cast<char>(c))) +
                   "', which the statistics cannot carry";
    return {};
}

// One word by one voice, held in memory until all words are known to be covered. The samples are
// the whole sound, not cut to the window, and the vowel times refer to that whole sound.
// Recordings have no vowel times.
struct MadeSound {
    std::string word, voice;  // UTF-8
    std::vector<int16_t> samples;
    int rate = 0;
    SoundWindow window;
    std::vector<VowelTiming> vowels;
};

// Owns a fresh folder and removes it with its contents when it goes out of scope, also when
// AddDrill leaves by an exception. Copying is deleted because two owners would both remove the
// same folder.
class TemporaryFolder {
public:
    TemporaryFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/qrv-drill-XXXXXX";
        // mkdtemp writes the chosen name over the XXXXXX in place, so pattern holds the real path
        // afterwards. On failure the path stays empty, which the caller must test and which keeps
        // the destructor from removing anything.
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TemporaryFolder() {
        // Taking an error code keeps remove_all from throwing for file system errors; an exception
        // out of a destructor would end the program.
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// --- the page ---

std::string AttributeText(const std::string& text) {
    std::string escaped;
    for (char c : text) escaped += c == '&' ? std::string("&amp;") : std::string(1, c);
    return escaped;
}

// The opening tag of the page's element with the id "drill".
bool FindDrillTag(const std::string& page, size_t& from, size_t& length) {
    // Works on the text, not on a parsed page: the first tag with such an id wins, in single or
    // double quotes, and the tag is taken to end at the first ">". Being static, the pattern is
    // compiled once.
    static const std::regex tag(R"re(<[A-Za-z][A-Za-z0-9]*\b[^>]*\bid\s*=\s*["']drill["'][^>]*>)re");
    std::smatch match;
    if (!std::regex_search(page, match, tag)) return false;
    from = static_cast<size_t>(match.position(0));
    length = static_cast<size_t>(match.length(0));
    return true;
}

// The tag with the attribute set to value (added when it has none).
std::string WithAttribute(std::string tag, const std::string& name, const std::string& value) {
    // An old value is matched in either kind of quotes and written back in double ones. The new
    // text goes in by position through string replace, so a "$" in a word is not read as a regex
    // substitution.
    const std::regex attribute("\\b" + name + R"re(\s*=\s*("[^"]*"|'[^']*'))re");
    std::smatch match;
    const std::string written = name + "=\"" + AttributeText(value) + "\"";
    if (std::regex_search(tag, match, attribute))
        return tag.replace(static_cast<size_t>(match.position(0)), static_cast<size_t>(match.length(0)),
                           written);
    // Without the attribute, the new one goes in just before the closing ">" or "/>": <div
    // id="drill"> becomes <div id="drill" data-words="...">. FindDrillTag's pattern ends in ">",
    // so the tag has at least that one character to step back over.
    const size_t end = tag.size() - (tag.size() >= 2 && tag[tag.size() - 2] == '/' ? 2 : 1);
    return tag.insert(end, " " + written);
}

// The page with its drill's words and vowels; false when it has no drill.
bool SetDrillWords(std::string& page, const std::string& words, const std::string& vowels) {
    // Only the tag changes and the rest of the page is kept byte for byte, so edits made to the
    // page outlive a new run. Both texts must already be in the page's own encoding.
    size_t from = 0, length = 0;
    if (!FindDrillTag(page, from, length)) return false;
    std::string tag = page.substr(from, length);
    tag = WithAttribute(WithAttribute(tag, "data-words", words), "data-vowels", vowels);
    page.replace(from, length, tag);
    return true;
}

// A path part of the page's entry: a name the structure and the page
// addresses can carry.
std::string EntryProblem(const std::string& entry) {
    // Leading, trailing and doubled slashes are refused first, since each would make an empty name
    // among the parts.
    if (entry.empty() || entry.front() == '/' || entry.back() == '/' || entry.find("//") != std::string::npos)
        return "--page '" + entry + "' is not a path of names joined by \"/\"";
    for (const std::string& part : SplitText(entry, "/")) {
        // "." and ".." would mean folders once the entry becomes a file path, and outer spaces
        // would be lost, since structure lines are compared after trimming.
        if (part == "." || part == ".." || Trim(part) != part)
            return "--page '" + entry + "': '" + part + "' is not a name of the structure";
        std::string problem = WordProblem(part);
        // Overwrites the first eight characters of WordProblem's message so that it speaks of a
        // name. This ties the line to the wording of that message: change its opening there and
        // this count must follow.
        if (!problem.empty()) return "--page '" + entry + "': " + problem.replace(0, 8, "the name");
    }
    return {};
}

// --- the structure file ---

int Depth(const std::string& line) {
    // A tab and a space count one each, so depths compare well only between lines indented in the
    // same way. A line of blanks alone has a depth too, which is why AddEntry tests for blank
    // lines before it relies on this.
    int depth = 0;
    while (depth < static_cast<int>(line.size()) &&
           (line[static_cast<size_t>(depth)] == '\t' || line[static_cast<size_t>(depth)] == ' '))
        ++depth;
    return depth;
}

// The lines are UTF-8 whatever the file holds; the three flags remember the file's form, so that
// WriteStructure can give it back in the same encoding, byte order mark and line ends.
struct StructureText {
    std::vector<std::string> lines;  // UTF-8
    bool utf8 = true, bom = false, crlf = false;
};

StructureText ReadStructure(const CourseFolder& course, const std::string& path) {
    StructureText structure;
    std::string text;
    if (!ReadBoundedFile(path, FileKind::Options, text)) throw ECourseError(course.Shown(path) + ": cannot be read");
    // The mark is taken off before the lines are split, or it would become part of the first
    // entry's name and that entry would not be found.
    structure.bom = text.rfind("\xEF\xBB\xBF", 0) == 0;
    if (structure.bom) text.erase(0, 3);
    structure.utf8 = IsValidUtf8(text);
    if (!structure.utf8) text = SystemCodePage().ToUtf8(text);
    // One CR LF anywhere makes the whole file CR LF when it is written back; mixed line ends do
    // not survive.
    structure.crlf = text.find("\r\n") != std::string::npos;
    size_t start = 0;
    // A final line break adds no empty line: "a\nb" and "a\nb\n" both give two lines.
    // WriteStructure ends every line with a break, so a file without a last one gains it.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        structure.lines.push_back(line);
        start = end + 1;
    }
    return structure;
}

void WriteStructure(const CourseFolder& course, const std::string& path, const StructureText& structure) {
    std::string text = structure.bom ? "\xEF\xBB\xBF" : "";
    for (const std::string& line : structure.lines) text += line + (structure.crlf ? "\r\n" : "\n");
    if (!structure.utf8) {
        const std::string bytes = SystemCodePage().FromUtf8(text);
        // Converting back and comparing shows whether the code page holds every letter. The check
        // comes before the write, so a failure leaves the file on disk untouched.
        if (SystemCodePage().ToUtf8(bytes) != text)
            throw ECourseError(course.Shown(path) + ": is in the code page " + SystemCodePage().Name() +
                               ", which lacks some letters of the new entry; it is left as it is");
        text = bytes;
    }
    if (std::error_code error = WriteFileAtomically(path, text))
        throw ECourseError(course.Shown(path) + ": cannot write it: " + error.message());
}

// Case and outer blanks do not count, so an entry typed in another case finds the existing line
// and does not add a second one.
bool SameName(const std::string& a, const std::string& b) {
    return TPhonVar::UpperText(Trim(a)) == TPhonVar::UpperText(Trim(b));
}

// Adds the entry of the path (its folders too, each where its parent's
// block ends) unless it is there; true when a line was added.
bool AddEntry(StructureText& structure, const std::vector<std::string>& parts) {
    std::vector<std::string>& lines = structure.lines;
    const int count = static_cast<int>(lines.size());
    // First line after a line's block: all deeper lines below it belong to the block, and so do
    // blank ones, whatever their indent.
    auto blockEnd = [&](int line) {
        int end = line + 1;
        while (end < static_cast<int>(lines.size()) &&
               (Trim(lines[static_cast<size_t>(end)]).empty() ||
                Depth(lines[static_cast<size_t>(end)]) > Depth(lines[static_cast<size_t>(line)])))
            ++end;
        return end;
    };
    // Parent -1 stands for the top level, and from and to bound the lines searched for the next
    // part. Take the lines A, tab B, C and the path A/D: A is found, the search narrows to B
    // alone, D is not there, and "tab D" goes in between B and C.
    int parent = -1, from = 0, to = count;
    for (size_t k = 0; k < parts.size(); ++k) {
        // The parent's children: its lines whose nearest shallower line above is the parent.
        int found = -1, firstChild = -1;
        for (int i = from; i < to && found < 0; ++i) {
            const std::string& line = lines[static_cast<size_t>(i)];
            if (Trim(line).empty()) continue;
            // Climbs past blank lines and lines at least as deep as this one. It stops at the
            // parent only for a direct child; a grandchild stops at its own folder and is skipped,
            // so an equal name deeper down is not taken for this part.
            int above = i - 1;
            while (above > parent && (Trim(lines[static_cast<size_t>(above)]).empty() ||
                                      Depth(lines[static_cast<size_t>(above)]) >= Depth(line)))
                --above;
            if (above != parent) continue;
            if (firstChild < 0) firstChild = i;
            if (SameName(line, parts[k])) found = i;
        }
        if (found >= 0) {
            parent = found;
            from = found + 1;
            to = blockEnd(found);
            continue;
        }
        // The new line copies the very indent characters of the first child, so a file indented
        // with spaces stays so. A parent without children gives its own indent plus a tab, and at
        // the top level of an empty structure there is none.
        std::string indent =
            firstChild >= 0 ? lines[static_cast<size_t>(firstChild)].substr(
                                  0, static_cast<size_t>(Depth(lines[static_cast<size_t>(firstChild)])))
            : parent >= 0 ? lines[static_cast<size_t>(parent)].substr(
                                0, static_cast<size_t>(Depth(lines[static_cast<size_t>(parent)]))) +
                                "\t"
                          : std::string();
        // Blank lines that end the block stay after the new ones.
        int at = to;
        while (at > from && Trim(lines[static_cast<size_t>(at - 1)]).empty()) --at;
        std::vector<std::string> added;
        // Below a missing part nothing can exist, so all remaining parts go in at once, each one
        // tab deeper than the last, and the search ends.
        for (size_t rest = k; rest < parts.size(); ++rest) {
            added.push_back(indent + parts[rest]);
            indent += "\t";
        }
        lines.insert(lines.begin() + at, added.begin(), added.end());
        return true;
    }
    return false;
}

// From a file's folder up to the course folder: "../" a level.
std::string UpToCourse(const CourseFolder& course, const std::string& file) {
    // Counts the slashes after the course folder's path: Text/A/x.htm gives "../../", and a file
    // directly in the course folder gives nothing. The file must lie inside the course folder, or
    // the cut is meaningless; AddDrill checks that with Holds beforehand.
    std::string up;
    for (char c : file.substr(course.Absolute().size() + 1))
        if (c == '/') up += "../";
    return up;
}

struct PagePlan {
    std::string entry;  // as the structure spells it
    std::string file;
    bool structureChanged = false;
};

}  // namespace

// The reading side of SetDrillWords: it splits the attributes at "|", trims the items and drops
// empty ones. A page without a drill gives an empty list and leaves the caller's vowels as they
// were; a drill tag without the attribute gives an empty list for it.
std::vector<std::string> DrillPageWords(const std::string& page, std::vector<std::string>* vowels) {
    size_t from = 0, length = 0;
    if (!FindDrillTag(page, from, length)) return {};
    const std::string tag = page.substr(from, length);
    auto value = [&](const char* name) {
        const std::regex attribute(std::string("\\b") + name + R"re(\s*=\s*("([^"]*)"|'([^']*)'))re");
        std::smatch match;
        if (!std::regex_search(tag, match, attribute)) return std::vector<std::string>();
        // The pattern has one group for each kind of quotes, and only the one that matched holds
        // the value.
        std::string text = match[2].matched ? match[2].str() : match[3].str();
        for (size_t at; (at = text.find("&amp;")) != std::string::npos;) text.replace(at, 5, "&");
        std::vector<std::string> items;
        for (const std::string& item : SplitText(text, "|"))
            if (!Trim(item).empty()) items.push_back(Trim(item));
        return items;
    };
    if (vowels) *vowels = value("data-vowels");
    return value("data-words");
}

void AddDrill(const DrillRequest& request, std::ostream& out, std::ostream& warnings) {
    // --- what was asked ---
    if (request.words.size() < 2) throw ECourseError("a drill needs two words or more");
    for (const std::string& word : request.words) {
        if (std::string problem = WordProblem(word); !problem.empty())
            throw ECourseError("'" + word + "': " + problem);
        if (std::count(request.words.begin(), request.words.end(), word) > 1)
            throw ECourseError("'" + word + "' is given twice");
    }
    if (!request.recordings.empty()) {
        if (request.speaker.empty()) throw ECourseError("--wav needs --speaker NAME: whose voice it is");
        if (std::string problem = SpeakerProblem(request.speaker); !problem.empty())
            throw ECourseError(problem);
    }
    // Named from where the tool was started; the course folder becomes the working one.
    std::vector<std::pair<std::string, std::string>> recordings;
    for (const auto& [word, file] : request.recordings) {
        if (std::find(request.words.begin(), request.words.end(), word) == request.words.end())
            throw ECourseError("--wav " + word + "=" + file + ": '" + word + "' is not a word of the drill");
        if (!FileExists(file)) throw ECourseError(file + ": no such file");
        recordings.emplace_back(word, AbsolutePath(file));
    }
    std::vector<SynthVoice> voices;
    // Remembered for later: when the voices were not named, one that stays silent is only a
    // warning, while a voice asked for by name must speak.
    bool allInstalled = request.voices.empty();
    // Lives to the end of the function, because both the search for voices and the speaking use
    // it.
    TemporaryFolder temporary;
    if (temporary.Path().empty()) throw ECourseError("cannot make a temporary folder for the voices' files");
    if (allInstalled) {
        voices = InstalledEnglishVoices(temporary.Path());
    } else if (!(request.voices.size() == 1 && request.voices[0] == "none")) {
        for (const std::string& name : request.voices) {
            std::optional<SynthVoice> voice = ParseVoiceName(name);
            if (!voice)
                throw ECourseError("--voice " + name +
                                   ": not a voice (espeak-ng/NAME, flite/NAME, festival/NAME or an espeak-ng "
                                   "voice's name)");
            // A voice named twice, perhaps in two spellings that parse alike, is kept once.
            if (std::find(voices.begin(), voices.end(), *voice) == voices.end()) voices.push_back(*voice);
        }
    }
    if (voices.empty() && recordings.empty())
        throw ECourseError(allInstalled
                               ? "no voice of espeak-ng, flite or festival is installed, and no --wav given"
                               : "no voice and no recording: nothing to drill with");
    // Needed even when only recordings are used: the page shows these labels, and words without a
    // clean contrast must be refused before the course is touched.
    const std::vector<std::string> vowels = ContrastVowels(request.words);
    const std::string entry =
        request.page.empty() ? "Различение/" + Joined(request.words, " – ") : request.page;
    if (std::string problem = EntryProblem(entry); !problem.empty()) throw ECourseError(problem);

    // The recordings' paths had to be made absolute before this point, as relative ones would now
    // be looked up from the course folder.
    CourseFolder course(request.folder);
    for (const std::string& problem : course.OptionProblems())
        warnings << course.Shown(course.OptionsFile()) << ": warning: " << problem
                 << " (its default is used)\n";
    TPhonVar& store = course.Store();
    const TOptions& options = store.options;
    const std::string basePath = SoundBasePath(course);
    std::vector<TSoundRec> records = ReadBase(course, basePath);

    // The page and its entry, settled before a sound is made.
    PagePlan plan;
    const std::string structurePath = store.ProgramPath(options.StructFile);
    if (!FileExists(structurePath))
        throw ECourseError(course.Shown(structurePath) +
                           ": not found (/StartUp/StructFile): the drill's page "
                           "needs its entry there");
    if (!course.Holds(structurePath))
        throw ECourseError(course.Shown(structurePath) +
                           ": lies outside the course folder; qrv-course writes only inside it");
    StructureText structure = ReadStructure(course, structurePath);
    // Changes only the copy in memory. The file itself is written at the very end, after the page
    // it points to.
    plan.structureChanged = AddEntry(structure, SplitText(entry, "/"));
    {
        CourseStructure lines;
        lines.SetLines(structure.lines);
        // A page is opened by its last name alone, so a same-named entry elsewhere could be found
        // first. Comparing the whole path, regardless of case, shows whether the name leads to the
        // drill.
        const std::string name = SplitText(entry, "/").back();
        const int index = lines.FindStructureLine(name);
        plan.entry = lines.StructurePath(index);
        if (TPhonVar::UpperText(plan.entry) != TPhonVar::UpperText(entry))
            throw ECourseError(course.Shown(structurePath) + ": already has an entry '" + name + "' (" +
                               plan.entry + "): #_text=" + name +
                               " would not open the drill; give --page another name");
    }
    const PageFile existing = FindPageFile(store, plan.entry, PaneKind::Content);
    plan.file = existing.found ? existing.path : store.TextPath(plan.entry + ".htm");
    if (!course.Holds(plan.file))
        throw ECourseError(course.Shown(plan.file) +
                           ": lies outside the course folder; qrv-course writes only inside it");
    std::string pageText;
    const std::string wordsText = Joined(request.words, "|"), vowelsText = Joined(vowels, "|");
    if (existing.found) {
        if (!ReadBoundedFile(plan.file, FileKind::Page, pageText))
            throw ECourseError(course.Shown(plan.file) + ": cannot be read");
        // The words must go in as the page is encoded, or one file would mix two encodings. A page
        // of plain ASCII counts as UTF-8 and receives UTF-8.
        const bool utf8 = IsValidUtf8(pageText);
        auto inPage = [&](const std::string& text) { return utf8 ? text : SystemCodePage().FromUtf8(text); };
        if (!SetDrillWords(pageText, inPage(wordsText), inPage(vowelsText)))
            throw ECourseError(
                course.Shown(plan.file) +
                ": is there and is not a drill page (it has no element with the id \"drill\"); "
                "give --page another entry");
    } else {
        pageText = GuideText(kGuidePage);
        // Its links are relative to its folder.
        const std::string up = "\"" + UpToCourse(course, plan.file);
        // Each link's two levels up are replaced by the number this page needs; a page in Text/A/B
        // gets three. Stepping past the inserted text matters, since it can itself begin with the
        // sought string and would then be found again without end.
        for (size_t at = 0; (at = pageText.find(kGuideUp, at)) != std::string::npos; at += up.size())
            pageText.replace(at, std::strlen(kGuideUp), up);
        SetDrillWords(pageText, wordsText, vowelsText);
    }

    // --- the sounds ---
    const std::string waveDir = WaveFolder(course);
    bool lossy = false;
    // Gives a text in the sound base's encoding and, on the side, sets lossy once a letter does
    // not survive the way there and back. The flag is not reset, so one test after all names
    // covers them together.
    auto baseText = [&](const std::string& utf8) {
        if (options.BaseFileUtf8) return utf8;
        std::string bytes = SystemCodePage().FromUtf8(utf8);
        lossy = lossy || SystemCodePage().ToUtf8(bytes) != utf8;
        return bytes;
    };
    std::vector<MadeSound> made;
    // Keeps a synthesised sound only if speech is found in it. The result tells the caller whether
    // to list the word; recordings do not pass through here because silence in them is an error.
    auto take = [&](MadeSound sound) {
        sound.window = SpeechWindow(sound.samples, sound.rate);
        if (!sound.window.found) {
            warnings << "qrv-course: warning: the voice " << sound.voice << " holds no speech for '"
                     << sound.word << "'; left out\n";
            return false;
        }
        made.push_back(std::move(sound));
        return true;
    };
    out << "drill " << Joined(request.words, " – ") << ": the vowels " << Joined(vowels, " – ")
        << " (as espeak-ng " << kVowelVoice << " says them)\n";
    std::vector<std::string> voiceNames;
    for (const SynthVoice& voice : voices) {
        const std::vector<SpokenWord> spoken = SpeakWords(voice, request.words, temporary.Path());
        std::string said;
        for (size_t w = 0; w < request.words.size(); ++w) {
            // A voice may return fewer words than asked; a missing one counts as an empty word.
            // Binding the temporary to a const reference keeps it alive for the whole turn of the
            // loop.
            const SpokenWord& word = w < spoken.size() ? spoken[w] : SpokenWord{};
            if (word.Empty()) {
                if (!allInstalled)
                    throw ECourseError("the voice " + voice.Name() + " says nothing for '" +
                                       request.words[w] + "' (is it installed?)");
                warnings << "qrv-course: warning: the voice " << voice.Name() << " says nothing for '"
                         << request.words[w] << "'; left out\n";
                continue;
            }
            if (take({request.words[w],
                      voice.Name(),
                      {word.samples.begin(), word.samples.end()},
                      word.rate,
                      {},
                      word.vowels}))
                said += (said.empty() ? "" : ", ") + request.words[w];
        }
        if (!said.empty()) {
            voiceNames.push_back(voice.Name());
            out << "  " << voice.Name() << ": " << said << "\n" << std::flush;
        }
    }
    const std::string speakerVoice = "rec/" + request.speaker;
    for (const auto& [word, path] : recordings) {
        MadeSound sound{word, speakerVoice, {}, 0, {}, {}};
        try {
            sound.samples = ReadWavChannel(path, 0, sound.rate);
        } catch (const std::exception& error) {
            throw ECourseError(path + ": not a WAV file this tool reads: " + error.what());
        }
        sound.window = SpeechWindow(sound.samples, sound.rate);
        if (!sound.window.found) throw ECourseError(path + ": no speech found in it");
        made.push_back(std::move(sound));
        out << "  " << speakerVoice << ": " << word << " from " << path << "\n";
        if (std::find(voiceNames.begin(), voiceNames.end(), speakerVoice) == voiceNames.end())
            voiceNames.push_back(speakerVoice);
    }
    if (made.empty()) throw ECourseError("no voice said the words: nothing was made");
    // Every word needs a sound, made now or there from before.
    for (const std::string& word : request.words) {
        // The underscore ends the word, so that the sounds of "shipping" do not count for "ship".
        // Records keep their names in the base's encoding, hence baseText.
        const std::string prefix = baseText(word) + "_";
        if (std::none_of(made.begin(), made.end(), [&](const MadeSound& s) { return s.word == word; }) &&
            std::none_of(records.begin(), records.end(),
                         [&](const TSoundRec& r) { return r.Name.compare(0, prefix.size(), prefix) == 0; }))
            throw ECourseError("no voice said '" + word + "': nothing was made");
    }
    // Names the base's code page cannot hold stop the tool before a file is written.
    for (const MadeSound& sound : made) baseText(sound.word + "_" + sound.voice);
    if (lossy)
        throw ECourseError(course.Shown(course.OptionsFile()) + ": the course code page (" +
                           SystemCodePage().Name() +
                           ") lacks some letters of the words or the speaker; turn on /StartUp/BaseFileUtf8 "
                           "or give another --speaker");

    std::set<std::string> takenFiles;
    // Starts with the files the base already names and grows with each new one, so two sounds of
    // the same run cannot be given the same free name.
    for (const TSoundRec& r : records) takenFiles.insert(r.FileName);
    for (const MadeSound& sound : made) {
        TSoundRec record;
        record.Name = baseText(sound.word + "_" + sound.voice);
        // Its own file when it is made again, a free name otherwise.
        auto same = std::find_if(records.begin(), records.end(),
                                 [&](const TSoundRec& r) { return r.Name == record.Name; });
        std::string fileName = same != records.end() ? same->FileName : std::string();
        // A record's file name holding a path is not reused, so the file there is not overwritten
        // and the new sound gets a name of its own in the wave folder. The name is built like
        // drill-ship-rec-Anna.sf6, then drill-ship-rec-Anna-2.sf6 if that is taken.
        if (fileName.empty() || fileName.find_first_of("/\\") != std::string::npos) {
            const std::string stem = "drill-" + FilePart(sound.word) + "-" + FilePart(sound.voice);
            fileName = stem + ".sf6";
            for (int n = 2; takenFiles.count(fileName); ++n)
                fileName = stem + "-" + std::to_string(n) + ".sf6";
        }
        takenFiles.insert(fileName);
        // The whole sound is stored; the window goes only into the record's start and end. The
        // files are written before the base, so the base on disk does not name new files that are
        // not there yet.
        EncodeSound(course, sound.samples, sound.rate, waveDir + "/" + fileName);
        // Labels the code page lacks become "?": a drill sound is never marked.
        std::vector<VowelTiming> labelled = sound.vowels;
        for (VowelTiming& v : labelled)
            v.label = options.BaseFileUtf8 ? v.label : SystemCodePage().FromUtf8(v.label);
        record.FileName = fileName;
        record.StartMs = sound.window.startMs;
        record.EndMs = sound.window.endMs;
        record.Segments = DrillSegments(labelled, sound.window);
        // Dropping the old record first leaves one per name, so repeated runs replace sounds and
        // do not pile them up. This invalidates the iterator same, whose file name was copied
        // earlier for that reason.
        std::erase_if(records, [&](const TSoundRec& r) { return r.Name == record.Name; });
        records.push_back(record);
    }
    WriteBase(course, basePath, records);

    // --- the page, its script and its entry ---
    std::string before;
    // An unchanged page is not written again. One that cannot be read, as when it is new, counts
    // as changed.
    const bool pageChanged = !ReadBoundedFile(plan.file, FileKind::Page, before) || before != pageText;
    if (pageChanged) {
        if (std::error_code error = MakeFolders(FolderOfPath(plan.file)))
            throw ECourseError(course.Shown(FolderOfPath(plan.file)) +
                               ": cannot make it: " + error.message());
        if (std::error_code error = WriteFileAtomically(plan.file, pageText))
            throw ECourseError(course.Shown(plan.file) + ": cannot write it: " + error.message());
    }
    out << course.Shown(plan.file) << ": "
        << (!existing.found ? "written"
            : pageChanged   ? "its words set"
                            : "unchanged")
        << "\n";
    {
        // The script the guide's page loads, when the course lacks it.
        const std::string script =
            AbsolutePath(FolderOfPath(plan.file) + "/" + UpToCourse(course, plan.file) + kGuideScript);
        // A script already there is left alone, whatever it holds, and nothing is written when the
        // path leads out of the course.
        if (!FileExists(script) && course.Holds(script)) {
            MakeFolders(FolderOfPath(script));
            if (std::error_code error = WriteFileAtomically(script, GuideText(kGuideScript)))
                throw ECourseError(course.Shown(script) + ": cannot write it: " + error.message());
            out << course.Shown(script) << ": written\n";
        }
    }
    // Comes last, so a failure in the steps before leaves no new entry in the structure that leads
    // to an unwritten page.
    if (plan.structureChanged) {
        WriteStructure(course, structurePath, structure);
        out << course.Shown(structurePath) << ": the entry " << plan.entry
            << " added; a page opens it with #_text=" << SplitText(plan.entry, "/").back() << "\n";
    }
    // Counts all sounds of the drill's words in the base, including those of earlier runs, so this
    // can be more than the number made now.
    size_t drillSounds = 0;
    for (const TSoundRec& r : records)
        for (const std::string& word : request.words)
            if (r.Name.rfind(baseText(word) + "_", 0) == 0) ++drillSounds;
    out << course.Shown(basePath) << ": " << records.size() << " records; the drill has " << drillSounds
        << " sounds, " << made.size() << " made now by " << voiceNames.size()
        << (voiceNames.size() == 1 ? " voice" : " voices") << "\n";
}

}  // namespace qrv::course
