// sbf: makes, lists and checks sound base files for course authors.
#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/text_lines.h"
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

constexpr const char* kUsage =
    "Usage: sbf build MANIFEST.tsv OUT.sbf\n"
    "       sbf list BASE.sbf\n"
    "       sbf check BASE.sbf [--wave-dir DIR]\n"
    "\n"
    "A manifest has one record a line, seven fields separated by tabs:\n"
    "  name, file name, start ms, end ms, transcription, translation, segments\n"
    "Text is kept as bytes (UTF-8 or the course's code page); fields cannot hold\n"
    "tabs or line breaks.\n"
    "Blank lines and lines starting with '#' are skipped. Records are sorted\n"
    "byte-wise by name, as the format requires; a duplicate name is an error.\n"
    "\n"
    "list prints a base as a manifest, so that list and build round-trip.\n"
    "check verifies the header, the order, every record and segments text, and\n"
    "with --wave-dir that every named sound file exists.\n";

// Fields are written as they are stored; a tab or a line break cannot stand
// in a manifest field.
bool Printable(const std::string& text) {
    return text.find_first_of("\t\r\n") == std::string::npos;
}

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields(1);
    for (char c : line) {
        if (c == '\t')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

bool ParseMs(const std::string& text, int32_t& value) {
    std::optional<int32_t> number = IntegerFromText(text);
    if (!number || text[0] == '$') return false;
    value = *number;
    return true;
}

int Build(const std::string& manifest, const std::string& output) {
    std::ifstream in(manifest, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "sbf: %s: cannot open the manifest\n", manifest.c_str());
        return 1;
    }
    struct Entry {
        TSoundRec record;
        int line;
    };
    std::vector<Entry> entries;
    std::string line;
    int number = 0, errors = 0;
    auto fail = [&](const std::string& why) {
        std::fprintf(stderr, "sbf: %s:%d: %s\n", manifest.c_str(), number, why.c_str());
        ++errors;
    };
    for (LineRead read; (read = ReadLine(in, line)) != LineRead::End;) {
        ++number;
        if (read == LineRead::TooLong) {
            fail(TooLongLine(number) + "; the rest of the manifest is not read");
            break;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> raw = SplitTabs(line);
        if (raw.size() != 7) {
            fail("expected 7 tab-separated fields, found " + std::to_string(raw.size()));
            continue;
        }
        const std::vector<std::string>& field = raw;
        Entry entry{{}, number};
        TSoundRec& r = entry.record;
        r.Name = field[0];
        r.FileName = field[1];
        r.Transcription = field[4];
        r.Translation = field[5];
        r.Segments = field[6];
        if (r.Name.empty()) {
            fail("the name is empty");
            continue;
        }
        if (!ParseMs(field[2], r.StartMs) || !ParseMs(field[3], r.EndMs)) {
            fail("start and end must be whole milliseconds");
            continue;
        }
        if (r.StartMs < 0 || r.EndMs < r.StartMs) {
            fail("the time window must have 0 <= start <= end");
            continue;
        }
        try {
            TSBFList::EncodeSound(r);
        } catch (const std::length_error&) {
            fail("the record is longer than 65,535 bytes");
            continue;
        }
        entries.push_back(std::move(entry));
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return CompareNames(a.record.Name, b.record.Name) < 0;
    });
    for (size_t i = 1; i < entries.size(); ++i) {
        if (entries[i].record.Name != entries[i - 1].record.Name) continue;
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
    std::ostringstream bytes;
    base.SaveToStream(bytes);
    if (std::error_code error = WriteFileAtomically(output, bytes.str())) {
        std::fprintf(stderr, "sbf: %s: %s\n", output.c_str(), error.message().c_str());
        return 1;
    }
    std::fprintf(stderr, "sbf: %s: %zu records\n", output.c_str(), entries.size());
    return 0;
}

bool Load(const std::string& file, TSBFList& base) {
    try {
        base.LoadFromFile(file);
        return true;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sbf: %s: %s\n", file.c_str(), error.what());
        return false;
    }
}

int List(const std::string& file) {
    TSBFList base;
    if (!Load(file, base)) return 1;
    int unlisted = 0;
    std::cout << "# name\tfile name\tstart ms\tend ms\ttranscription\ttranslation\tsegments\n";
    for (int i = 0; i < base.Count(); ++i) {
        TSoundRec r;
        try {
            base.GetSound(i, r);
        } catch (const ENoDataLength& error) {
            std::fprintf(stderr, "sbf: %s: record %d: %s\n", file.c_str(), i + 1, error.what());
            return 1;
        }
        const std::string* texts[] = {&r.Name, &r.FileName, &r.Transcription, &r.Translation, &r.Segments};
        bool printable = true;
        for (const std::string* text : texts) printable = printable && Printable(*text);
        if (!printable) {
            std::fprintf(stderr, "sbf: %s: record %d holds a tab or a line break; left out\n", file.c_str(),
                         i + 1);
            ++unlisted;
            continue;
        }
        std::cout << r.Name << '\t' << r.FileName << '\t' << r.StartMs << '\t' << r.EndMs << '\t'
                  << r.Transcription << '\t' << r.Translation << '\t' << r.Segments << '\n';
    }
    return unlisted ? 1 : 0;
}

int Check(const std::string& file, const std::string& waveDir) {
    TSBFList base;
    if (!Load(file, base)) return 1;
    int problems = 0;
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
        if (i > 0 && CompareNames(previous, r.Name) >= 0)
            report(i + 1, "'" + r.Name + "' is out of order or a duplicate of the record before it");
        previous = r.Name;
        if (r.EndMs < r.StartMs) report(i + 1, "ends before it starts");
        SoundSegments segments = ParseSegments(r.Segments);
        if (segments.empty)
            report(i + 1, "has no segments text");
        else if (segments.type == 4)
            report(i + 1, "unknown sound type '" + r.Segments.substr(0, 1) + "'");
        for (size_t m = 0; m < segments.marks.size(); ++m)
            if (!segments.marks[m].positionValid)
                report(i + 1, "mark " + std::to_string(m + 1) + " has no position in milliseconds");
        if (!waveDir.empty()) {
            std::string name = r.FileName;
            std::replace(name.begin(), name.end(), '\\', '/');
            if (!FileExists(waveDir + "/" + name))
                report(i + 1, "sound file " + name + " not found in " + waveDir);
        }
    }
    if (problems) {
        std::fprintf(stderr, "sbf: %s: %d problem(s) in %d records\n", file.c_str(), problems, base.Count());
        return 1;
    }
    std::printf("%s: %d records, all good\n", file.c_str(), base.Count());
    return 0;
}

}  // namespace
}  // namespace qrv

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::fputs(qrv::kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    if (args[0] == "build" && args.size() == 3) return qrv::Build(args[1], args[2]);
    if (args[0] == "list" && args.size() == 2) return qrv::List(args[1]);
    if (args[0] == "check" && args.size() == 2) return qrv::Check(args[1], "");
    if (args[0] == "check" && args.size() == 4 && args[2] == "--wave-dir")
        return qrv::Check(args[1], args[3]);
    std::fprintf(stderr, "sbf: bad arguments\n\n%s", qrv::kUsage);
    return 2;
}
