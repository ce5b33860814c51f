// qrv-course: makes a course, adds its model words, checks it.
#include "platform/command_options.h"
#include "platform/install_dirs.h"
#include "platform/terminal_text.h"
#include "platform/translation.h"
#include "tools/course_tool.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

using qrv::CommandOptions;
using qrv::Fill;

// A command: its usage line, what it says of itself, and what it does with
// the arguments after its name.
struct Command {
    // Compared whole with the first argument in main.
    const char* name;
    // Starts with the command's name again and lists the required arguments before the first " [",
    // which Parameters relies on.
    const char* usage;  // after "qrv-course "
    // Gets its own table entry, for the usage line, and the arguments without the command's name.
    // The result is the exit status of the program.
    int (*run)(const Command&, const std::vector<std::string>&);
};

// Declared ahead because Overview needs the usage lines, while the table they come from can stand
// only after the functions it points to.
std::string Forms();

std::string Overview() {
    return Fill(_("{1}\n"
                  "new writes the course of the course authors' guide into DIR (new or empty;\n"
                  "its parent must exist), in UTF-8: a start page, a lesson, a text-entry\n"
                  "exercise, a pronunciation page with its mark windows, statistics and\n"
                  "progress pages, a page for the learner's voice, a listening drill, and\n"
                  "make-words.sh with the words and the drill's sounds the pages ask for,\n"
                  "which it then runs: the course passes check and plays.\n"
                  "\n"
                  "add-word adds WORD to the course's sound base (or makes it again): spoken\n"
                  "by an espeak-ng voice with its vowel marks, or a recording whose vowels\n"
                  "are found by aligning it with the voice's rendering of the word.\n"
                  "\n"
                  "add-drill makes a listening drill of words that differ in one vowel, every\n"
                  "word spoken by every English voice here and by the recordings given.\n"
                  "\n"
                  "check reads the course as the program does and prints one line per\n"
                  "problem, each naming its file.\n"
                  "\n"
                  "\"qrv-course COMMAND --help\" says more of each command."),
                {Forms()});
}

// N_ marks the text for the translators but leaves it as it is, which a constant needs; each use
// passes it through _() to get the translation at run time.
constexpr const char* kExitStatus =
    N_("Exit status: 0 done (check: no errors), 1 failed (check: errors found),\n2 bad arguments.");

// Returns 2, the status for bad arguments, so that a caller can report and leave in one return
// statement.
int BadArguments(const std::string& why, const std::string& help) {
    std::fprintf(stderr, "qrv-course: %s\n\n%s", Fill(_("bad arguments: {1}"), {why}).c_str(), help.c_str());
    return 2;
}

// For failures after the arguments were accepted: status 1 and no help text. The reason passes
// through TerminalText before it is printed.
int Failed(const std::string& why) {
    std::fprintf(stderr, "qrv-course: %s\n", qrv::TerminalText(why).c_str());
    return 1;
}

// Reads a command's arguments; a status to exit with when that is all
// (its help, the version, bad arguments), else -1.
int Read(CommandOptions& options, const std::vector<std::string>& args) {
    std::string error;
    // The caller must have set up its options first, since both parsing and the help text depend
    // on them. Help is tested before the version, so it wins when both are asked for.
    if (!options.Parse(args, error)) return BadArguments(error, options.Help());
    if (options.HelpAsked()) {
        std::fputs(options.Help().c_str(), stdout);
        return 0;
    }
    if (options.VersionAsked()) return qrv::PrintVersion("qrv-course");
    // No exit status is negative, so callers test for status >= 0 to leave and go on otherwise.
    return -1;
}

// The command's name and its arguments, without its options.
std::string Parameters(const Command& command) {
    const std::string usage = command.usage;
    // For "new DIR [--title T]" this gives "new DIR". "check DIR" has no " [", so find returns
    // npos and substr keeps the whole string.
    return usage.substr(0, usage.find(" ["));
}

// Checks the arguments and leaves the work to NewCourse. A failure there has to come as an
// exception, which main turns into status 1; a normal return counts as success.
int New(const Command& command, const std::vector<std::string>& args) {
    std::string title;
    CommandOptions options(Parameters(command));
    options.Summary(
        _("Writes the course of the course authors' guide into DIR (new or empty; its\n"
          "parent must exist), in UTF-8: a start page, a lesson, a text-entry exercise,\n"
          "a pronunciation page with its mark windows, statistics and progress pages,\n"
          "a page for the learner's voice, a listening drill, and make-words.sh with the\n"
          "words and the drill's sounds the pages ask for, which it then runs (espeak-ng,\n"
          "flite and festival speak them): the course passes check and plays."));
    // The option is bound to title, which Read fills while parsing; title stays empty when the
    // option is not given.
    options.Value("title", "T", _("the window's caption, the about text and the settings key of the course"),
                  title);
    options.Description(_(kExitStatus));
    if (int status = Read(options, args); status >= 0) return status;
    // The count is tested after Read, so that --help works without a DIR.
    if (options.Rest().size() != 1)
        return BadArguments(Fill(_("new needs one DIR, got {1}"), {std::to_string(options.Rest().size())}),
                            options.Help());
    qrv::course::NewCourse(options.Rest()[0], title, std::cout);
    return 0;
}

// Options that need no further check are bound straight to fields of the request; the others go
// through local strings first.
int AddWord(const Command& command, const std::vector<std::string>& args) {
    qrv::course::WordRequest request;
    // Held apart from the request so that an empty value can be refused, and so that the voice
    // preset in the request is replaced only when one was given.
    std::string voice, wav;
    CommandOptions options(Parameters(command));
    options.Summary(
        _("Adds WORD to the course's sound base (or makes it again): spoken by the\n"
          "espeak-ng voice V with its vowel marks, or, with --wav, the recording FILE\n"
          "(any WAV a recorder writes; silence and noise around the word are cut off),\n"
          "whose vowels are found by aligning it with V's rendering of the word. It\n"
          "codes Wav/WORD.sf6, writes the base again with every other word kept, and\n"
          "prints the window and the vowel marks it set."));
    options.Value("translation", "T", _("the word's translation"), request.translation);
    options.Value("transcription", "T", _("the word's transcription (default: the voice's IPA)"),
                  request.transcription);
    options.Value(
        "voice", "V",
        _("the espeak-ng voice that speaks the model, or that a recording is aligned with (default en)"),
        voice);
    options.Value("wav", "FILE", _("a recording to take as the model"), wav);
    options.Flag("force", 0,
                 _("add a word in letters that are not English all the same (the voice reads them as letter "
                   "names)"),
                 request.force);
    options.Description(_(kExitStatus));
    if (int status = Read(options, args); status >= 0) return status;
    if (options.Rest().size() != 2)
        return BadArguments(Fill(_("add-word needs DIR and WORD, got {1} argument(s)"),
                                 {std::to_string(options.Rest().size())}),
                            options.Help());
    // An option given with an empty value, as in --wav "", is an error rather than the same as
    // leaving it out. The name is kept with its dashes for the message, and name + 2 skips them
    // for Given: "--wav" becomes "wav".
    for (const auto& [name, value] : {std::pair{"--voice", &voice}, std::pair{"--wav", &wav}})
        if (options.Given(name + 2) && value->empty())
            return BadArguments(Fill(_("{1} needs a value"), {name}), options.Help());
    request.folder = options.Rest()[0];
    request.word = options.Rest()[1];
    // Without --voice the field keeps the value that WordRequest starts with.
    if (!voice.empty()) request.voice = voice;
    request.wav = wav;
    qrv::course::AddWord(request, std::cout, std::cerr);
    return 0;
}

// The options fill the request directly, except for the recordings: these arrive as WORD=FILE
// strings and are split into pairs once the other arguments have been checked.
int AddDrill(const Command& command, const std::vector<std::string>& args) {
    qrv::course::DrillRequest request;
    std::vector<std::string> wavs;
    CommandOptions options(Parameters(command));
    options.Summary(
        _("Makes a listening drill of a contrast: words that differ in one vowel (ship\n"
          "sheep). Every word is spoken by every English voice that espeak-ng, flite and\n"
          "festival have here (or by the voices V: en-us, espeak-ng/en+f3, flite/slt,\n"
          "festival/ked_diphone; --voice none: the recordings only), and recordings of a\n"
          "person are added with --wav (any WAV of the word; --speaker names whose voice\n"
          "it is). Each sound is coded as Wav/drill-*.sf6 and entered in the sound base\n"
          "as WORD_VOICE, the other records kept. The drill page is the guide's, written\n"
          "as Text/ENTRY.htm (default Различение/WORD1 – WORD2) with its structure entry;\n"
          "a drill page that is there gets only its words set."));
    options.Value("page", "ENTRY", _("the drill page's structure entry (default Различение/WORD1 – WORD2)"),
                  request.page);
    options.Values("voice", "V", _("a voice that speaks the words (repeatable; none: the recordings only)"),
                   request.voices);
    options.Values("wav", "WORD=FILE", _("a recording of WORD by the speaker (repeatable)"), wavs);
    options.Value("speaker", "NAME", _("whose voice the recordings are"), request.speaker);
    options.Description(_(kExitStatus));
    if (int status = Read(options, args); status >= 0) return status;
    // DIR and two words make three, the least that gives a contrast; further words are taken as
    // they come.
    if (options.Rest().size() < 3)
        return BadArguments(Fill(_("add-drill needs DIR and two words or more, got {1} argument(s)"),
                                 {std::to_string(options.Rest().size())}),
                            options.Help());
    request.folder = options.Rest()[0];
    // Everything after DIR is a word, in the order given.
    request.words.assign(options.Rest().begin() + 1, options.Rest().end());
    // The option may be repeated, so each value is looked at by itself; a single empty one refuses
    // the whole command.
    for (const std::string& voice : request.voices)
        if (voice.empty()) return BadArguments(Fill(_("{1} needs a value"), {"--voice"}), options.Help());
    // An empty page in the request stands for the default entry, so an explicitly empty value has
    // to be refused here, where Given can still tell the two apart.
    if (options.Given("page") && request.page.empty())
        return BadArguments(Fill(_("{1} needs a value"), {"--page"}), options.Help());
    if (options.Given("speaker") && request.speaker.empty())
        return BadArguments(Fill(_("{1} needs a value"), {"--speaker"}), options.Help());
    for (const std::string& value : wavs) {
        // The split is at the first '=', so a file name may contain more of them: "ship=a=b.wav"
        // gives the word "ship" and the file "a=b.wav". Both "=b.wav" and "ship=" are refused, as
        // a side is empty.
        const size_t equals = value.find('=');
        if (equals == std::string::npos || equals == 0 || equals + 1 == value.size())
            return BadArguments(Fill(_("--wav needs WORD=FILE, got '{1}'"), {value}), options.Help());
        request.recordings.emplace_back(value.substr(0, equals), value.substr(equals + 1));
    }
    // "none" asks for recordings alone, which contradicts naming a voice. Since the size is
    // compared too, "none" given twice is also refused.
    if (std::count(request.voices.begin(), request.voices.end(), "none") && request.voices.size() > 1)
        return BadArguments(_("--voice none takes no other voice"), options.Help());
    qrv::course::AddDrill(request, std::cout, std::cerr);
    return 0;
}

// Prints what CheckCourse found and turns it into an exit status. Findings go to stderr, and so
// does the summary when there are errors; the summary of a course without errors goes to stdout.
int Check(const Command& command, const std::vector<std::string>& args) {
    CommandOptions options(Parameters(command));
    options.Summary(
        _("Reads the course as the program does and prints one line per problem, each\n"
          "naming its file: required files, options that do not load, text files that\n"
          "declare no encoding and are not UTF-8 (or HTML pages that are UTF-8 without\n"
          "saying so), links and pop-ups to missing pages, words the pages ask for and\n"
          "the sound base lacks, missing mark windows, pictures that would be invisible.\n"
          "Lines with \"warning:\" do not count."));
    options.Description(_(kExitStatus));
    if (int status = Read(options, args); status >= 0) return status;
    if (options.Rest().size() != 1)
        return BadArguments(Fill(_("check needs one DIR, got {1}"), {std::to_string(options.Rest().size())}),
                            options.Help());
    const std::string& folder = options.Rest()[0];
    const std::vector<qrv::course::Finding> findings = qrv::course::CheckCourse(folder);
    size_t errors = 0, warnings = 0;
    // Findings are printed in the order they come. Errors carry no prefix, so a line without
    // "warning:" is one that makes the status 1.
    for (const auto& finding : findings) {
        std::cerr << finding.file << ": " << (finding.error ? "" : "warning: ") << finding.text << "\n";
        finding.error ? ++errors : ++warnings;
    }
    // Built before the branch because both summaries may append it. One warning gives "1 warning";
    // two give "2 warnings".
    const std::string counted =
        Fill(warnings == 1 ? _("{1} warning") : _("{1} warnings"), {std::to_string(warnings)});
    // Warnings alone do not enter this branch, so a course with three warnings and no error still
    // ends with status 0.
    if (errors) {
        std::cerr << folder << ": "
                  << Fill(errors == 1 ? _("{1} error") : _("{1} errors"), {std::to_string(errors)});
        if (warnings) std::cerr << ", " << counted;
        std::cerr << "\n";
        return 1;
    }
    std::cout << folder << ": " << _("no errors");
    if (warnings) std::cout << ", " << counted;
    std::cout << "\n";
    return 0;
}

// One line each; a new command is a function and a line here.
const Command kCommands[] = {
    {"new", "new DIR [--title T]", New},
    {"add-word", "add-word DIR WORD [--translation T] [--transcription T] [--voice V | --wav FILE] [--force]",
     AddWord},
    {"add-drill",
     "add-drill DIR WORD1 WORD2 [WORD...] [--page ENTRY] [--voice V]... [--wav WORD=FILE --speaker NAME]...",
     AddDrill},
    {"check", "check DIR", Check},
};

std::string Forms() {
    std::string forms;
    // Reads the usage lines from the same table that main searches, so a command added there
    // appears in the general help as well.
    for (const Command& command : kCommands) forms += std::string("  qrv-course ") + command.usage + "\n";
    return forms;
}

}  // namespace

// Finds the command by the first argument and hands it the rest. The options set up here are for a
// call without a command, such as "qrv-course --help", and for the help shown with an unknown one.
int main(int argc, char** argv) {
    qrv::StartTool("qrv-course");
    const std::vector<std::string> args(argv + 1, argv + argc);
    CommandOptions options("COMMAND ...");
    options.Summary(Overview());
    options.Description(_(kExitStatus));
    // This must come before the loop, which reads args[0]. The help goes to stderr because a call
    // without arguments counts as a mistake.
    if (args.empty()) {
        std::fputs(options.Help().c_str(), stderr);
        return 2;
    }
    for (const Command& command : kCommands) {
        if (args[0] != command.name) continue;
        // The functions behind the commands report failure by throwing; catching it here gives
        // each command the same message form and status 1.
        try {
            return command.run(command, std::vector<std::string>(args.begin() + 1, args.end()));
        } catch (const std::exception& error) {
            return Failed(error.what());
        }
    }
    // Only an argument that starts with '-' is parsed as a general option, so that a mistyped
    // command is reported by its name. If parsing succeeds but asks for neither help nor version,
    // control goes on to the unknown command message.
    if (!args[0].empty() && args[0][0] == '-') {
        if (int status = Read(options, args); status >= 0) return status;
    }
    return BadArguments(Fill(_("unknown command '{1}'"), {args[0]}), options.Help());
}
