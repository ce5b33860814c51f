// The vowel chart of the current word and the advice for its vowels, from
// what the scoring library measured of the word's last valued attempts.
#include "platform/atomic_file.h"
#include "platform/bounded_file.h"
#include "platform/course_folders.h"
#include "platform/event_guard.h"
#include "platform/js_string.h"
#include "platform/paths.h"
#include "platform/write_queue.h"
#include "shell/console_log.h"
#include "shell/phon_var.h"
#include "workbench/kept_chart.h"
#include "workbench/marks.h"
#include "workbench/phon_view.h"
#include "workbench/vowel_chart.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace qrv {

namespace {

void Test(const std::string& text) {
    Console().Log("Test: " + text, clWhite);
}

// Text the page displays (labels, advice) takes this route through HTML references first;
// addresses and kind names are quoted with JsStringLiteral alone.
std::string PageLiteral(const std::string& utf8) {
    return JsStringLiteral(TPhonVar::HtmlRefsFromUtf8(utf8));
}

// The picture's size when the page does not give one.
constexpr int kChartWidth = 220, kChartHeight = 180;

// The words are handed to the page's ShowVowelAdvice as they stand, so a changed spelling here
// changes what its script receives.
const char* KindName(AdviceKind kind) {
    switch (kind) {
        case AdviceKind::Fine: return "fine";
        case AdviceKind::Move: return "move";
        case AdviceKind::Unmeasured: break;
    }
    return "unmeasured";
}

// The latest attempt that knew the model's vowels (one without a voice in
// it compared nothing), else the latest.
const TPhonView::ChartAttempt& LatestSpace(const std::vector<TPhonView::ChartAttempt>& attempts) {
    for (auto a = attempts.rbegin(); a != attempts.rend(); ++a)
        if (!a->course.empty()) return *a;
    // The list must not be empty, as back() of an empty vector is undefined. Callers get theirs
    // from CurrentChartAttempts, which gives null instead of an empty list.
    return attempts.back();
}

}  // namespace

// Name, sound file, time range and segments all take part, so a record that differs in one of them
// has its own list of attempts. The comma keeps ranges apart: 1 to 23 gives "1,23" and 12 to 3
// gives "12,3", where both would otherwise read "123".
std::string TPhonView::ChartKey() const {
    return CurrentRec.Name + '\n' + CurrentRec.FileName + '\n' + std::to_string(CurrentRec.StartMs) + ',' +
           std::to_string(CurrentRec.EndMs) + '\n' + CurrentRec.Segments;
}

const std::vector<TPhonView::ChartAttempt>* TPhonView::CurrentChartAttempts() const {
    if (CurrentIndex < 0) return nullptr;
    const auto found = ChartAttempts.find(ChartKey());
    // An empty list counts as none: LoadKeptChart leaves one behind when it found nothing to read.
    // The pointer goes into ChartAttempts itself, so it must not be used after that list is
    // changed.
    return found == ChartAttempts.end() || found->second.empty() ? nullptr : &found->second;
}

void TPhonView::KeepChartAttempt() {
    const ValuationReport& report = MarkBook.LastValuation();
    // A report without measures leaves the word's earlier attempts and the page's chart as they
    // are.
    if (CurrentIndex < 0 || !report.measured) return;
    ChartAttempt attempt;
    attempt.recording = RecordingNumber;
    attempt.timeMs = KeptTimeMs;
    for (const ValuedSegment& segment : report.segments) attempt.vowels.push_back(segment.measure);
    attempt.course = report.course;
    attempt.mismatch = report.mismatch;
    std::vector<ChartAttempt>& attempts = ChartAttempts[ChartKey()];
    // Only the newest entry is compared: valuing the same recording again, for instance after
    // shifting it, replaces that entry instead of adding a second dot for one recording.
    if (!attempts.empty() && attempts.back().recording == attempt.recording)
        attempts.back() = std::move(attempt);
    else
        attempts.push_back(std::move(attempt));
    // One attempt is added at a time, so dropping one is enough: a sixth entry pushes out the
    // oldest and five remain.
    if (attempts.size() > kChartAttempts) attempts.erase(attempts.begin());
    SaveKeptChart(attempts);
    ShowVowelChart(false, 0);
    ShowVowelAdvice(false);
}

// The measures of the attempts kept in the word's history go beside it, on
// the file writer.
void TPhonView::SaveKeptChart(const std::vector<ChartAttempt>& attempts) {
    // The path is built from the word and model of the attempt kept last. When that was another
    // word, or no attempt was kept, writing would put these measures beside the wrong history.
    if (KeptTimeMs == 0 || KeptWord != CurrentRec.Name || KeptModel.empty()) return;
    std::vector<KeptChartAttempt> kept;
    // Attempts with time 0 have no entry in the history, so they stay on the chart for this run
    // but are not written.
    for (const ChartAttempt& a : attempts)
        if (a.timeMs != 0) kept.push_back({a.timeMs, a.mismatch, a.vowels, a.course});
    const std::string path = KeptChartPath(Attempts().HistoryPath(KeptWord, KeptModel));
    // The text is formatted here and captured by value together with the path, so the job reads
    // nothing of the view or its lists while they change on the main loop.
    FileWriter().Post([path, text = FormatKeptChart(kept)] {
        if (std::error_code error = WriteFileAtomically(path, text))
            ReportErrorFromThread("vowel chart", "The vowel chart of the attempts cannot be kept in " + path +
                                                     ": " + error.message());
    });
}

// A word shown for the first time in this run: the chart of its kept
// attempts, from beside its history.
void TPhonView::LoadKeptChart() {
    // The test is for the key, not for attempts in it, so an empty list also prevents a second
    // reading.
    if (CurrentIndex < 0 || ChartAttempts.count(ChartKey())) return;
    const std::string model = ModelIdentityOf(CurrentRec);
    // Leaving before the key is made means that a sound that cannot be read now is tried again on
    // the next call.
    if (model.empty()) return;
    // Read once a run, also when there is nothing to read.
    std::vector<ChartAttempt>& attempts = ChartAttempts[ChartKey()];
    const std::string path = KeptChartPath(Attempts().HistoryPath(CurrentRec.Name, model));
    std::string text;
    if (!FileExists(path) || !ReadBoundedFile(path, FileKind::History, text)) return;
    std::vector<std::string> bad;
    // Undamaged entries are used even when others are bad. Their recording number stays 0, since
    // they come from the file and not from a recording of this run.
    for (KeptChartAttempt& kept : ParseKeptChart(text, bad)) {
        ChartAttempt attempt;
        attempt.timeMs = kept.timeMs;
        attempt.mismatch = kept.mismatch;
        attempt.vowels = std::move(kept.vowels);
        attempt.course = std::move(kept.course);
        attempts.push_back(std::move(attempt));
    }
    // The newest are at the end: of seven entries read, the first two go.
    if (attempts.size() > kChartAttempts)
        attempts.erase(attempts.begin(), attempts.end() - static_cast<long>(kChartAttempts));
    if (!bad.empty()) {
        std::string line = "Vowel chart: " + path + ": damaged entries left out:";
        for (size_t i = 0; i < bad.size(); ++i) line += (i ? "; " : " ") + bad[i];
        Console().Log(line, clRed);
    }
    Test("LoadKeptChart>>" + CurrentRec.Name + " " + std::to_string(attempts.size()));
}

// Gives an index from 0, or -1 for a word without vowels, while the vowel passed in counts from 1
// and 0 means no choice. With three vowels, 2 gives index 1 and 9 is held to index 2. For the
// pop-up the argument is ignored and PopupChartVowel decides.
int TPhonView::ChartVowelIndex(bool popup, int vowel) const {
    const int count = static_cast<int>(Vowels.size());
    if (count == 0) return -1;
    if (popup) return std::clamp(PopupChartVowel, 0, count - 1);
    if (vowel > 0) return std::min(vowel, count) - 1;
    // The remembered choice may lie beyond the vowels of the current word; it is then passed over,
    // not clamped.
    if (ChartVowel >= 0 && ChartVowel < count) return ChartVowel;
    // The first vowel the latest attempt measured.
    if (const auto* attempts = CurrentChartAttempts()) {
        const std::vector<VowelMeasure>& last = attempts->back().vowels;
        for (size_t i = 0; i < last.size() && static_cast<int>(i) < count; ++i)
            if (last[i].measured) return static_cast<int>(i);
    }
    return 0;
}

void TPhonView::ShowVowelChart(bool popup, int vowel) {
    // Has to come before the attempts are fetched, because a valuation's result can add to or
    // replace entries of the list pointed to below.
    FinishValuation();
    auto send = [&](const std::string& arguments) {
        if (popup) {
            if (MarkBook.RunPopupScript) MarkBook.RunPopupScript("ShowVowelChart()", arguments);
        } else {
            RunPageFunction("ShowVowelChart", arguments);
        }
    };
    const std::vector<ChartAttempt>* attempts = CurrentChartAttempts();
    const int index = ChartVowelIndex(popup, vowel);
    if (!attempts || index < 0) {
        // Nothing measured of this word (or a library that measures
        // nothing): the page hides its chart.
        Test("VowelChart>>none");
        // The same four arguments as at the end: empty address and label, vowel 0 of 0.
        send("\"\",\"\",0,0");
        return;
    }
    // Only an explicit choice on the content page is remembered. Calls with 0, such as the one
    // after a valuation, keep showing the vowel chosen before.
    if (!popup && vowel > 0) ChartVowel = index;
    const size_t v = static_cast<size_t>(index);
    VowelChartInput input;
    input.target = LabelText(LabelOf(Vowels[v], VowelLabels));
    const ChartAttempt& latest = attempts->back();
    const ChartAttempt& space = LatestSpace(*attempts);
    input.course = space.course;
    // The region and the dots as the mark judged them, when the library says.
    input.radius = TargetRadius(space.mismatch);
    // The latest attempt may hold fewer measures than the word has vowels; the radius from the
    // mismatch then stays.
    if (v < latest.vowels.size()) input.radius = JudgedRadius(latest.vowels[v], input.radius);
    // The target is the model's vowel as the latest attempt measured it, or
    // as an earlier one did, or the model speaker's own of that label.
    for (auto a = attempts->rbegin(); a != attempts->rend() && !input.haveTarget; ++a)
        if (v < a->vowels.size() && a->vowels[v].measured) {
            input.haveTarget = true;
            input.modelZ[0] = a->vowels[v].modelZ[0];
            input.modelZ[1] = a->vowels[v].modelZ[1];
        }
    // Compared with the label as LabelText gives it, not with the base's raw label. The first
    // matching point wins, as haveTarget stops the later ones.
    for (const CoursePoint& p : input.course)
        if (!input.haveTarget && p.label == input.target) {
            input.haveTarget = true;
            input.modelZ[0] = p.z[0];
            input.modelZ[1] = p.z[1];
        }
    // Each dot is numbered as the page lists the kept attempts.
    const AttemptHistory history = CurrentHistory();
    // Numbers count from 1 in the whole history, not in the chart's list: if eight attempts are
    // kept and the chart holds the last five, its dots are 4 to 8. An attempt with time 0 gets no
    // number.
    for (const ChartAttempt& a : *attempts) {
        VowelChartInput::Attempt dot;
        for (size_t k = 0; k < history.attempts.size(); ++k)
            if (a.timeMs != 0 && history.attempts[k].timeMs == a.timeMs) dot.number = static_cast<int>(k + 1);
        if (v < a.vowels.size() && a.vowels[v].measured) {
            dot.measured = true;
            ChartPoint(a.vowels[v], dot.z);
        }
        // An attempt that did not measure this vowel is passed on too, with measured left false.
        input.attempts.push_back(dot);
    }
    int width = popup ? PopupChartWidth : kChartWidth, height = popup ? PopupChartHeight : kChartHeight;
    if (!popup) SizeFromElement("VowelChart", width, height);
    const VowelChartLayout layout = LayoutVowelChart(input, width, height);
    // Content page and pop-up each have their own current name and stem, so publishing one chart
    // does not replace the other's picture.
    const std::string address = SaveForScript(
        DrawVowelChart(layout, ChartFont()), ChartGifName[popup ? 1 : 0], popup ? "qrv_chartp" : "qrv_chart");
    // Without a saved picture the page is not called and keeps what it shows.
    if (address.empty()) return;
    Test("VowelChart>>" + input.target + " " + std::to_string(layout.dots.size()) + " dots" +
         (latest.vowels.size() > v && latest.vowels[v].measured ? "" : ", the latest not measured"));
    send(JsStringLiteral(address) + "," + PageLiteral(input.target) + "," + std::to_string(index + 1) + "," +
         std::to_string(Vowels.size()));
}

// Builds four parallel arrays (labels, texts, kinds, vowel numbers) preceded by their common
// length. The content page gets the vowels of the latest attempt, the pop-up just the one its
// chart shows.
void TPhonView::ShowVowelAdvice(bool popup) {
    FinishValuation();
    const std::vector<ChartAttempt>* attempts = CurrentChartAttempts();
    std::string labels = "[", texts = "[", kinds = "[", numbers = "[";
    int count = 0;
    if (attempts) {
        const ChartAttempt& latest = attempts->back();
        const ChartAttempt& space = LatestSpace(*attempts);
        const double radius = TargetRadius(space.mismatch);
        // For a word without vowels the index -1 becomes 0, and the loop's test against
        // Vowels.size() ends it at once.
        const size_t only = popup ? static_cast<size_t>(std::max(0, ChartVowelIndex(true, 0))) : 0;
        for (size_t i = popup ? only : 0; i < latest.vowels.size() && i < Vowels.size(); ++i) {
            const std::string label = LabelOf(Vowels[i], VowelLabels);
            // A label of one space gets no advice but still counts in the numbering: labels "a", "
            // ", "o" give the numbers 1 and 3 with a count of 2.
            if (label != " ") {
                const std::string shown = LabelText(label == "Default" ? std::string() : label);
                const VowelAdvice advice = AdviseVowel(shown, latest.vowels[i], space.course, radius);
                const char* comma = count ? "," : "";
                labels += comma + PageLiteral(shown);
                texts += comma + PageLiteral(advice.text);
                kinds += comma + JsStringLiteral(KindName(advice.kind));
                numbers += comma + std::to_string(i + 1);
                const VowelMeasure& m = latest.vowels[i];
                char figures[160];
                std::snprintf(figures, sizeof figures,
                              " (model %.2f %.2f, learner %.2f %.2f, radius %.2f, length %.2f)", m.modelZ[0],
                              m.modelZ[1], m.learnerZ[0], m.learnerZ[1], JudgedRadius(m, radius),
                              m.lengthRatio);
                Test("VowelAdvice>>" + shown + ": " + advice.text + (m.measured ? figures : ""));
                ++count;
            }
            // Outside the label test, so that the pop-up stops after its one vowel even when that
            // was skipped, instead of going on to the next.
            if (popup) break;
        }
    }
    if (!attempts) Test("VowelAdvice>>none");
    // Without attempts this gives "0,[],[],[],[]", which is still sent, so the page learns that
    // there is no advice.
    const std::string arguments =
        std::to_string(count) + "," + labels + "]," + texts + "]," + kinds + "]," + numbers + "]";
    if (popup) {
        if (MarkBook.RunPopupScript) MarkBook.RunPopupScript("ShowVowelAdvice()", arguments);
    } else {
        RunPageFunction("ShowVowelAdvice", arguments);
    }
}

}  // namespace qrv
