// sbf: makes, lists and checks sound base files for course authors.
#include "platform/atomic_file.h"
#include "platform/command_options.h"
#include "platform/install_dirs.h"
#include "platform/paths.h"
#include "platform/terminal_text.h"
#include "platform/text_lines.h"
#include "platform/translation.h"
#include "shell/colors.h"
#include "workbench/sound_base.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

namespace qrv {
namespace {

std::string Summary() {
    return std::string(
               "  sbf build MANIFEST.tsv OUT.sbf\n"
               "  sbf list BASE.sbf\n"
               "  sbf check BASE.sbf [--wave-dir DIR]\n"
               "\n") +
           _("A manifest has one record a line, seven fields separated by tabs:\n"
             "  name, file name, start ms, end ms, transcription, translation, segments\n"
             "Text is kept as bytes (UTF-8 or the course's code page); fields cannot hold\n"
             "tabs or line breaks.\n"
             "Blank lines and lines starting with '#' are skipped, except a '#' line that\n"
             "holds a record (seven fields, whole milliseconds): it is built, with a\n"
             "warning. A name that starts with '#' is written with a backslash before it\n"
             "(\\#name), and a backslash before such a name doubles. A byte-order mark at\n"
             "the start is dropped.\n"
             "Records are sorted byte-wise by name, as the format requires; a duplicate\n"
             "name is an error.\n"
             "\n"
             "A record with an unknown sound type letter, no segments text or a mark\n"
             "without a position is written with a warning: the program accepts it.\n"
             "\n"
             "list prints a base as a manifest, so that list and build round-trip.\n"
             "check verifies the header, the order and every record as build does, and\n"
             "with --wave-dir that every named sound file exists; warnings alone leave\n"
             "its exit status 0.");
}

// Fields are written as they are stored; a tab or a line break cannot stand
// in a manifest field.
bool Printable(const std::string& text) {
    // A carriage return counts as a line break too, since Build drops one at the end of a line.
    return text.find_first_of("\t\r\n") == std::string::npos;
}

std::vector<std::string> SplitTabs(const std::string& line) {
    // Starts with one field, so n tabs give n + 1 fields and empty ones are kept: a record with no
    // segments text ends in a tab and still has seven fields.
    std::vector<std::string> fields(1);
    for (char c : line) {
        if (c == '\t')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

// A manifest line that starts with '#' is a comment; a name starting with
// any number of backslashes and then '#' carries one backslash more.
bool NeedsEscape(const std::string& name) {
    // Looks past leading backslashes: "#a" and "\#a" need an escape, while "\a" and a name made of
    // backslashes alone do not.
    size_t first = name.find_first_not_of('\\');
    return first != std::string::npos && name[first] == '#';
}
std::string EscapeName(const std::string& name) {
    // "#a" becomes "\#a", and "\#a" becomes "\\#a". UnescapeName takes off exactly one backslash,
    // so a name comes back unchanged.
    return NeedsEscape(name) ? "\\" + name : name;
}
std::string UnescapeName(const std::string& name) {
    // A backslash goes only where EscapeName would have put one. "\a" therefore stays as it is,
    // and a bare "#a" has nothing to take off.
    return name.size() > 1 && name[0] == '\\' && NeedsEscape(name) ? name.substr(1) : name;
}

std::string Lower(std::string text) {
    // Changes ASCII letters alone, without the locale, so the bytes of UTF-8 or code page text
    // stay as they are.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}
bool EndsWithNoCase(const std::string& text, const std::string& end) {
    // `end` must be given in lower case, because only the tail of the text is lowered.
    return text.size() >= end.size() && Lower(text.substr(text.size() - end.size())) == end;
}

// What is wrong with one record, the same for a manifest line and a stored
// item. Errors make a record unusable; warnings name what the format and the
// program accept but an author rarely means (the program shows "Unknown type
// of sound" and uses the record, an empty segments text cannot be shown, a
// mark without a number stands at 0 ms), so that older bases still build.
struct RecordProblems {
    // One entry here makes Build refuse the manifest and Check fail.
    std::vector<std::string> errors;
    // Printed by both commands without changing their exit status.
    std::vector<std::string> warnings;
};

// Collects the problems instead of stopping at the first, so an author can mend a record in one
// go. Build and Check both call it, which keeps their rules the same.
RecordProblems ProblemsOf(const TSoundRec& r) {
    RecordProblems problems;
    std::vector<std::string>& errors = problems.errors;
    if (r.Name.empty()) errors.push_back("the name is empty");
    if (r.StartMs < 0 || r.EndMs < r.StartMs) errors.push_back("the time window must have 0 <= start <= end");
    if (!EndsWithNoCase(r.FileName, ".sf6") && !EndsWithNoCase(r.FileName, ".wav"))
        errors.push_back("the sound file '" + r.FileName + "' is neither .sf6 nor .wav");
    SoundSegments segments = ParseSegments(r.Segments);
    // With no segments text there are no marks to look at, so the warning ends the examination;
    // errors found above are still returned.
    if (segments.empty) {
        problems.warnings.push_back("has no segments text (the program cannot show it)");
        return problems;
    }
    if (segments.type == 4)
        problems.warnings.push_back("unknown sound type '" + r.Segments.substr(0, 1) +
                                    "' (the program says \"Unknown type of sound\" and uses the record)");
    // Taken in 64 bits because the difference of two 32-bit values may not fit in 32: with an end
    // near the top of the range and a negative start it would overflow.
    const int64_t length = static_cast<int64_t>(r.EndMs) - r.StartMs;
    int32_t previous = 0;
    for (size_t m = 0; m < segments.marks.size(); ++m) {
        const SoundMark& mark = segments.marks[m];
        const std::string which = "mark " + std::to_string(m + 1);
        if (!mark.positionValid) {
            problems.warnings.push_back(which + " has no position in milliseconds (it stands at 0 ms)");
            // Left out of the order test as well: the 0 ms it stands at would look like a step
            // back after any later mark.
            continue;
        }
        // Marks are relative to the start of the window, and two may share a position. In a window
        // from 200 to 700 ms the length is 500, so a mark at 500 passes and one at 501 is an
        // error.
        if (mark.positionMs < previous)
            errors.push_back(which + " (" + std::to_string(mark.positionMs) +
                             " ms) comes before the mark before it");
        else if (length >= 0 && mark.positionMs > length)
            errors.push_back(which + " (" + std::to_string(mark.positionMs) +
                             " ms) lies past the end of the " + std::to_string(length) + " ms window");
        // Keeps the furthest position so far. With marks at 120, 90 and 110 the second is wrong
        // and previous stays 120, so the third is reported too.
        previous = std::max(previous, mark.positionMs);
    }
    return problems;
}

std::string Plural(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

bool ParseMs(const std::string& text, int32_t& value) {
    std::optional<int32_t> number = IntegerFromText(text);
    // A leading '$' is refused even where IntegerFromText takes it, so manifests hold plain
    // numbers. The value is set only on success.
    if (!number || text[0] == '$') return false;
    value = *number;
    return true;
}

// Reads the whole manifest and reports what it finds line by line, then sorts, looks for
// duplicates and writes. A single error means that the output is not touched.
int Build(const std::string& manifest, const std::string& output) {
    std::string text;
    std::error_code error;
    if (!ReadBoundedFile(manifest, FileKind::Script, text, error)) {
        std::fprintf(stderr, "sbf: %s: cannot open the manifest (%s)\n", manifest.c_str(),
                     error.message().c_str());
        return 1;
    }
    std::istringstream in(text);
    struct Entry {
        TSoundRec record;
        // Kept because sorting loses the manifest order, while a duplicate must be reported by its
        // line.
        int line;
    };
    std::vector<Entry> entries;
    std::string line;
    int number = 0, errors = 0;
    // Uses number by reference, so a message names whatever line number holds at that moment. It
    // also counts the error, which is what stops the output from being written.
    auto fail = [&](const std::string& why) {
        std::fprintf(stderr, "sbf: %s:%d: %s\n", manifest.c_str(), number, why.c_str());
        ++errors;
    };
    for (LineRead read; (read = ReadLine(in, line)) != LineRead::End;) {
        ++number;
        if (read == LineRead::TooLong) {
            // Reading ends here, and since fail counts an error, a base with just the first part
            // of the manifest is never written.
            fail(TooLongLine(number) + "; the rest of the manifest is not read");
            break;
        }
        if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        // Takes off the carriage return of a file with CR LF line ends, which would otherwise
        // become part of the segments field.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::vector<std::string> raw = SplitTabs(line);
        if (line[0] == '#') {
            // A comment, unless it holds a record: earlier manifests wrote
            // such names bare, and a record is never dropped unsaid.
            int32_t ms = 0;
            // Seven fields alone do not make a record: the heading that list writes also has
            // seven, but "start ms" is no number, so it is skipped as a comment.
            if (raw.size() != 7 || !ParseMs(raw[2], ms) || !ParseMs(raw[3], ms)) continue;
            std::fprintf(stderr,
                         "sbf: %s:%d: warning: the line starts with '#' but is a record: built as '%s' (list "
                         "writes such a name '\\%s')\n",
                         manifest.c_str(), number, raw[0].c_str(), raw[0].c_str());
        }
        if (raw.size() != 7) {
            fail("expected 7 tab-separated fields, found " + std::to_string(raw.size()));
            continue;
        }
        const std::vector<std::string>& field = raw;
        Entry entry{{}, number};
        TSoundRec& r = entry.record;
        // A bare name from a '#' line passes through unchanged, as it has no backslash to lose.
        r.Name = UnescapeName(field[0]);
        r.FileName = field[1];
        r.Transcription = field[4];
        r.Translation = field[5];
        r.Segments = field[6];
        if (!ParseMs(field[2], r.StartMs) || !ParseMs(field[3], r.EndMs)) {
            fail("start and end must be whole milliseconds");
            continue;
        }
        RecordProblems problems = ProblemsOf(r);
        for (const std::string& problem : problems.errors) fail(problem);
        if (!problems.errors.empty()) continue;
        for (const std::string& warning : problems.warnings)
            std::fprintf(stderr, "sbf: %s:%d: warning: %s\n", manifest.c_str(), number, warning.c_str());
        try {
            // A trial run whose result is dropped: it finds a record that is too long while its
            // line number is still known.
            TSBFList::EncodeSound(r);
        } catch (const std::length_error&) {
            fail("the record is longer than 65,535 bytes");
            continue;
        }
        entries.push_back(std::move(entry));
    }
    // Stable, so records with equal names stay in manifest order and the later line is the one
    // reported as the duplicate.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return CompareNames(a.record.Name, b.record.Name) < 0;
    });
    // After sorting, equal names stand side by side, so comparing neighbours finds them.
    for (size_t i = 1; i < entries.size(); ++i) {
        if (entries[i].record.Name != entries[i - 1].record.Name) continue;
        // Sets the line that fail will print, as the reading loop has left number at the end of
        // the manifest.
        number = entries[i].line;
        fail("duplicate name '" + entries[i].record.Name + "' (first on line " +
             std::to_string(entries[i - 1].line) + ")");
    }
    if (errors > 0) {
        std::fprintf(stderr, "sbf: %d error(s); %s not written\n", errors, output.c_str());
        return 1;
    }
    TSBFList base;
    for (const Entry& entry : entries) base.AddBytes(TSBFList::EncodeSound(entry.record));
    // The base is put together in memory and goes to disk in one step, so a failure while encoding
    // leaves an existing output file alone.
    std::ostringstream bytes;
    base.SaveToStream(bytes);
    if (std::error_code error = WriteFileAtomically(output, bytes.str())) {
        std::fprintf(stderr, "sbf: %s: %s\n", output.c_str(), error.message().c_str());
        return 1;
    }
    std::fprintf(stderr, "sbf: %s: %s\n", output.c_str(),
                 Plural(entries.size(), "record", "records").c_str());
    return 0;
}

// Turns the exceptions of loading into a message and false, so List and Check can simply return 1.
bool Load(const std::string& file, TSBFList& base) {
    try {
        base.LoadFromFile(file);
        return true;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sbf: %s: %s\n", file.c_str(), TerminalText(error.what()).c_str());
        return false;
    }
}

int List(const std::string& file) {
    TSBFList base;
    if (!Load(file, base)) return 1;
    int unlisted = 0;
    // Starts with '#', so Build skips it when the listing is used as a manifest.
    std::cout << "# name\tfile name\tstart ms\tend ms\ttranscription\ttranslation\tsegments\n";
    for (int i = 0; i < base.Count(); ++i) {
        TSoundRec r;
        try {
            base.GetSound(i, r);
        } catch (const ENoDataLength& error) {
            std::fprintf(stderr, "sbf: %s: record %d: %s\n", file.c_str(), i + 1, error.what());
            // An undecodable record ends the listing with status 1; Check reports such a record
            // and goes on to the next.
            return 1;
        }
        const std::string* texts[] = {&r.Name, &r.FileName, &r.Transcription, &r.Translation, &r.Segments};
        bool printable = true;
        for (const std::string* text : texts) printable = printable && Printable(*text);
        if (!printable) {
            std::fprintf(stderr, "sbf: %s: record %d holds a tab or a line break; left out\n", file.c_str(),
                         i + 1);
            ++unlisted;
            // Such a record would break the line into wrong fields. The others are still listed,
            // and the status becomes 1 to show that the listing is not complete.
            continue;
        }
        std::cout << EscapeName(r.Name) << '\t' << r.FileName << '\t' << r.StartMs << '\t' << r.EndMs << '\t'
                  << r.Transcription << '\t' << r.Translation << '\t' << r.Segments << '\n';
    }
    return unlisted ? 1 : 0;
}

int Check(const std::string& file, const std::string& waveDir) {
    TSBFList base;
    if (!Load(file, base)) return 1;
    int problems = 0, warnings = 0;
    // Each call counts as a problem and decides the exit status, so warnings are printed
    // separately below. Records are numbered from 1.
    auto report = [&](int record, const std::string& why) {
        std::fprintf(stderr, "sbf: %s: record %d: %s\n", file.c_str(), record, why.c_str());
        ++problems;
    };
    std::string previous;
    for (int i = 0; i < base.Count(); ++i) {
        TSoundRec r;
        try {
            base.GetSound(i, r);
        } catch (const ENoDataLength&) {
            report(i + 1, "cannot be decoded (Length data error!)");
            continue;
        }
        // Equal names give 0 and are caught by the same test. With "ship" followed by "sheep" the
        // comparison is above 0, because 'i' sorts after 'e', and the second record is reported.
        if (i > 0 && CompareNames(previous, r.Name) >= 0)
            report(i + 1, "'" + r.Name + "' is out of order or a duplicate of the record before it");
        previous = r.Name;
        // Encoding the decoded fields again gives the length they need; a longer stored item has
        // bytes left over. If 40 are stored and the fields take 37, it reports 3 bytes.
        const size_t stored = base.GetItem(i).Length, fields = TSBFList::EncodeSound(r).size();
        if (stored > fields)
            report(i + 1, Plural(stored - fields, "byte", "bytes") + " after its seven fields");
        RecordProblems found = ProblemsOf(r);
        for (const std::string& problem : found.errors) report(i + 1, problem);
        for (const std::string& warning : found.warnings) {
            std::fprintf(stderr, "sbf: %s: record %d: warning: %s\n", file.c_str(), i + 1, warning.c_str());
            ++warnings;
        }
        if (!waveDir.empty()) {
            std::string name = r.FileName;
            // Names in a base may use backslashes between folders; they are turned to '/' in a
            // copy, and the record keeps its own.
            std::replace(name.begin(), name.end(), '\\', '/');
            if (!FileExists(waveDir + "/" + name))
                report(i + 1, "sound file " + name + " not found in " + waveDir);
        }
    }
    if (problems) {
        std::fprintf(stderr, "sbf: %s: %s in %s\n", file.c_str(),
                     Plural(static_cast<size_t>(problems), "problem", "problems").c_str(),
                     Plural(static_cast<size_t>(base.Count()), "record", "records").c_str());
        return 1;
    }
    std::printf(
        "%s: %s, all good%s\n", file.c_str(),
        Plural(static_cast<size_t>(base.Count()), "record", "records").c_str(),
        warnings ? (" (" + Plural(static_cast<size_t>(warnings), "warning", "warnings") + ")").c_str() : "");
    return 0;
}

}  // namespace
}  // namespace qrv

int main(int argc, char** argv) {
    qrv::StartTool("sbf");
    std::string waveDir;
    qrv::CommandOptions options("COMMAND ...");
    options.Summary(qrv::Summary());
    options.Value("wave-dir", "DIR", _("check: the folder of the sound files the records name"), waveDir);
    const std::vector<std::string> all(argv + 1, argv + argc);
    std::string error;
    if (all.empty()) {
        std::fputs(options.Help().c_str(), stderr);
        return 2;
    }
    // Prints the reason with the help and returns 2, so that each wrong use below is a single
    // return.
    auto bad = [&](const std::string& why) {
        std::fprintf(stderr, "sbf: %s\n\n%s", qrv::Fill(_("bad arguments: {1}"), {why}).c_str(),
                     options.Help().c_str());
        return 2;
    };
    if (!options.Parse(all, error)) return bad(error);
    if (options.HelpAsked()) {
        std::fputs(options.Help().c_str(), stdout);
        return 0;
    }
    if (options.VersionAsked()) return qrv::PrintVersion("sbf");
    const std::vector<std::string>& args = options.Rest();
    if (args.empty()) return bad(_("no command given"));
    const std::string& command = args[0];
    // Counts what follows the command name, the number the messages give.
    const size_t given = args.size() - 1;
    const bool withWaveDir = options.Given("wave-dir");
    // Tested before the commands run, so build and list refuse the option instead of ignoring it.
    if (withWaveDir && command != "check")
        return bad(qrv::Fill(_("--wave-dir is an option of check, not of {1}"), {command}));
    if (command == "build" && given == 2) return qrv::Build(args[1], args[2]);
    if (command == "list" && given == 1) return qrv::List(args[1]);
    if (command == "check" && given == 1) return qrv::Check(args[1], waveDir);
    // Reached when no command ran: either the name is known and the count is wrong, which gets a
    // message of its own, or the name is unknown.
    const std::string count = std::to_string(given);
    if (command == "build")
        return bad(qrv::Fill(_("build needs MANIFEST.tsv and OUT.sbf, got {1} argument(s)"), {count}));
    if (command == "list") return bad(qrv::Fill(_("list needs one BASE.sbf, got {1} argument(s)"), {count}));
    if (command == "check")
        return bad(
            qrv::Fill(_("check needs BASE.sbf, optionally --wave-dir DIR, got {1} argument(s)"), {count}));
    return bad(qrv::Fill(_("unknown command '{1}'"), {command}));
}
