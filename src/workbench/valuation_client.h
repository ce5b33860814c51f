// The program's side of the scoring library: loading it from the folder
// "Valuation", and the valuation sequence of a sound with marked segments.
#pragma once

#include "platform/translation.h"

#include <valuation/valuation.h>

#include <memory>
#include <string>
#include <vector>

namespace qrv {

// The six entry points of the library (tests give their own).
struct ValuationEntries {
    int32_t (*ValuationVowel)(const ::TWave*, const ::TWave*, VowelTag*) = nullptr;
    void (*LoadFilters)(const char*) = nullptr;
    void (*PrepareData)(const ::TWave*, const ::TWave*, int32_t, int32_t*) = nullptr;
    void (*ShowForm)(void*, void*) = nullptr;
    void (*FillDebugForm)(const ::TWave*, const ::TWave*, VowelTag*, int32_t, int32_t, double) = nullptr;
    int32_t (*MarkCommon)(const VowelTag*, int32_t) = nullptr;
    // Optional: a library without them values as before, with what it
    // knows of voices in general.
    int32_t (*SpeakerStatistics)(const TSpeakerRecording*, int32_t, TSpeakerStats*) = nullptr;
    int32_t (*AddValuedVowels)(TSpeakerStats*, const VowelTag*, const char* const*, int32_t,
                               int32_t) = nullptr;
    int32_t (*UseSpeakers)(const TSpeakerStats*, const TSpeakerStats*) = nullptr;
    int32_t (*VowelMeasures)(const VowelTag*, TVowelMeasures*) = nullptr;
    int32_t (*AlignedSegment)(const VowelTag*, double*, double*) = nullptr;
    int32_t (*VowelSpace)(TVowelSpace*) = nullptr;
    int32_t (*UseWord)(const char*) = nullptr;
    int32_t (*VowelJudgement)(const VowelTag*, double*, double*) = nullptr;
    bool HasSpeakers() const { return SpeakerStatistics && UseSpeakers; }
};

// The messages of a library that cannot be used; the numbers are the ones
// users and support know.
constexpr const char* kValuationMissing = N_("Cannot locate Valuation/libvaluation.so. Error 110");

class ValuationLibrary : public ValuationEntries {
public:
    // Looks in each folder (the program's own, never a course's) for
    // Valuation/libvaluation.so and loads it with its settings: the file
    // courseFilters (a course's own Filters.xml) when it can be read, else
    // the library's own; nullptr with the message ("Cannot locate ... Error
    // 110", or the "Error 10x" of the first missing function).
    static std::unique_ptr<ValuationLibrary> Load(const std::vector<std::string>& folders,
                                                  std::string& message,
                                                  const std::string& courseFilters = {});
    ~ValuationLibrary();
    ValuationLibrary(const ValuationLibrary&) = delete;
    ValuationLibrary& operator=(const ValuationLibrary&) = delete;

    const std::string& Folder() const { return folder_; }
    // The settings file it was given.
    const std::string& FiltersFile() const { return filters_; }

private:
    ValuationLibrary() = default;
    void* handle_ = nullptr;
    std::string folder_;
    std::string filters_;
};

// A wave image over samples the caller keeps. (::TWave is the library's
// record; qrv::TWave the program's wave file in memory.)
::TWave WaveView(std::vector<double>& samples, int sampleRate);

struct SegmentResult {
    std::string label;
    int mark = VALUATION_NOT_VALUED;
};

struct ValuationResult {
    int userOffsetMs = 0;
    std::vector<SegmentResult> segments;
    int common = VALUATION_NOT_VALUED;
    std::vector<VowelTag> tags;  // as the library left them
};

// The labelled segments of a Segments text ("s120\|300\i|..."), in ms.
std::vector<VowelTag> SegmentsFromText(const std::string& segments, std::vector<std::string>& labels);

// Cuts and values the segments of a sound: type 0 its first segment; type 2
// every segment that lies inside the recording (the others are -1 with their
// rows cleared), and a mark above 10 becomes 10. Other types value nothing.
// Inside: where the library's alignment puts the segment's end, when the
// library says (AlignedSegment); otherwise the window from userOffset ms on,
// as long as the model's segment stretched by 1 / scale.
void ValueSegments(const ValuationEntries& library, const std::vector<double>& model, int modelRate,
                   const std::vector<double>& user, int userRate, std::vector<VowelTag>& vowels,
                   int soundType, double userOffset, double scale);

// The valuation of a type 2 sound with Scale 1: the model's word (UseWord,
// "" none), PrepareData, FillDebugForm, each segment cut and valued (those
// that do not fit the recording are not), marks above 10 made 10, then the
// common mark.
ValuationResult ValuateSound(const ValuationEntries& library, std::vector<double> model, int modelRate,
                             std::vector<double> user, int userRate, const std::string& segments,
                             const std::string& word = "");

}  // namespace qrv
