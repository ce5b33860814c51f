// What the phonetic view does with the scoring library: the data
// preparation, the valuation of the segments, the marks kept per exercise
// and the pages that show them. The view owns one and calls it; nothing
// here needs a window, so it is tested through a fake pane.
#pragma once

#include "workbench/marks.h"
#include "workbench/ph_stat.h"
#include "workbench/valuation_client.h"
#include "workbench/vowel_advice.h"
#include "workbench/wave.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qrv {

class TPhonVar;
class TVoices;

// The sounds and the alignment that the valuation reads of the view.
struct ValuationSound {
    const qrv::TWave* model = nullptr;
    const qrv::TWave* user = nullptr;
    int soundType = 4;
    double userOffset = 0;  // ms in the recording
    double scale = 1;       // user time scale
};

// One segment of the last valuation, for the debug view.
struct ValuedSegment {
    std::string label;
    double startMs = 0, endMs = 0;
    int mark = VALUATION_NOT_VALUED;
    int rowCount = 0;
    double model[20] = {}, user[20] = {}, rangeFrom[20] = {}, rangeTo[20] = {};
    VowelMeasure measure;  // for the vowel chart and the advice
};

struct ValuationReport {
    bool valued = false;  // false: no valuation since the start
    std::string modelName;
    int soundType = 4;
    double userOffset = 0, scale = 1;
    int common = VALUATION_NOT_VALUED;
    std::vector<ValuedSegment> segments;
    // The library measured the vowels (VowelMeasures): the chart and the
    // advice have something to show. The model's vowels and the speakers'
    // mismatch come with VowelSpace.
    bool measured = false;
    std::vector<CoursePoint> course;
    double mismatch = -1;
};

// What the library measured of each valued vowel (VowelMeasures, and the
// vowel's length against the word's from AlignedSegment and VowelSpace),
// right after the valuation that it is of. A vowel shorter than
// kShortestMeasurableMs or without formants is not measured.
void MeasureVowels(const ValuationEntries& library, const std::vector<VowelTag>& vowels,
                   std::vector<ValuedSegment>& segments, std::vector<CoursePoint>& course, double& mismatch);

// The debug view as rows of text: one heading row a segment (label, time,
// mark), then one row of each measured value (range, model, user).
struct ReportRow {
    bool segment = false;
    std::vector<std::string> cells;
    bool operator==(const ReportRow&) const = default;
};
std::vector<ReportRow> ValuationReportRows(const ValuationReport& report);

// What a valuation reads, copied, so that it can run off the main loop.
struct ValuationInput {
    qrv::TWave model, user;
    int soundType = 4;
    double userOffset = 0, scale = 1;
    std::vector<VowelTag> vowels;
    LabelTable labels;
    std::string word;  // the model's name, UTF-8
    // The speakers' statistics to hand the library; unset: none.
    bool speakers = false, haveModel = false, haveLearner = false;
    TSpeakerStats modelSpeaker{}, learnerSpeaker{};
};

// What it gives: the segments with their marks, the common mark, the
// measures of the vowels and, when the attempt refines them, the learner's
// statistics.
struct ValuationOutput {
    bool valued = false;
    std::vector<VowelTag> vowels;
    int common = VALUATION_NOT_VALUED;
    std::vector<ValuedSegment> segments;
    bool measured = false;
    std::vector<CoursePoint> course;
    double mismatch = -1;
    bool refined = false;
    TSpeakerStats learner{};
    bool noAcousticModel = false;
};

// The library's part of a valuation: nothing of the program is touched.
ValuationOutput ComputeValuation(const ValuationEntries& library, const ValuationInput& input);

class TMarks {
public:
    explicit TMarks(TPhonVar& store);
    ~TMarks();

    // The library's entry points (the view loads the library); nullptr: no
    // library, and nothing is valued or shown.
    void UseEntries(const ValuationEntries* entries) { entries_ = entries; }
    // The speakers' statistics to hand the library before each valuation,
    // and to refine after it; nullptr: none.
    void UseVoices(TVoices* voices) { voices_ = voices; }
    bool HasLibrary() const { return entries_ != nullptr; }

    // userOffset <- where the comparison window starts in the recording;
    // left at 0 without the library.
    void PrepareData(const ValuationSound& sound, double& userOffset) const;
    // "Test: Valuation>>", then, when needValuation is set, the valuation
    // of the sound's segments; the mark is stored under the current
    // exercise key. Clears both flags when it valued.
    void Valuation(bool& needValuation, bool& rebuildVowels, const ValuationSound& sound,
                   std::vector<VowelTag>& vowels, const LabelTable& labels);
    // The same in two halves, for a valuation off the main loop: what it
    // reads (false: nothing to value, the flags left as they are), and what
    // it gives taken into the marks, the statistics and the learner's voice
    // (the flags cleared). vowels gets the marks when it is still the list
    // that was valued.
    bool PrepareValuation(bool needValuation, const ValuationSound& sound,
                          const std::vector<VowelTag>& vowels, const LabelTable& labels,
                          ValuationInput& input);
    void TakeValuation(const ValuationInput& input, ValuationOutput& output, bool& needValuation,
                       bool& rebuildVowels, std::vector<VowelTag>& vowels);
    const ValuationEntries* Entries() const { return entries_; }
    // The pop-up page's "FillMark()" for segment markVowel; markVowel <- 0.
    void FillMark(const std::vector<VowelTag>& vowels, const LabelTable& labels, int& markVowel);
    // The pop-up page's "FillMarkCommon()"; CommonMark <- the common mark.
    void FillMarkCommon(const std::vector<VowelTag>& vowels, const LabelTable& labels, int& markVowel);
    // The statistics page's "ShowStatPhon()" with the user, TotalCount and
    // the marks of the current exercise.
    void ShowStatPhon();
    // The main window's mark-window action: the library's own window; the
    // last valuation for the debug view, nullptr without the library.
    const ValuationReport* ShowForm(void* mainWindow);

    const TMarkPalette& Palette() const { return palette_; }
    const ValuationReport& LastValuation() const { return report_; }

    TPhStat Stat;
    int CommonMark = VALUATION_NOT_VALUED;
    // Runs a script of the pop-up page with its arguments; unset: there is
    // no pop-up window.
    std::function<void(const std::string& script, const std::string& arguments)> RunPopupScript;

private:
    void Remember(const ValuationInput& input, ValuationOutput& output);
    void StoreMark(int mark);

    TPhonVar& store_;
    TMarkPalette palette_;
    const ValuationEntries* entries_ = nullptr;
    TVoices* voices_ = nullptr;
    ValuationReport report_;
    bool toldNoAcousticModel_ = false;
};

// ShowStatPhon's argument text.
std::string ShowStatPhonArguments(const std::string& user, const TPhStat& stat);

}  // namespace qrv
