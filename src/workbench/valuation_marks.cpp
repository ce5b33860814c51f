/*
 * Carries a valuation from the view to the library and back, and passes the results to the page
 * scripts and the report. Valuation runs three steps: PrepareValuation copies the waves, tags,
 * labels and voice statistics into an input, ComputeValuation works on that input and the library
 * without touching TMarks, and TakeValuation writes the outcome to the view's list, the report and
 * the statistics. The library keeps state between calls, so speakers and word are set before
 * valuing and the measures are read directly after it.
 */
#include "workbench/valuation_marks.h"

#include "platform/code_page.h"
#include "platform/js_string.h"
#include "platform/message_box.h"
#include "shell/console_log.h"
#include "shell/phon_var.h"
#include "workbench/voices.h"
#include "workbench/wave.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace qrv {

namespace {

// The library's view of a wave in memory; it only reads the samples.
::TWave WholeWave(const qrv::TWave& wave) {
    ::TWave view{};
    // The library counts samples in 32 bits, so a longer wave is cut to INT32_MAX.
    view.SampleCount = static_cast<int32_t>(std::min<size_t>(wave.Samples.size(), INT32_MAX));
    // The view borrows the samples and is good only while the wave keeps them unchanged in place.
    view.Samples = const_cast<double*>(wave.Samples.data());
    view.Fmt.DataSize = wave.Fmt.DataSize;
    view.Fmt.DataOffset = wave.Fmt.DataOffset;
    view.Fmt.Channels = wave.Fmt.Channels;
    view.Fmt.BitsPerSample = wave.Fmt.BitsPerSample;
    view.Fmt.SampleRate = wave.Fmt.SampleRate;
    view.Fmt.BytesPerSample = wave.Fmt.BytesPerSample;
    return view;
}

// A name of the sound base as the statistics keep it: UTF-8.
std::string NameText(const std::string& name) {
    // Plain ASCII names are valid UTF-8 and pass unchanged; only bytes that are not UTF-8 go
    // through the system's code page.
    return IsValidUtf8(name) ? name : SystemCodePage().ToUtf8(name);
}

std::string Number(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace

TMarks::TMarks(TPhonVar& store) : Stat(store), store_(store), palette_(store.options) {}

TMarks::~TMarks() = default;

void TMarks::PrepareData(const ValuationSound& sound, double& userOffset) const {
    // Set first, so that a call without a library or without one of the waves still gives 0.
    userOffset = 0;
    if (!entries_ || !sound.model || !sound.user) return;
    ::TWave model = WholeWave(*sound.model), user = WholeWave(*sound.user);
    int32_t offset = 0;
    entries_->PrepareData(&model, &user, sound.soundType, &offset);
    userOffset = offset;
}

void TMarks::StoreMark(int mark) {
    // Saved only when AddMark reports true. The name goes through the same conversion as the
    // input's word.
    if (Stat.AddMark(NameText(store_.ModelName), mark)) Stat.Save();
}

void TMarks::Valuation(bool& needValuation, bool& rebuildVowels, const ValuationSound& sound,
                       std::vector<VowelTag>& vowels, const LabelTable& labels) {
    ValuationInput input;
    // A refusal leaves the tags and both flags as they were, so needValuation stays set for a
    // later call.
    if (!PrepareValuation(needValuation, sound, vowels, labels, input)) return;
    ValuationOutput output = ComputeValuation(*entries_, input);
    TakeValuation(input, output, needValuation, rebuildVowels, vowels);
}

bool TMarks::PrepareValuation(bool needValuation, const ValuationSound& sound,
                              const std::vector<VowelTag>& vowels, const LabelTable& labels,
                              ValuationInput& input) {
    // Logged before the checks, so calls that are refused show up in the console too.
    Console().Log("Test: Valuation>>", clWhite);
    if (!needValuation || !entries_ || !sound.model || !sound.user) return false;
    // ComputeValuation divides the model's duration by scale, and ValueSegments would value
    // nothing with such a scale.
    if (sound.scale <= 0) return false;
    // Full copies: the view may change its waves or tags afterwards without disturbing this input.
    input.model = *sound.model;
    input.user = *sound.user;
    input.soundType = sound.soundType;
    input.userOffset = sound.userOffset;
    input.scale = sound.scale;
    input.vowels = vowels;
    // One label per tag in the same order, so that labels[i] goes with vowels[i] in the report.
    for (const VowelTag& tag : vowels) input.labels.push_back(LabelOf(tag, labels));
    input.word = NameText(store_.ModelName);
    if (voices_ && voices_->Available()) {
        voices_->Use();
        input.speakers = true;
        // The statistics are copied, not pointed to. An absent speaker is told by the have flag,
        // which ComputeValuation turns back into a null pointer.
        if (const TSpeakerStats* m = voices_->Model()) {
            input.haveModel = true;
            input.modelSpeaker = *m;
        }
        if (const TSpeakerStats* l = voices_->Learner()) {
            input.haveLearner = true;
            input.learnerSpeaker = *l;
        }
    }
    return true;
}

// PrepareData is not called here; the offset it found arrives in input.userOffset. The library
// values a copy of the tags, since TakeValuation later compares the view's list with the unchanged
// input.
ValuationOutput ComputeValuation(const ValuationEntries& library, const ValuationInput& input) {
    ValuationOutput output;
    output.vowels = input.vowels;
    std::vector<VowelTag>& vowels = output.vowels;
    if (input.speakers && library.UseSpeakers)
        library.UseSpeakers(input.haveModel ? &input.modelSpeaker : nullptr,
                            input.haveLearner ? &input.learnerSpeaker : nullptr);
    // A negative answer means the library has no acoustic model. Valuing goes on all the same, and
    // the flag only leads to a message.
    if (library.UseWord) output.noAcousticModel = library.UseWord(input.word.c_str()) < 0;
    ::TWave model = WholeWave(input.model), user = WholeWave(input.user);
    // The library takes the offset here as whole milliseconds, while ValueSegments below gets it
    // unrounded. The length is the model's stretched by scale: 800 ms at 0.8 gives 1000.
    library.FillDebugForm(&model, &user, vowels.data(), static_cast<int32_t>(vowels.size()),
                          static_cast<int32_t>(std::nearbyint(input.userOffset)),
                          input.model.DurationMs() / input.scale);
    ValueSegments(library, input.model.Samples, static_cast<int>(input.model.Fmt.SampleRate),
                  input.user.Samples, static_cast<int>(input.user.Fmt.SampleRate), vowels, input.soundType,
                  input.userOffset, input.scale);
    output.valued = true;
    // Type 0 has a single valued segment, whose mark is the common one. Type 0 without segments
    // and types other than 0 and 2 count as not valued; type 2 asks MarkCommon even for an empty
    // list.
    if (input.soundType == 0 && !vowels.empty())
        output.common = vowels[0].Mark;
    else if (input.soundType == 2)
        output.common = library.MarkCommon(vowels.data(), static_cast<int32_t>(vowels.size()));
    else
        output.valued = false;
    // The tags go back even so, but without segments, measures or refined statistics.
    if (!output.valued) return output;
    // The measures and the refinement read the library's last valuation:
    // they are taken here, right after it.
    const size_t shown = input.soundType == 0 ? std::min<size_t>(1, vowels.size()) : vowels.size();
    // MeasureVowels fills as many entries as it finds here, so for type 0 only the first vowel is
    // measured.
    output.segments.resize(shown);
    if (library.VowelMeasures) {
        output.measured = true;
        MeasureVowels(library, vowels, output.segments, output.course, output.mismatch);
    }
    if (input.speakers && library.AddValuedVowels) {
        const std::vector<VowelTag> refining(vowels.begin(), vowels.begin() + static_cast<long>(shown));
        // Refining starts from what is known of the learner, or from a zeroed record with its Size
        // filled in. The input keeps its own statistics; the refined copy travels in the output.
        output.learner = input.haveLearner ? input.learnerSpeaker : TSpeakerStats{};
        if (!input.haveLearner) output.learner.Size = sizeof output.learner;
        output.refined = TVoices::RefineStats(library, refining, input.labels, output.learner);
    }
    return output;
}

void TMarks::TakeValuation(const ValuationInput& input, ValuationOutput& output, bool& needValuation,
                           bool& rebuildVowels, std::vector<VowelTag>& vowels) {
    // Told once in the life of this object, however many words are valued without the model.
    if (output.noAcousticModel && !toldNoAcousticModel_) {
        toldNoAcousticModel_ = true;
        Console().Log(
            "Valuation: no acoustic model (the package pocketsphinx-en-us); the learner's vowels are "
            "found by the alignment of the two recordings alone",
            clRed);
    }
    // The view's list when it is still the one valued (the same segments).
    const bool same = vowels.size() == output.vowels.size() &&
                      std::equal(vowels.begin(), vowels.end(), input.vowels.begin(),
                                 [](const VowelTag& a, const VowelTag& b) {
                                     // Marks are left out of the comparison because valuing
                                     // changes them; the bounds tell whether it is the same list.
                                     // Walking input.vowels in step is sound because the output's
                                     // list began as its copy and keeps its length.
                                     return a.SegStartMs == b.SegStartMs && a.SegEndMs == b.SegEndMs;
                                 });
    // When the view has moved on to other segments, its list is left alone, but the report and the
    // statistics still take the result.
    if (same) vowels = output.vowels;
    if (output.valued) {
        // Remember moves the course points out of output, so they must not be read from it
        // afterwards.
        Remember(input, output);
        StoreMark(output.common);
    }
    if (output.refined && voices_) voices_->TakeRefined(output.learner);
    // Both flags are cleared even when nothing was valued, so a sound type without a valuation is
    // not tried over and over.
    rebuildVowels = false;
    needValuation = false;
}

void TMarks::Remember(const ValuationInput& input, ValuationOutput& output) {
    const std::vector<VowelTag>& vowels = output.vowels;
    // Started afresh, so that nothing of the previous word's report remains.
    report_ = ValuationReport{};
    report_.valued = true;
    report_.modelName = input.word;
    report_.soundType = input.soundType;
    report_.userOffset = input.userOffset;
    report_.scale = input.scale;
    report_.common = output.common;
    for (size_t i = 0; i < vowels.size(); ++i) {
        const VowelTag& tag = vowels[i];
        ValuedSegment segment;
        segment.label = PageLabel(i < input.labels.size() ? input.labels[i] : std::string(), false);
        segment.startMs = tag.SegStartMs;
        segment.endMs = tag.SegEndMs;
        segment.mark = tag.Mark;
        // The row arrays hold 20 entries. ValuationReportRows loops up to this count without a
        // check of its own, so the bound has to be kept here.
        segment.rowCount = std::clamp(tag.RowCount, 0, 20);
        for (int j = 0; j < 20; ++j) {
            segment.model[j] = tag.Pairs[j][0];
            segment.user[j] = tag.Pairs[j][1];
            segment.rangeFrom[j] = tag.RangeFrom[j];
            segment.rangeTo[j] = tag.RangeTo[j];
        }
        // For type 0 there is one measured segment at most; the tags after it keep the default
        // measure.
        if (i < output.segments.size()) segment.measure = output.segments[i].measure;
        report_.segments.push_back(segment);
    }
    // The further segments of a type 0 sound were never valued and are dropped from the report.
    if (input.soundType == 0 && report_.segments.size() > 1) report_.segments.resize(1);
    report_.measured = output.measured;
    report_.course = std::move(output.course);
    report_.mismatch = output.mismatch;
}

// Reads what the library holds of its last valuation, so it must run before another one starts.
// The size of segments on entry says how many vowels are wanted.
void MeasureVowels(const ValuationEntries& library, const std::vector<VowelTag>& vowels,
                   std::vector<ValuedSegment>& segments, std::vector<CoursePoint>& course, double& mismatch) {
    course.clear();
    // Stays -1 when the library offers no vowel space.
    mismatch = -1;
    TVowelSpace space{};
    space.Size = sizeof space;
    const bool haveSpace = library.VowelSpace && library.VowelSpace(&space) == 1;
    if (haveSpace) {
        mismatch = space.Mismatch;
        for (uint32_t i = 0; i < std::min<uint32_t>(space.VowelCount, VALUATION_SPEAKER_VOWELS); ++i) {
            const TVowelPoint& p = space.Vowels[i];
            // The label is read as a C string below, so it needs its ending zero within the array.
            // A point with a coordinate that is not finite is left out as well.
            if (!std::memchr(p.Label, 0, sizeof p.Label) || !std::isfinite(p.Z[0]) || !std::isfinite(p.Z[1]))
                continue;
            course.push_back({p.Label, {p.Z[0], p.Z[1]}});
        }
    }
    for (size_t i = 0; i < segments.size() && i < vowels.size(); ++i) {
        VowelMeasure& m = segments[i].measure;
        // Reset first, so that a vowel the library cannot measure does not keep earlier values.
        m = VowelMeasure{};
        TVowelMeasures measures{};
        if (!library.VowelMeasures || library.VowelMeasures(&vowels[i], &measures) != 1) continue;
        for (int k = 0; k < 2; ++k) {
            m.modelZ[k] = measures.ModelZ[k];
            m.learnerZ[k] = measures.LearnerZ[k];
        }
        // The positions are copied before this test and remain when it fails, so measured has to
        // be looked at before they are used.
        m.measured = std::isfinite(measures.LearnerMs) && measures.LearnerMs >= kShortestMeasurableMs &&
                     std::isfinite(m.learnerZ[0]) && std::isfinite(m.learnerZ[1]) &&
                     std::isfinite(m.modelZ[0]) && std::isfinite(m.modelZ[1]);
        m.mark = vowels[i].Mark;
        // The judgement is asked for only when the vowel was measured. The distances may be
        // written even when judged ends up false, so they count only together with it.
        m.judged = m.measured && library.VowelJudgement &&
                   library.VowelJudgement(&vowels[i], &m.distance, &m.fineDistance) == 1 &&
                   std::isfinite(m.distance) && std::isfinite(m.fineDistance) && m.fineDistance > 0;
        // The vowel's share of the word, each speaker's where the alignment puts it.
        double from = 0, to = 0;
        // Shares of the speech are compared, so a slow speaker is not taken for one with long
        // vowels. A learner's vowel of 150 ms in 600 is 0.25, the model's 200 ms in 1000 is 0.2,
        // and the ratio is 1.25. The conditions below keep the divisors above 0.
        const double modelMs = vowels[i].SegEndMs - vowels[i].SegStartMs;
        if (haveSpace && library.AlignedSegment && library.AlignedSegment(&vowels[i], &from, &to) == 1 &&
            to > from && modelMs > 0 && space.ModelSpeechMs > 0 && space.LearnerSpeechMs > 0)
            m.lengthRatio = ((to - from) / space.LearnerSpeechMs) / (modelMs / space.ModelSpeechMs);
    }
}

void TMarks::FillMark(const std::vector<VowelTag>& vowels, const LabelTable& labels, int& markVowel) {
    if (!entries_) return;
    const std::string arguments = FillMarkArguments(vowels, labels, markVowel, store_.LangArgument,
                                                    store_.options.BaseFileUtf8, palette_);
    if (!arguments.empty() && RunPopupScript) RunPopupScript("FillMark()", arguments);
    // Reset even when there was nothing to show; only the call without a library leaves it.
    markVowel = 0;
}

void TMarks::FillMarkCommon(const std::vector<VowelTag>& vowels, const LabelTable& labels, int& markVowel) {
    if (!entries_ || vowels.empty()) return;
    const int common = entries_->MarkCommon(vowels.data(), static_cast<int32_t>(vowels.size()));
    // Kept even when no popup script is set. The early return above leaves the previous value.
    CommonMark = common;
    if (RunPopupScript)
        RunPopupScript("FillMarkCommon()",
                       FillMarkCommonArguments(vowels, labels, common, store_.LangArgument, palette_));
    markVowel = 0;
}

std::string ShowStatPhonArguments(const std::string& user, const TPhStat& stat) {
    // Characters become HTML references first and the quoting comes last, so that it covers the
    // finished text.
    auto literal = [](const std::string& text) { return JsStringLiteral(TPhonVar::HtmlRefsFromUtf8(text)); };
    std::string text = literal(user) + "," + std::to_string(stat.TotalCount) + ",";
    // Two zeros stand in for the arrays: a TotalCount of 5 without results ends the text in ",5,0,
    // 0".
    if (stat.Results.empty()) return text + "0, 0";
    std::string names = "[", marks = "[";
    for (size_t i = 0; i < stat.Results.size(); ++i) {
        const char* comma = i ? "," : "";
        names += comma + literal(ResultName(stat.Results[i]));
        marks += comma + literal(ResultMark(stat.Results[i]));
    }
    return text + names + "]," + marks + "]";
}

void TMarks::ShowStatPhon() {
    if (RunPopupScript)
        RunPopupScript("ShowStatPhon()", ShowStatPhonArguments(store_.StatisticsUserName(), Stat));
}

// The pointer is to this object's own report, which the next valuation overwrites in place. Null
// means no library; a report before the first valuation has valued false.
const ValuationReport* TMarks::ShowForm(void* mainWindow) {
    if (!entries_) return nullptr;
    entries_->ShowForm(mainWindow, &store_);
    return &report_;
}

std::vector<ReportRow> ValuationReportRows(const ValuationReport& report) {
    std::vector<ReportRow> rows;
    if (!report.valued) return rows;
    // The two special marks are told apart from numbers: a dash for a segment not valued, a blank
    // for one without voice.
    auto markText = [](int mark) {
        if (mark == VALUATION_NOT_VALUED) return std::string("-");
        if (mark == VALUATION_NO_VOICE) return std::string(" ");
        return std::to_string(mark);
    };
    for (const ValuedSegment& segment : report.segments) {
        // The flag true marks a segment's heading row; the range rows that follow it carry false.
        rows.push_back({true,
                        {segment.label, Number(segment.startMs, 0) + " - " + Number(segment.endMs, 0) + " ms",
                         markText(segment.mark)}});
        for (int j = 0; j < segment.rowCount; ++j)
            rows.push_back({false,
                            {Number(segment.rangeFrom[j], 0) + " - " + Number(segment.rangeTo[j], 0),
                             Number(segment.model[j], 3), Number(segment.user[j], 3)}});
    }
    return rows;
}

}  // namespace qrv
