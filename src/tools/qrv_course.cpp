// qrv-course: makes a course, adds its model words, checks it.
#include "platform/install_dirs.h"
#include "platform/terminal_text.h"
#include "tools/course_tool.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "Usage: qrv-course new DIR [--title T]\n"
    "       qrv-course add-word DIR WORD [--translation T] [--transcription T]\n"
    "                                    [--voice V | --wav FILE]\n"
    "       qrv-course add-drill DIR WORD1 WORD2 [WORD...] [--page ENTRY]\n"
    "                                    [--voice V]... [--wav WORD=FILE --speaker NAME]...\n"
    "       qrv-course check DIR\n"
    "       qrv-course --version\n"
    "\n"
    "new writes the course of the course authors' guide into DIR (new or empty;\n"
    "its parent must exist), in UTF-8: a start page, a lesson, a text-entry\n"
    "exercise, a pronunciation page with its mark windows, statistics and\n"
    "progress pages, a listening drill, and make-words.sh with the words and the\n"
    "drill's sounds the pages ask for. T is the window's caption and the about\n"
    "text.\n"
    "\n"
    "add-word adds WORD to the course's sound base (or makes it again): spoken\n"
    "by the espeak-ng voice V (default en) with its vowel marks, or, with --wav,\n"
    "the recording FILE (any PCM WAV; silence and noise around the word are\n"
    "cut off), whose vowels are found by aligning it with V's rendering of the\n"
    "word. It codes Wav/WORD.sf6, writes the base again with every other word\n"
    "kept, and prints the window and the vowel marks it set. The transcription\n"
    "is V's IPA unless given. With --wav, --voice names the voice it is\n"
    "aligned with.\n"
    "\n"
    "add-drill makes a listening drill of a contrast: words that differ in one\n"
    "vowel (ship sheep). Every word is spoken by every English voice that\n"
    "espeak-ng, flite and festival have here (or by the voices V: en-us,\n"
    "espeak-ng/en+f3, flite/slt, festival/ked_diphone; --voice none: the\n"
    "recordings only), and recordings of a person are added with --wav (any PCM\n"
    "WAV of the word; --speaker names whose voice it is). Each sound is coded\n"
    "as Wav/drill-*.sf6 and entered in the sound base as WORD_VOICE, the other\n"
    "records kept. The drill page is the guide's, written as Text/ENTRY.htm\n"
    "(default Различение/WORD1 – WORD2) with its structure entry; a drill page\n"
    "that is there gets only its words set.\n"
    "\n"
    "check reads the course as the program does and prints one line per\n"
    "problem, each naming its file: required files, options that do not load,\n"
    "text files that declare no encoding and are not UTF-8 (or HTML pages that\n"
    "are UTF-8 without saying so), links and pop-ups to missing pages, words\n"
    "the pages ask for and the sound base lacks, missing mark windows, pictures\n"
    "that would be invisible. Lines with \"warning:\" do not count.\n"
    "\n"
    "Exit status: 0 done (check: no errors), 1 failed (check: errors found),\n"
    "2 bad arguments.\n";

int BadArguments(const std::string& why) {
    std::fprintf(stderr, "qrv-course: bad arguments: %s\n\n%s", why.c_str(), kUsage);
    return 2;
}

int Failed(const std::string& why) {
    std::fprintf(stderr, "qrv-course: %s\n", qrv::TerminalText(why).c_str());
    return 1;
}

// Options with a value; what is left are the positional arguments.
struct Parsed {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options;
    std::string error;
};
Parsed Parse(const std::vector<std::string>& args, const std::vector<std::string>& known) {
    Parsed parsed;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.size() > 2 && arg.rfind("--", 0) == 0) {
            const size_t equals = arg.find('=');
            const std::string name = arg.substr(0, equals);
            if (std::find(known.begin(), known.end(), name) == known.end()) {
                parsed.error = "unknown option " + name;
                return parsed;
            }
            if (equals != std::string::npos) {
                parsed.options.emplace_back(name, arg.substr(equals + 1));
            } else if (i + 1 < args.size()) {
                parsed.options.emplace_back(name, args[++i]);
            } else {
                parsed.error = name + " needs a value";
                return parsed;
            }
            continue;
        }
        parsed.positional.push_back(arg);
    }
    return parsed;
}

int New(const std::vector<std::string>& args) {
    Parsed parsed = Parse(args, {"--title"});
    if (!parsed.error.empty()) return BadArguments(parsed.error);
    if (parsed.positional.size() != 1)
        return BadArguments("new needs one DIR, got " + std::to_string(parsed.positional.size()));
    std::string title;
    for (const auto& [name, value] : parsed.options) title = value;
    qrv::course::NewCourse(parsed.positional[0], title, std::cout);
    return 0;
}

int AddWord(const std::vector<std::string>& args) {
    Parsed parsed = Parse(args, {"--translation", "--transcription", "--voice", "--wav"});
    if (!parsed.error.empty()) return BadArguments(parsed.error);
    if (parsed.positional.size() != 2)
        return BadArguments("add-word needs DIR and WORD, got " + std::to_string(parsed.positional.size()) +
                            " argument(s)");
    qrv::course::WordRequest request;
    request.folder = parsed.positional[0];
    request.word = parsed.positional[1];
    for (const auto& [name, value] : parsed.options) {
        if (name == "--translation") request.translation = value;
        if (name == "--transcription") request.transcription = value;
        if (name == "--voice") request.voice = value;
        if (name == "--wav") request.wav = value;
        if (value.empty() && (name == "--voice" || name == "--wav"))
            return BadArguments(name + " needs a value");
    }
    qrv::course::AddWord(request, std::cout, std::cerr);
    return 0;
}

int AddDrill(const std::vector<std::string>& args) {
    Parsed parsed = Parse(args, {"--page", "--voice", "--wav", "--speaker"});
    if (!parsed.error.empty()) return BadArguments(parsed.error);
    if (parsed.positional.size() < 3)
        return BadArguments("add-drill needs DIR and two words or more, got " +
                            std::to_string(parsed.positional.size()) + " argument(s)");
    qrv::course::DrillRequest request;
    request.folder = parsed.positional[0];
    request.words.assign(parsed.positional.begin() + 1, parsed.positional.end());
    for (const auto& [name, value] : parsed.options) {
        if (value.empty()) return BadArguments(name + " needs a value");
        if (name == "--page") request.page = value;
        if (name == "--voice") request.voices.push_back(value);
        if (name == "--speaker") request.speaker = value;
        if (name == "--wav") {
            const size_t equals = value.find('=');
            if (equals == std::string::npos || equals == 0 || equals + 1 == value.size())
                return BadArguments("--wav needs WORD=FILE, got '" + value + "'");
            request.recordings.emplace_back(value.substr(0, equals), value.substr(equals + 1));
        }
    }
    if (std::count(request.voices.begin(), request.voices.end(), "none") && request.voices.size() > 1)
        return BadArguments("--voice none takes no other voice");
    qrv::course::AddDrill(request, std::cout, std::cerr);
    return 0;
}

int Check(const std::vector<std::string>& args) {
    if (args.size() != 1) return BadArguments("check needs one DIR, got " + std::to_string(args.size()));
    const std::vector<qrv::course::Finding> findings = qrv::course::CheckCourse(args[0]);
    size_t errors = 0, warnings = 0;
    for (const auto& finding : findings) {
        std::cerr << finding.file << ": " << (finding.error ? "" : "warning: ") << finding.text << "\n";
        finding.error ? ++errors : ++warnings;
    }
    if (errors) {
        std::cerr << args[0] << ": " << errors << (errors == 1 ? " error" : " errors");
        if (warnings) std::cerr << ", " << warnings << (warnings == 1 ? " warning" : " warnings");
        std::cerr << "\n";
        return 1;
    }
    std::cout << args[0] << ": no errors";
    if (warnings) std::cout << ", " << warnings << (warnings == 1 ? " warning" : " warnings");
    std::cout << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (args[0] == "--help" || args[0] == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (args[0] == "--version") return qrv::PrintVersion("qrv-course");
    const std::string command = args[0];
    args.erase(args.begin());
    try {
        if (command == "new") return New(args);
        if (command == "add-word") return AddWord(args);
        if (command == "add-drill") return AddDrill(args);
        if (command == "check") return Check(args);
    } catch (const std::exception& error) {
        return Failed(error.what());
    }
    return BadArguments("unknown command '" + command + "'");
}
