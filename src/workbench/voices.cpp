/*
 * Keeps two sets of voice statistics, the model's and the learner's, and hands both to the scoring
 * library. The model's are measured from the sound base by a worker thread into a shared
 * ModelMeasure, or read from a cache file whose identity string still matches; Model() waits for
 * that result and writes its console lines. The learner's come from his own file and are replaced
 * by a calibration or refined by valued attempts, which the file writer saves later. Use() loads
 * both, so it has to run before Refine(), which works on the learner's statistics already in
 * memory. Both files share one text format, closed by a check line over all that goes before it.
 */
#include "workbench/voices.h"

#include "audio/sample_source.h"
#include "codec/sf6_file.h"
#include "platform/atomic_file.h"
#include "platform/background.h"
#include "platform/bounded_file.h"
#include "platform/code_page.h"
#include "platform/event_guard.h"
#include "platform/paths.h"
#include "platform/write_queue.h"
#include "shell/console_log.h"
#include "shell/phon_var.h"
#include "workbench/sound_base.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>

namespace qrv {

namespace {

// The parser skips lines that begin with "#", but the check covers this one too, so an edited
// heading in a saved file makes it refused.
constexpr const char* kHeading = "# Quorvane: a speaker's voice as the scoring library measured it";

void Test(const std::string& text) {
    Console().Log("Test: " + text, clWhite);
}

// Passing an earlier result as hash continues it: Fnv("b", Fnv("a")) equals Fnv("ab"). Cache
// names, identities and check lines all come from here, so a change to either constant makes the
// voice files already on disk unreadable. The unsigned char keeps bytes above 127 from being
// sign-extended.
uint64_t Fnv(std::string_view bytes, uint64_t hash = 1469598103934665603ull) {
    for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

// Sixteen digits with leading zeros, plus the terminating null, fill the 17 characters. The fixed
// width lets checks and identities be compared as plain text.
std::string Hex(uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// Six significant digits, so 5123.4567 is kept as 5123.46. A saved voice therefore comes back
// slightly rounded; the check is not affected, as it is taken over the written text.
std::string Number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// A finite number and nothing else.
bool ParseNumber(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // strtod stops at the first character that it cannot use, so "12x" leaves end one short of the
    // text's end and is refused. It also accepts "inf" and "nan", which isfinite turns away.
    return end == text.c_str() + text.size() && std::isfinite(value);
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    // getline gives no last part when the text ends with the separator: "a" and a tab would yield
    // one part, not two. The empty part is added back so that the field count of a vowel line is
    // exact. An empty text still gives no parts.
    if (!text.empty() && text.back() == separator) parts.emplace_back();
    return parts;
}

// Labels may come in the system code page, while ParseVoiceLines refuses a label that is not
// UTF-8. Text that is already valid UTF-8, plain ASCII included, passes unchanged, so converting
// twice does no harm.
std::string Utf8Label(const std::string& label) {
    return IsValidUtf8(label) ? label : SystemCodePage().ToUtf8(label);
}

// "size:seconds" of a file, or "-" when it is missing.
std::string FileStamp(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return "-";
    // The nanoseconds follow the seconds, so that two writes of equal size within one second still
    // give different stamps where the file system records them.
    return std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
}

// Collects the first channel of a decoded SF6 stream.
class SamplesReceive : public TSampleReceive {
public:
    explicit SamplesReceive(std::vector<double>& out) : out_(out) {}
    // Blocks of the other channels are dropped, but their full count is returned as for the first
    // channel.
    int32_t WriteBlock(int channel, const int16_t* samples, int count) override {
        if (channel == 0) out_.insert(out_.end(), samples, samples + count);
        return count;
    }
    void WriteSample(int channel, int32_t value) override {
        if (channel == 0) out_.push_back(value);
    }

private:
    std::vector<double>& out_;
};

// The last three characters in lower case, "sf6" for "WORD.SF6". A shorter name is taken whole.
std::string LowerTail(const std::string& name) {
    std::string tail = name.size() >= 3 ? name.substr(name.size() - 3) : name;
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail;
}

// The record's file, or its other kind (.wav for .sf6 and back), as the
// view stages it.
std::string RecordSource(const std::string& waveFolder, const TSoundRec& record) {
    const std::string source = waveFolder + TPhonVar::SlashesToBackslashes(record.FileName);
    if (FileExists(source) || source.size() < 3) return source;
    // The stem keeps its dot: "a.wav" gives "a.", to which each kind is added in turn. When none
    // exists the recorded name is returned, so FileStamp gives "-" for it and ReadRecordSound
    // fails on it.
    const std::string stem = source.substr(0, source.size() - 3);
    for (const char* kind : {"sf6", "wav", "SF6", "WAV"})
        if (FileExists(stem + kind)) return stem + kind;
    return source;
}

// The label texts of segments, for the library's calls.
std::vector<const char*> Texts(const LabelTable& labels) {
    // The pointers lead into the strings of labels, which must outlive the call that uses them and
    // must not be changed or moved meanwhile. A short string usually keeps its characters inside
    // the string object, so even a move would leave its pointer stale.
    std::vector<const char*> texts;
    for (const std::string& label : labels) texts.push_back(label.c_str());
    return texts;
}

// The learners' voice files still queued on the file writer, by path: a
// fresh read waits for its own file's refinements only, not for the writer
// (which may be held up by another copy of the program's lock).
std::mutex pendingMutex;
// The number of queued writes for each path. An entry is erased when it falls to zero, so the mere
// presence of a path means that a write is still to come. Guarded by pendingMutex.
std::map<std::string, int> pendingVoices;

bool VoicePending(const std::string& path) {
    std::lock_guard<std::mutex> lock(pendingMutex);
    return pendingVoices.count(path) > 0;
}

// Counts the vowels whose first two means are both above zero, for the console line in Use(). The
// second bound keeps the loop inside the array whatever VowelCount says.
int UsableVowels(const TSpeakerStats& stats) {
    int count = 0;
    for (uint32_t i = 0; i < stats.VowelCount && i < VALUATION_SPEAKER_VOWELS; ++i)
        count += stats.Vowels[i].Mean[0] > 0 && stats.Vowels[i].Mean[1] > 0;
    return count;
}

}  // namespace

// Writes what ParseVoiceLines reads, and the two must change together. A vowel line has nine
// fields parted by tabs: the label, the frames, three means, three spreads and the duration.
std::string VoiceFileText(const TSpeakerStats& stats, const std::string& kind, const std::string& identity) {
    std::string text = std::string(kHeading) + "\n";
    text += "kind=" + kind + "\n";
    text += "identity=" + identity + "\n";
    text += "recordings=" + std::to_string(stats.Recordings) + "\n";
    text += "ceiling=" + Number(stats.CeilingHz) + "\n";
    text += "pitch=" + Number(stats.PitchHz) + "\n";
    for (uint32_t i = 0; i < stats.VowelCount && i < VALUATION_SPEAKER_VOWELS; ++i) {
        const TSpeakerVowel& v = stats.Vowels[i];
        // A label may fill its whole array without a terminating null, so its length is bounded by
        // the array's size.
        std::string line =
            "vowel=" + std::string(v.Label, strnlen(v.Label, sizeof v.Label)) + "\t" + Number(v.Frames);
        for (double x : v.Mean) line += "\t" + Number(x);
        for (double x : v.Spread) line += "\t" + Number(x);
        text += line + "\t" + Number(v.DurationMs) + "\n";
    }
    // The sum covers the text up to and including the newline before "check=", which is just the
    // part that the parser hashes again.
    return text + "check=" + Hex(Fnv(text)) + "\n";
}

namespace {

// Checks the sum before it reads a single value, then takes the lines in whatever order they come.
// On failure why holds the reason, and stats may be half filled; ParseVoiceFile clears it.
bool ParseVoiceLines(const std::string& text, const std::string& kind, const std::string& identity,
                     TSpeakerStats& stats, std::string& why) {
    stats = TSpeakerStats{};
    // The Size has to be set here because it is not in the file, and these statistics are later
    // handed to the library just like fresh ones.
    stats.Size = sizeof stats;
    // The last "check=" counts, and it must start a line, so the same letters inside an earlier
    // value are not taken for the check line.
    const size_t check = text.rfind("check=");
    if (check == std::string::npos || (check > 0 && text[check - 1] != '\n')) {
        why = "it has no check line (cut short?)";
        return false;
    }
    std::string sum = text.substr(check + 6);
    while (!sum.empty() && (sum.back() == '\n' || sum.back() == '\r')) sum.pop_back();
    if (sum != Hex(Fnv(std::string_view(text).substr(0, check)))) {
        why = "its check does not match what it holds (damaged)";
        return false;
    }
    bool seenKind = false, seenIdentity = false;
    // The part before the check ends with a newline, which gives one last empty line; it is
    // skipped below along with the heading.
    for (const std::string& line : Split(text.substr(0, check), '\n')) {
        if (line.empty() || line[0] == '#') continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            why = "a line without \"=\": " + line;
            return false;
        }
        const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        double number = 0;
        if (key == "kind") {
            if (value != kind) {
                why = "it is of a " + value + ", not of a " + kind;
                return false;
            }
            seenKind = true;
        } else if (key == "identity") {
            if (value != identity) {
                // The kind and identity are compared while reading, so a cache of a changed base
                // is refused with a reason that the user can understand rather than as damage.
                why = kind == "model" ? "it is of another model voice (the sound base or the library changed)"
                                      : "it is of another user";
                return false;
            }
            // The number tests are part of the conditions, so a known key with a bad value, such
            // as "pitch=-1", falls through to the last branch and refuses the file. The upper
            // limit keeps the count within 32 bits.
            seenIdentity = true;
        } else if (key == "recordings" && ParseNumber(value, number) && number >= 0 && number < 1e9) {
            stats.Recordings = static_cast<uint32_t>(number);
        } else if (key == "ceiling" && ParseNumber(value, number) && number > 0) {
            stats.CeilingHz = number;
        } else if (key == "pitch" && ParseNumber(value, number) && number >= 0) {
            stats.PitchHz = number;
        } else if (key == "vowel") {
            const std::vector<std::string> fields = Split(value, '\t');
            // A label as long as its array is refused too: one byte must stay for the null, which
            // is there because stats was zeroed at the start.
            if (fields.size() != 9 || fields[0].empty() || fields[0].size() >= sizeof(TSpeakerVowel::Label) ||
                !IsValidUtf8(fields[0]) || stats.VowelCount >= VALUATION_SPEAKER_VOWELS) {
                why = "a vowel line that does not hold: " + line;
                return false;
            }
            TSpeakerVowel& v = stats.Vowels[stats.VowelCount];
            std::memcpy(v.Label, fields[0].data(), fields[0].size());
            double numbers[8];
            for (int k = 0; k < 8; ++k)
                if (!ParseNumber(fields[static_cast<size_t>(k) + 1], numbers[k]) || numbers[k] < 0) {
                    why = "a vowel line that does not hold: " + line;
                    return false;
                }
            // The order in numbers is that of the file: 0 is the frames, 1 to 3 the means, 4 to 6
            // the spreads and 7 the duration.
            v.Frames = numbers[0];
            for (int k = 0; k < 3; ++k) {
                v.Mean[k] = numbers[1 + k];
                v.Spread[k] = numbers[4 + k];
            }
            v.DurationMs = numbers[7];
            // Counted last, once the whole line has held.
            ++stats.VowelCount;
        } else {
            why = "a line it cannot read: " + line;
            return false;
        }
    }
    // The recordings, pitch and vowel lines may be absent, but not these three. The ceiling starts
    // at zero, so a file without its line is caught here.
    if (!seenKind || !seenIdentity || stats.CeilingHz <= 0) {
        why = "its kind, identity or ceiling is missing";
        return false;
    }
    return true;
}

}  // namespace

bool ParseVoiceFile(const std::string& text, const std::string& kind, const std::string& identity,
                    TSpeakerStats& stats, std::string& why) {
    if (ParseVoiceLines(text, kind, identity, stats, why)) return true;
    // The caller gets either a complete voice or an empty one, never the lines read before the
    // failure.
    stats = TSpeakerStats{};
    return false;
}

namespace {

// A copy of every record, which lets the worker measure without touching the base that the main
// loop owns. A negative count is taken as zero, since converted to size_t it would ask for an
// enormous vector.
std::vector<TSoundRec> RecordsOf(const TSBFList& base) {
    std::vector<TSoundRec> records(static_cast<size_t>(std::max(0, base.Count())));
    for (int i = 0; i < base.Count(); ++i) base.GetSound(i, records[static_cast<size_t>(i)]);
    return records;
}

// Hashes all that the model's statistics depend on: the base file, the sound files, the filter
// settings and the library. The base and the filters go in by content; the sounds and the library
// by size and time, which spares reading every recording. The order of the steps is part of the
// result.
std::string IdentityOf(const std::string& baseFile, const std::vector<TSoundRec>& records,
                       const std::string& waveFolder, const std::string& libraryFolder,
                       const std::string& filtersFile) {
    std::string bytes;
    uint64_t hash =
        Fnv(ReadBoundedFile(baseFile, FileKind::SoundBase, bytes) ? bytes : std::string("no base"));
    std::vector<std::string> files;
    for (const TSoundRec& record : records) files.push_back(RecordSource(waveFolder, record));
    // Many records may share one sound file. Sorted and made unique, each file is stamped once.
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    for (const std::string& file : files) hash = Fnv(file + "=" + FileStamp(file) + "\n", hash);
    std::string filters;
    if (ReadBoundedFile(filtersFile.empty() ? libraryFolder + "/Filters.xml" : filtersFile, FileKind::Settings,
                        filters))
        hash = Fnv(filters, hash);
    hash = Fnv(FileStamp(libraryFolder + "/libvaluation.so"), hash);
    return Hex(hash);
}

}  // namespace

VoiceFileRead ReadVoiceFile(const std::string& path, const std::string& kind, const std::string& identity,
                            TSpeakerStats& stats, std::string& why) {
    stats = TSpeakerStats{};
    std::string text;
    std::error_code error;
    if (!ReadBoundedFile(path, FileKind::Voice, text, error)) {
        // A missing file is normal, as on a first run, and is told apart from a refused one so
        // that the callers can stay quiet about it.
        if (error == std::errc::no_such_file_or_directory) return VoiceFileRead::Missing;
        why = error.message();
        return VoiceFileRead::Refused;
    }
    return ParseVoiceFile(text, kind, identity, stats, why) ? VoiceFileRead::Read : VoiceFileRead::Refused;
}

std::string SoundBaseIdentity(const std::string& baseFile, const TSBFList& base,
                              const std::string& waveFolder, const std::string& libraryFolder,
                              const std::string& filtersFile) {
    return IdentityOf(baseFile, RecordsOf(base), waveFolder, libraryFolder, filtersFile);
}

// Gives the record's stretch of its sound file, first channel only. False means that nothing
// usable was read: the decoder or reader threw, the rate was not positive, or the stretch is
// empty.
bool ReadRecordSound(const std::string& waveFolder, const TSoundRec& record, std::vector<double>& samples,
                     int& rate) {
    samples.clear();
    rate = 0;
    const std::string source = RecordSource(waveFolder, record);
    std::vector<double> all;
    try {
        if (LowerTail(source) == "sf6") {
            TSF6Params params = DefaultParams();
            TSF6Format format{};
            TSF6DecodingProgress progress{};
            // Fills format and progress, so it comes before DecodeInto, which carries on with the
            // same progress.
            PrepareDecoding(params, source, format, progress);
            SamplesReceive receive(all);
            DecodeInto(params, source, receive, progress);
            rate = format.SampleRate;
        } else {
            const std::vector<int16_t> read = ReadWavChannel(source, 0, rate);
            all.assign(read.begin(), read.end());
        }
    } catch (const std::exception&) {
        return false;
    }
    if (rate <= 0 || all.empty()) return false;
    const auto at = [&](int ms) {
        return static_cast<long>(std::nearbyint(ms * static_cast<double>(rate) / 1000));
    };
    const long total = static_cast<long>(all.size());
    const long begin = std::clamp(at(record.StartMs), 0l, total);
    // An end that is not after the start means up to the end of the file. With one second at 16000
    // Hz, a start of 250 ms and an end of 0, samples 4000 to 15999 are kept. Both bounds are
    // clamped to the file, and the end to the start, so the range cannot run backwards.
    long end = record.EndMs > record.StartMs ? at(record.EndMs) : total;
    end = std::clamp(end, begin, total);
    samples.assign(all.begin() + begin, all.begin() + end);
    return !samples.empty();
}

TVoices::TVoices(TPhonVar& store, std::string waveFolder, std::string cacheFolder)
    : store_(store),
      waveFolder_(std::move(waveFolder)),
      cacheFolder_(std::move(cacheFolder)),
      worker_(std::make_unique<BackgroundWorker>()) {}

TVoices::~TVoices() = default;

// Call this before PrepareModel: a measurement takes its own copies of these values, and one begun
// for a base is not repeated when they change.
void TVoices::UseEntries(const ValuationEntries* entries, std::string libraryFolder,
                         std::string filtersFile) {
    entries_ = entries;
    libraryFolder_ = std::move(libraryFolder);
    filtersFile_ = std::move(filtersFile);
}

std::string TVoices::ModelFile() const {
    // One file a base, named after where the base is.
    const std::string base = AbsolutePath(store_.ProgramPath(store_.SoundBaseFile));
    // The name depends on where the base is, not on what it holds, so a changed base overwrites
    // its own cache file instead of leaving a stale one beside it.
    return cacheFolder_ + "model-" + Hex(Fnv(base)) + ".voice";
}

std::string TVoices::LearnerFile() const {
    return store_.UserPath("voice.txt", false);
}

std::string TVoices::LearnerIdentity() const {
    return store_.StatisticsUserName();
}

// What the model's statistics are measured from (taken on the main loop),
// and what the measurement gives: the statistics, and the console's lines,
// which are the main loop's to write.
struct TVoices::ModelMeasure {
    // Filled before the job is posted and left alone after that, so the worker reads these without
    // the lock.
    std::string baseFile, waveFolder, libraryFolder, filtersFile, cacheFolder, path;
    std::vector<TSoundRec> records;
    const ValuationEntries* entries = nullptr;

    // Guards done, stats and lines, which the worker fills and Model() takes.
    std::mutex mutex;
    std::condition_variable ready;
    bool done = false;
    std::unique_ptr<TSpeakerStats> stats;
    std::vector<std::pair<std::string, TColor>> lines;

    void Run(const std::stop_token& stop);
};

// The cache file when it is of this base, else every word of the base, or
// as many spread over it as make a voice known, each with its own segments
// marking its vowels; measured, then kept in the cache.
void TVoices::ModelMeasure::Run(const std::stop_token& stop) {
    std::vector<std::pair<std::string, TColor>> said;
    std::unique_ptr<TSpeakerStats> measured;
    // Every way out of Run goes through here, because Model() waits for done without a time limit.
    // The three results are set under one lock, so a waiter that sees done also sees the
    // statistics and the lines.
    auto finish = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        stats = std::move(measured);
        lines = std::move(said);
        done = true;
        ready.notify_all();
    };
    const std::string identity = IdentityOf(baseFile, records, waveFolder, libraryFolder, filtersFile);
    std::string why;
    TSpeakerStats read{};
    switch (ReadVoiceFile(path, "model", identity, read, why)) {
        case VoiceFileRead::Read: measured = std::make_unique<TSpeakerStats>(read); return finish();
        case VoiceFileRead::Refused:
            said.emplace_back(
                "The model voice's statistics " + path + " are refused: " + why + "; measured again", clRed);
            break;
        case VoiceFileRead::Missing: break;
    }
    // Every word of the base, or as many spread over it as make a voice
    // known, each with its own segments marking its vowels. Only the words
    // that are valued count: the other sounds (a listening drill's many
    // voices, say) are not the model's.
    const auto started = std::chrono::steady_clock::now();
    constexpr size_t kMostWords = 150;
    // Pointers into records, which must not change while the words are read.
    std::vector<const TSoundRec*> valued;
    for (const TSoundRec& record : records)
        if (!record.Segments.empty() && (record.Segments[0] == 'z' || record.Segments[0] == 's'))
            valued.push_back(&record);
    // The step is the count divided by 150, rounded up: 400 words give a step of 3 and 134 words
    // read, 150 give a step of 1. The minimum of 1 matters for an empty list, where the step would
    // be zero and the division in the reserve below would fail.
    const size_t count = valued.size(), step = std::max<size_t>(1, (count + kMostWords - 1) / kMostWords);
    struct Word {
        std::vector<double> samples;
        ::TWave wave{};
        std::vector<VowelTag> segments;
        LabelTable labels;
        std::vector<const char*> texts;
    };
    std::vector<Word> words;
    words.reserve(count / step + 1);
    for (size_t i = 0; i < count && !stop.stop_requested(); i += step) {
        const TSoundRec& record = *valued[i];
        Word w;
        int rate = 0;
        // A word that cannot be read or has no segments is passed over, and no neighbour is taken
        // in its place.
        if (!ReadRecordSound(waveFolder, record, w.samples, rate)) continue;
        w.segments = SegmentsFromText(record.Segments, w.labels);
        if (w.segments.empty()) continue;
        for (std::string& label : w.labels) label = Utf8Label(label);
        // Taken from the samples before the Word is moved into the list; moving a vector hands
        // over its buffer, so the samples themselves stay where they are.
        w.wave = WaveView(w.samples, rate);
        words.push_back(std::move(w));
    }
    // The program ends: nothing half measured is kept.
    if (stop.stop_requested()) return finish();
    // The addresses of waves and label texts are taken in a second pass, when words no longer
    // grows. Taken in the loop above they could be left dangling, as adding a Word moves its label
    // strings.
    std::vector<TSpeakerRecording> recordings;
    for (Word& w : words) {
        w.texts = Texts(w.labels);
        recordings.push_back(
            {&w.wave, nullptr, w.segments.data(), w.texts.data(), static_cast<int32_t>(w.segments.size())});
    }
    TSpeakerStats speaker{};
    const int vowels = recordings.empty()
                           ? 0
                           : entries->SpeakerStatistics(recordings.data(),
                                                        static_cast<int32_t>(recordings.size()), &speaker);
    const long ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
            .count());
    said.emplace_back("Test: Voices>>the model voice measured from " + std::to_string(words.size()) +
                          " words: " + std::to_string(vowels) + " vowels, ceiling " +
                          Number(speaker.CeilingHz) + " Hz, " + std::to_string(ms) + " ms",
                      clWhite);
    // With no vowel measured, stats stays null and no file is written, so Model() gives nullptr
    // and the next run of the program tries again. When just the writing fails, the measured voice
    // is still used and the cost is a new measurement next time.
    if (vowels > 0) {
        measured = std::make_unique<TSpeakerStats>(speaker);
        MakeFolders(cacheFolder);
        if (std::error_code error = WriteFileAtomically(path, VoiceFileText(speaker, "model", identity)))
            said.emplace_back(
                "The model voice's statistics cannot be kept in " + path + ": " + error.message(), clRed);
    }
    finish();
}

// A base the view has not measured yet is measured off the main loop from
// now on: the learner listens to a model and speaks before his first mark.
void TVoices::PrepareModel() {
    if (!Available() || !store_.SoundBase || store_.SoundBase->Count() == 0) return;
    // The measurement for this base is under way or done. Both the object and the file name are
    // compared, so either one changing starts a new one.
    if (measure_ && modelBase_ == store_.SoundBase.get() && modelBaseFile_ == store_.SoundBaseFile) return;
    modelBase_ = store_.SoundBase.get();
    modelBaseFile_ = store_.SoundBaseFile;
    model_.reset();
    modelTaken_ = false;
    // Shared with the posted job, so a measurement whose base has been replaced can still run to
    // its end; its result is dropped, as Model() looks at the newest one alone.
    auto measure = std::make_shared<ModelMeasure>();
    measure->baseFile = store_.ProgramPath(store_.SoundBaseFile);
    measure->waveFolder = waveFolder_;
    measure->libraryFolder = libraryFolder_;
    measure->filtersFile = filtersFile_;
    measure->cacheFolder = cacheFolder_;
    measure->path = ModelFile();
    measure->records = RecordsOf(*store_.SoundBase);
    measure->entries = entries_;
    measure_ = measure;
    worker_->Post([measure](std::stop_token stop) { measure->Run(stop); });
}

// Blocks until the worker is done when the result is not there yet. Returns nullptr without a base
// or library, or when no vowel was measured. The pointer holds until PrepareModel meets another
// base.
const TSpeakerStats* TVoices::Model() {
    PrepareModel();
    if (!measure_) return nullptr;
    if (!modelTaken_) {
        // Measured by now in all but a hurried first valuation, which waits.
        std::unique_lock<std::mutex> lock(measure_->mutex);
        measure_->ready.wait(lock, [&] { return measure_->done; });
        // The worker's lines are written here, on the caller's thread. The flag set below makes
        // sure that they appear once and that the moved statistics are not taken a second time.
        for (const auto& [line, colour] : measure_->lines) Console().Log(line, colour);
        model_ = std::move(measure_->stats);
        modelTaken_ = true;
    }
    return model_.get();
}

// Reads the file once for each path and remembers a failure as well, so a missing or refused file
// is not read again, nor reported again, until the path changes or new statistics are saved.
const TSpeakerStats* TVoices::Learner() {
    const std::string path = LearnerFile();
    if (learnerRead_ && path == learnerPath_) return learner_.get();
    learnerRead_ = true;
    learnerPath_ = path;
    learner_.reset();
    if (VoicePending(path)) FileWriter().Drain();  // a refinement of this learner's is on its way
    std::string why;
    TSpeakerStats stats{};
    const VoiceFileRead read = ReadVoiceFile(path, "learner", LearnerIdentity(), stats, why);
    if (read == VoiceFileRead::Missing) return nullptr;
    if (read == VoiceFileRead::Refused) {
        Console().Log("The learner's voice statistics " + path + " are refused: " + why +
                          "; the marks go by voices in general until he calibrates",
                      clRed);
        return nullptr;
    }
    learner_ = std::make_unique<TSpeakerStats>(stats);
    return learner_.get();
}

// Writes at once and tells whether it worked, as a calibration must. The copy in memory is
// replaced only after the write has succeeded, so on failure the earlier voice stays in use.
bool TVoices::SaveLearner(const TSpeakerStats& stats) {
    const std::string path = LearnerFile();
    FileWriter().Drain();  // no refinement queued before may write over this
    MakeFolders(FolderOfPath(path));
    if (std::error_code error =
            WriteFileAtomically(path, VoiceFileText(stats, "learner", LearnerIdentity()))) {
        Console().Log("The learner's voice statistics cannot be kept in " + path + ": " + error.message(),
                      clRed);
        return false;
    }
    learner_ = std::make_unique<TSpeakerStats>(stats);
    learnerRead_ = true;
    learnerPath_ = path;
    return true;
}

// An attempt's refinement: kept at once for the next valuation, written by
// the file writer so that the main loop does not wait for the disk.
void TVoices::SaveLearnerLater(const TSpeakerStats& stats) {
    const std::string path = LearnerFile();
    learner_ = std::make_unique<TSpeakerStats>(stats);
    learnerRead_ = true;
    learnerPath_ = path;
    {
        // Counted before the job is posted. The writer might otherwise finish the job first, and
        // its decrement would come before this increment and leave the path pending for good.
        std::lock_guard<std::mutex> lock(pendingMutex);
        ++pendingVoices[path];
    }
    // The text and the path are made here and captured by value, so the job needs nothing of this
    // object and a later change of user cannot alter what is written.
    FileWriter().Post(
        [path, text = VoiceFileText(stats, "learner", LearnerIdentity())] {
            std::error_code error = MakeFolders(FolderOfPath(path));
            if (!error) error = WriteFileAtomically(path, text);
            {
                std::lock_guard<std::mutex> lock(pendingMutex);
                // Done after a failed write too, or each fresh read of this path would go on
                // draining the writer. With two refinements queued the count goes 2, 1, and then
                // the entry is erased.
                if (--pendingVoices[path] <= 0) pendingVoices.erase(path);
            }
            if (error)
                ReportErrorFromThread("voice", "The learner's voice statistics cannot be kept in " + path +
                                                   ": " + error.message());
        },
        "voice");
}

// Call before a valuation, for the current base and user. Either voice may be null.
void TVoices::Use() {
    if (!Available()) return;
    const TSpeakerStats* model = Model();
    const TSpeakerStats* learner = Learner();
    const int taken = entries_->UseSpeakers(model, learner);
    // Bit 1 says that the library took the model's voice, bit 2 the learner's; each pointer is
    // followed only under its own bit. A result of 1 gives the vowel count for the model and "in
    // general" for the learner.
    Test(std::string("Voices>>model ") +
         ((taken & 1) ? std::to_string(UsableVowels(*model)) + " vowels" : "in general") + ", learner " +
         ((taken & 2) ? std::to_string(UsableVowels(*learner)) + " vowels" : "in general"));
}

void TVoices::Refine(const std::vector<VowelTag>& vowels, const LabelTable& labels) {
    if (!Available() || !entries_->AddValuedVowels || vowels.empty()) return;
    // Works on a copy, so learner_ stays as it was when no vowel is good enough. It does not load
    // the file: without the earlier Use(), an empty voice would be refined and saved over the
    // learner's own.
    TSpeakerStats stats = learner_ ? *learner_ : TSpeakerStats{};
    if (!learner_) stats.Size = sizeof stats;
    LabelTable own;
    // RefineStats wants one label per vowel, in the order of the vowels, so the texts are looked
    // up for each tag first.
    for (const VowelTag& tag : vowels) own.push_back(LabelOf(tag, labels));
    if (RefineStats(*entries_, vowels, own, stats)) SaveLearnerLater(stats);
}

// Uses the library and the statistics it is given and not the members that hold them, so it can
// work on copies away from the main loop; TakeRefined then stores the result. True when the
// library added at least one vowel, judged against kRefineMark.
bool TVoices::RefineStats(const ValuationEntries& library, const std::vector<VowelTag>& vowels,
                          const LabelTable& labels, TSpeakerStats& stats) {
    if (!library.AddValuedVowels || vowels.empty()) return false;
    LabelTable utf8;
    // labels goes by the position of the vowel. A vowel beyond its end gets an empty text, so that
    // texts is as long as vowels, the one count that the library is given.
    for (size_t i = 0; i < vowels.size(); ++i) utf8.push_back(Utf8Label(i < labels.size() ? labels[i] : ""));
    const std::vector<const char*> texts = Texts(utf8);
    return library.AddValuedVowels(&stats, vowels.data(), texts.data(), static_cast<int32_t>(vowels.size()),
                                   kRefineMark) > 0;
}

void TVoices::TakeRefined(const TSpeakerStats& stats) {
    SaveLearnerLater(stats);
}

// Drops whatever an earlier, unfinished calibration had collected.
void TVoices::StartCalibration() {
    calibrating_ = true;
    calibration_.clear();
    Test("Calibration>>started");
}

void TVoices::AddCalibration(CalibrationRecording recording) {
    if (!calibrating_) return;
    for (std::string& label : recording.labels) label = Utf8Label(label);
    // A word spoken again replaces its earlier recording, so it does not weigh twice and the
    // number of words stays the same.
    auto same = std::find_if(calibration_.begin(), calibration_.end(),
                             [&](const CalibrationRecording& r) { return r.word == recording.word; });
    if (same != calibration_.end())
        *same = std::move(recording);
    else
        calibration_.push_back(std::move(recording));
    Test("Calibration>>" + std::to_string(calibration_.size()) + " words recorded");
}

// Ends the calibration whatever the outcome and empties the list, so another try starts from
// nothing. Returns the number of vowels measured, or 0 with the reason in message; the saved
// statistics change only on success.
int TVoices::FinishCalibration(std::string& message) {
    calibrating_ = false;
    if (!Available()) {
        message = "Calibration>>the scoring library cannot measure voices";
        calibration_.clear();
        return 0;
    }
    std::vector<::TWave> models, users;
    std::vector<std::vector<const char*>> texts;
    // The recordings below keep the addresses of elements in models and users. Without the room
    // reserved first, a later push_back could move them and leave those pointers dangling.
    models.reserve(calibration_.size());
    users.reserve(calibration_.size());
    texts.reserve(calibration_.size());
    std::vector<TSpeakerRecording> recordings;
    for (CalibrationRecording& r : calibration_) {
        models.push_back(WaveView(r.model, r.modelRate));
        users.push_back(WaveView(r.user, r.userRate));
        texts.push_back(Texts(r.labels));
        // The learner's wave goes first, as the voice to be measured, and the model's second.
        // ModelMeasure::Run puts the model's wave first and passes no second one.
        recordings.push_back({&users.back(), &models.back(), r.segments.data(), texts.back().data(),
                              static_cast<int32_t>(r.segments.size())});
    }
    TSpeakerStats stats{};
    const int vowels =
        recordings.empty()
            ? 0
            : entries_->SpeakerStatistics(recordings.data(), static_cast<int32_t>(recordings.size()), &stats);
    // Counted before the list is emptied, for the messages. The list may go now, as the library
    // call that read its samples and labels has returned.
    const size_t words = calibration_.size();
    calibration_.clear();
    if (vowels <= 0) {
        message = "Calibration>>" + std::to_string(words) +
                  " words, no vowel measured; the statistics stay as they were";
        return 0;
    }
    // SaveLearner has already written the path and the system's reason to the console, so the
    // message stays short.
    if (!SaveLearner(stats)) {
        message = "Calibration>>the statistics cannot be kept";
        return 0;
    }
    message = "Calibration>>" + std::to_string(words) + " words: " + std::to_string(vowels) +
              " vowels, ceiling " + Number(stats.CeilingHz) + " Hz, kept in " + LearnerFile();
    return vowels;
}

}  // namespace qrv
