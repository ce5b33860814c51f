/*
 * Binds the scoring library's functions at run time and runs a valuation through them. Load fills
 * the inherited function pointers, and the destructor unloads the library they point into. A
 * Segments text becomes a list of tags, each tag is valued on the matching pieces of the model's
 * and the learner's samples, and the library writes its result into the tag itself. ValuateSound
 * chains the steps in a fixed order: the offset from PrepareData has to exist before the segments
 * are cut, and the common mark is formed from tags already valued.
 */
#include "workbench/valuation_client.h"

#include "platform/bounded_file.h"
#include "platform/paths.h"
#include "workbench/sound_base.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qrv {

std::unique_ptr<ValuationLibrary> ValuationLibrary::Load(const std::vector<std::string>& folders,
                                                         std::string& message,
                                                         const std::string& courseFilters) {
    // Owned from the start, so that each early return below also closes whatever has been opened.
    // The constructor is private, which rules out make_unique.
    std::unique_ptr<ValuationLibrary> library(new ValuationLibrary());
    for (const std::string& folder : folders) {
        std::string path = folder + "/Valuation/libvaluation.so";
        if (!FileExists(path)) continue;
        // RTLD_NOW makes a library with unresolved functions fail here, not in the middle of a
        // valuation. A file that fails to load is passed over like a missing one, and the next
        // folder gets its turn.
        library->handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library->handle_) {
            library->folder_ = folder + "/Valuation";
            break;
        }
    }
    if (!library->handle_) {
        message = _(kValuationMissing);
        return nullptr;
    }
    struct Entry {
        const char* name;
        void** slot;
        const char* number;
    };
    // The order of the table decides which error is told: with both ValuationVowel and LoadFilters
    // missing, the message says 104.
    const Entry entries[] = {
        {"ValuationVowel", reinterpret_cast<void**>(&library->ValuationVowel), "104"},
        {"LoadFilters", reinterpret_cast<void**>(&library->LoadFilters), "102"},
        {"PrepareData", reinterpret_cast<void**>(&library->PrepareData), "103"},
        {"ShowForm", reinterpret_cast<void**>(&library->ShowForm), "105"},
        {"FillDebugForm", reinterpret_cast<void**>(&library->FillDebugForm), "106"},
        {"MarkCommon", reinterpret_cast<void**>(&library->MarkCommon), "108"},
    };
    for (const Entry& entry : entries) {
        *entry.slot = ::dlsym(library->handle_, entry.name);
        if (!*entry.slot) {
            message = _("Valuation/libvaluation.so has no function ") + std::string(entry.name) + ". Error " +
                      entry.number;
            return nullptr;
        }
    }
    const std::pair<const char*, void**> optional[] = {
        {"SpeakerStatistics", reinterpret_cast<void**>(&library->SpeakerStatistics)},
        {"AddValuedVowels", reinterpret_cast<void**>(&library->AddValuedVowels)},
        {"UseSpeakers", reinterpret_cast<void**>(&library->UseSpeakers)},
        {"VowelMeasures", reinterpret_cast<void**>(&library->VowelMeasures)},
        {"AlignedSegment", reinterpret_cast<void**>(&library->AlignedSegment)},
        {"VowelSpace", reinterpret_cast<void**>(&library->VowelSpace)},
        {"UseWord", reinterpret_cast<void**>(&library->UseWord)},
        {"VowelJudgement", reinterpret_cast<void**>(&library->VowelJudgement)},
    };
    // A name that is not found leaves its slot null, without a message; callers test these
    // pointers before each use.
    for (const auto& [name, slot] : optional) *slot = ::dlsym(library->handle_, name);
    // A course brings settings, never code; settings the library would wait
    // on or choke on (a pipe, a device, far too large) are not handed to it.
    std::error_code refused;
    library->filters_ = !courseFilters.empty() && FileExists(courseFilters) &&
                                CanReadBounded(courseFilters, FileKind::Settings, refused)
                            ? courseFilters
                            : library->folder_ + "/Filters.xml";
    // The fallback file has not been checked yet, so the test runs on whichever path was chosen.
    // Failing it does not fail the load: LoadFilters is still called, with null for the path.
    if (!CanReadBounded(library->filters_, FileKind::Settings, refused)) {
        library->LoadFilters(nullptr);
        return library;
    }
    library->LoadFilters(library->filters_.c_str());
    return library;
}

ValuationLibrary::~ValuationLibrary() {
    // The handle is null when no folder gave a library. Copies of the entry points must not be
    // called after this.
    if (handle_) ::dlclose(handle_);
}

// The view points into samples, so the vector must outlive it and must not be resized meanwhile.
// The format describes 16-bit mono although the samples are doubles: 22,050 of them give a
// DataSize of 44,100.
TWave WaveView(std::vector<double>& samples, int sampleRate) {
    TWave wave{};
    wave.SampleCount = static_cast<int32_t>(samples.size());
    wave.Samples = samples.data();
    wave.Fmt.Channels = 1;
    wave.Fmt.BitsPerSample = 16;
    wave.Fmt.BytesPerSample = 2;
    wave.Fmt.SampleRate = static_cast<uint32_t>(sampleRate);
    wave.Fmt.DataSize = static_cast<uint32_t>(samples.size() * 2);
    return wave;
}

// A mark is the end of a piece whose start is the mark before it. Marks at 120 without a label and
// at 300 with "i" give one tag, from 120 to 300 ms.
std::vector<VowelTag> SegmentsFromText(const std::string& segments, std::vector<std::string>& labels) {
    std::vector<VowelTag> tags;
    labels.clear();
    SoundSegments parsed = ParseSegments(segments);
    double start = 0;
    for (const SoundMark& mark : parsed.marks) {
        double end = mark.positionMs;
        if (!mark.label.empty()) {
            VowelTag tag{};
            // Tags and labels grow together, so the label of tags[i] is labels[i]; ValuateSound
            // relies on that.
            tag.Label = static_cast<uint32_t>(labels.size());
            tag.SoundTypeTag = static_cast<uint8_t>(parsed.type);
            tag.MarkMs = end;
            tag.SegStartMs = start;
            tag.SegEndMs = end;
            tag.Mark = VALUATION_NOT_VALUED;
            tags.push_back(tag);
            labels.push_back(mark.label);
        }
        // Done for pauses too, otherwise the next vowel would begin before the pause.
        start = end;
    }
    return tags;
}

namespace {

// Halves go to the even neighbour in the default rounding mode: 10 ms at 22,050 Hz is 220.5 and
// gives 220.
long MsToSample(int rate, double ms) {
    return static_cast<long>(std::nearbyint(rate * ms / 1000.0));
}

// count samples from from, cut to what the array holds.
std::vector<double> Cut(const std::vector<double>& samples, long from, long count) {
    const long size = static_cast<long>(samples.size());
    from = std::clamp<long>(from, 0, size);
    // Needs from already clamped: size - from is then at least 0, as clamp requires of its upper
    // bound.
    count = std::clamp<long>(count, 0, size - from);
    return std::vector<double>(samples.begin() + from, samples.begin() + from + count);
}

void ValueSegment(const ValuationEntries& library, const std::vector<double>& model, int modelRate,
                  const std::vector<double>& user, int userRate, VowelTag& tag, double userOffset,
                  double scale) {
    const double s = tag.SegStartMs, e = tag.SegEndMs;
    std::vector<double> modelPart = Cut(model, MsToSample(modelRate, s), MsToSample(modelRate, e - s));
    // Only the length is divided by scale, not the start. A segment from 100 to 300 ms at 22,050
    // Hz has 4,410 model samples; with scale 2 the learner's piece has 2,205.
    const long userCount = static_cast<long>(std::nearbyint(MsToSample(userRate, e - s) / scale));
    std::vector<double> userPart = Cut(user, MsToSample(userRate, userOffset + s), userCount);
    // Part waves carry their samples only.
    ::TWave m{}, u{};
    m.SampleCount = static_cast<int32_t>(modelPart.size());
    m.Samples = modelPart.data();
    u.SampleCount = static_cast<int32_t>(userPart.size());
    u.Samples = userPart.data();
    // The result comes back in tag. Both views point into local vectors that end with this call.
    library.ValuationVowel(&m, &u, &tag);
}

}  // namespace

void ValueSegments(const ValuationEntries& library, const std::vector<double>& model, int modelRate,
                   const std::vector<double>& user, int userRate, std::vector<VowelTag>& vowels,
                   int soundType, double userOffset, double scale) {
    // scale is a divisor below; with 0 or less the tags stay as they came.
    if (scale <= 0) return;
    if (soundType == 0) {
        if (!vowels.empty())
            ValueSegment(library, model, modelRate, user, userRate, vowels[0], userOffset, scale);
        return;
    }
    if (soundType != 2) return;
    // The recording's length in whole ms, as its wave gives it.
    const double userMs =
        userRate > 0 ? static_cast<double>(static_cast<int64_t>(user.size()) * 1000 / userRate) : 0;
    // A learner faster than the model ends his vowel earlier than the
    // model's length says: where the alignment puts it counts, when there
    // is one.
    auto inside = [&](const VowelTag& tag) {
        double from = 0, to = 0;
        // The spare millisecond makes up for userMs being cut to whole ms: 22,049 samples at
        // 22,050 Hz count as 999.
        if (library.AlignedSegment && library.AlignedSegment(&tag, &from, &to) == 1) return to <= userMs + 1;
        return (userOffset + tag.SegEndMs - tag.SegStartMs) / scale < userMs;
    };
    for (VowelTag& tag : vowels) {
        if (userOffset >= 0 && inside(tag)) {
            ValueSegment(library, model, modelRate, user, userRate, tag, userOffset, scale);
        } else {
            tag.Mark = VALUATION_NOT_VALUED;
            // Rows left from an earlier valuation would otherwise stay beside a mark that says not
            // valued.
            std::memset(tag.Pairs, 0, sizeof tag.Pairs);
        }
        if (tag.Mark > 10) tag.Mark = 10;
    }
}

ValuationResult ValuateSound(const ValuationEntries& library, std::vector<double> model, int modelRate,
                             std::vector<double> user, int userRate, const std::string& segments,
                             const std::string& word) {
    ValuationResult result;
    // Both sample vectors are taken by value because the views need writable samples.
    if (library.UseWord) library.UseWord(word.empty() ? nullptr : word.c_str());
    std::vector<std::string> labels;
    std::vector<VowelTag> vowels = SegmentsFromText(segments, labels);
    ::TWave modelWave = WaveView(model, modelRate), userWave = WaveView(user, userRate);
    int32_t offset = 0;
    library.PrepareData(&modelWave, &userWave, 2, &offset);
    result.userOffsetMs = offset;
    const double modelMs = modelRate > 0 ? model.size() * 1000.0 / modelRate : 0;
    library.FillDebugForm(&modelWave, &userWave, vowels.data(), static_cast<int32_t>(vowels.size()), offset,
                          modelMs);
    ValueSegments(library, model, modelRate, user, userRate, vowels, 2, offset, 1.0);
    result.common = library.MarkCommon(vowels.data(), static_cast<int32_t>(vowels.size()));
    for (size_t i = 0; i < vowels.size(); ++i) result.segments.push_back({labels[i], vowels[i].Mark});
    // The tags are moved last; the common mark and the loop above still read them.
    result.tags = std::move(vowels);
    return result;
}

}  // namespace qrv
