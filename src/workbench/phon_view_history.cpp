// Slow replay, the kept attempts of a word and the progress picture.
#include "codec/sf6_file.h"
#include "platform/atomic_file.h"
#include "platform/course_folders.h"
#include "platform/js_string.h"
#include "platform/page_pane.h"
#include "platform/paths.h"
#include "platform/write_queue.h"
#include "shell/console_log.h"
#include "shell/phon_var.h"
#include "workbench/marks.h"
#include "workbench/mci_system.h"
#include "workbench/phon_view.h"
#include "workbench/progress_plot.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>

namespace qrv {

namespace {

void Test(const std::string& text) {
    Console().Log("Test: " + text, clWhite);
}

// The three speeds have exact binary forms, so comparing doubles with == holds for them. SpeedText
// leans on this check: it turns every number other than 0.5 and 0.75 into "1".
bool AllowedSpeed(double speed) {
    return speed == 0.5 || speed == 0.75 || speed == 1.0;
}

std::string SpeedText(double speed) {
    return speed == 0.5 ? "0.5" : speed == 0.75 ? "0.75" : "1";
}

// Text for a page script: every character outside 32 ... 160 as a numeric
// character reference (the pages decode them), as a string literal.
std::string PageLiteral(const std::string& utf8) {
    return JsStringLiteral(TPhonVar::HtmlRefsFromUtf8(utf8));
}

// Each segment owns its StartX but not its EndX, so a shared edge belongs to the segment on the
// right: with segments 10 to 20 and 20 to 35, x 20 gives index 1. An x in a gap, or an empty list,
// gives -1.
int SegmentUnder(const AVowels& vowels, int x) {
    for (size_t i = 0; i < vowels.size(); ++i)
        if (vowels[i].StartX <= x && x < vowels[i].EndX) return static_cast<int>(i);
    return -1;
}

}  // namespace

// A negative x replays the whole sound, and x from 0 up replays the segment under that picture
// column.
bool TPhonView::ReplaySlow(bool user, double speed, int x) {
    if (!AllowedSpeed(speed)) {
        Test("ReplaySlow>>unsupported speed " + std::to_string(speed));
        return false;
    }
    if (IsRecording()) return false;
    if (CurrentIndex < 0 || (user && !HasUserSound)) return false;
    // The device is closed after the refusals above, so a refused request leaves it as it was.
    CloseDevice(user ? "ReplaySlowUser" : "ReplaySlowModel");
    SetProgress(false);
    Test(std::string(user ? "ReplaySlowUser" : "ReplaySlowModel") + ">>" + SpeedText(speed));
    if (x >= 0) {
        const int found = SegmentUnder(Vowels, x);
        if (user) {
            // An x that hits no segment falls back to segment 0 instead of being refused. The
            // user's choice goes to MarkVowel and the model's to PartVowel, so replaying one does
            // not move the other.
            MarkVowel = found < 0 ? 0 : found;
            return PlayUserPart(UserFile, speed);
        }
        PartVowel = found < 0 ? 0 : found;
        return PlayModelPart(ModelFile, speed);
    }
    // The user's range starts at UserOffset and lasts as long as the model does once divided by
    // Scale: a model of 900 ms at Scale 1.5 gives a range of 600.
    if (user)
        return PlayWaveFilePos(UserFile, UserOffset, UserOffset + std::nearbyint(ModelLengthMs / Scale),
                               speed);
    return PlayWaveFilePos(ModelFile, 0, 0, speed);
}

// The page's speed element is written only when the speed differs from ReplaySpeed. Without a
// document the method leaves before storing the speed, so the change is still noticed at the next
// call with a page. The time is rounded to whole milliseconds and never sent as negative.
void TPhonView::ShowReplaySpeed(double speed, double playMs) {
    if (!Browser || !Browser->HasDocument()) return;
    if (speed != ReplaySpeed) Browser->SetElementValue("ReplaySpeed", SpeedText(speed));
    ReplaySpeed = speed;
    RunPageFunction("ShowPlaying", JsStringLiteral(SpeedText(speed)) + "," +
                                       std::to_string(std::max(0L, std::lround(playMs))));
}

// The "x" is only a dummy file name: FolderOfPath strips it and leaves the History folder.
TAttemptStore TPhonView::Attempts() const {
    return TAttemptStore(FolderOfPath(Store.UserPath("History/x", false)),
                         [](const std::string& line) { Console().Log(line, clRed); });
}

// The identity is built from the sound's bytes together with the record's limits and segments, so
// it takes in a changed cut as well as a changed sound file. An empty result means that the sound
// could not be read, and callers must test for it before using a store.
std::string TPhonView::ModelIdentityOf(const TSoundRec& record) const {
    // The sound as the base names it, or its other kind, as it is staged.
    std::string source = Folders.wave + TPhonVar::SlashesToBackslashes(record.FileName);
    if (!FileExists(source)) {
        // Dropping three characters keeps the dot: "a.wav" becomes "a." and then "a.sf6". Kinds
        // are tried in both letter cases because file names may be case-sensitive. If none exists,
        // source keeps its first value and the read below fails.
        const std::string stem = source.size() > 4 ? source.substr(0, source.size() - 3) : source;
        for (const char* kind : {"sf6", "wav", "SF6", "WAV"})
            if (FileExists(stem + kind)) {
                source = stem + kind;
                break;
            }
    }
    std::string bytes;
    if (!ReadBoundedFile(source, FileKind::Sound, bytes)) return "";
    return ModelIdentity(
        bytes, std::to_string(record.StartMs) + "," + std::to_string(record.EndMs) + "," + record.Segments);
}

// No current word and an unreadable model both come back as an empty history, so callers need only
// look at the number of attempts.
AttemptHistory TPhonView::CurrentHistory() const {
    if (CurrentIndex < 0) return {};
    const std::string model = ModelIdentityOf(CurrentRec);
    if (model.empty()) return {};
    return Attempts().Load(CurrentRec.Name, model);
}

void TPhonView::KeepAttempt() {
    // Cleared first, so that each early return below leaves 0, meaning that this call kept
    // nothing.
    KeptTimeMs = 0;
    if (CurrentIndex < 0 || !HasUserSound || !FileExists(UserFile)) return;
    const std::string model = ModelIdentityOf(CurrentRec);
    if (model.empty()) {
        Console().Log("Error: KeepAttempt>>the model of " + CurrentRec.Name + " cannot be read", clRed);
        return;
    }
    const ValuationReport& report = MarkBook.LastValuation();
    Attempt attempt;
    // GLib gives microseconds, while attempts carry milliseconds.
    attempt.timeMs = g_get_real_time() / 1000;
    // A negative common mark stands for no mark: the list sends it on as it is and the progress
    // picture gives it no point. The vowel marks below may go down to -2 and are treated alike.
    attempt.common = std::clamp(report.common, -1, 99);
    for (const VowelTag& tag : Vowels) {
        attempt.vowels.push_back({LabelText(LabelOf(tag, VowelLabels)), std::clamp(tag.Mark, -2, 99)});
        if (Store.SoundType == 0) break;  // a word of one mark
    }
    // True only if the same recording is valued again for the same word and model. The three Kept
    // values change only after a successful Keep, so a failed attempt does not make the next one a
    // repeat.
    const bool again = KeptRecording == RecordingNumber && KeptWord == CurrentRec.Name && KeptModel == model;
    std::string error;
    TAttemptStore store = Attempts();
    // Listed once it is in the folder: nothing a killed program loses is
    // ever shown as kept.
    auto written = [this, alive = alive_] {
        // The callback may run after the view is gone. It holds its own copy of alive_ and must
        // test it before touching any member.
        if (*alive) ShowHistory();
    };
    if (!store.Keep(CurrentRec.Name, model, attempt, UserFile, error, again, written)) {
        Console().Log("Error: KeepAttempt>>" + error, clRed);
        return;
    }
    KeptRecording = RecordingNumber;
    KeptTimeMs = attempt.timeMs;
    KeptWord = CurrentRec.Name;
    KeptModel = model;
    Test("KeepAttempt>>" + CurrentRec.Name + " " +
         std::to_string(store.Load(CurrentRec.Name, model).attempts.size()));
}

void TPhonView::ShowHistory() {
    if (!Browser || !Browser->HasDocument() || CurrentIndex < 0) return;
    const std::string model = ModelIdentityOf(CurrentRec);
    const AttemptHistory history =
        model.empty() ? AttemptHistory{} : Attempts().LoadKept(CurrentRec.Name, model);
    // Three parallel arrays: one index means the same attempt in each. The brackets are closed
    // where the arguments are joined.
    std::string times = "[", commons = "[", marks = "[";
    for (size_t i = 0; i < history.attempts.size(); ++i) {
        const Attempt& attempt = history.attempts[i];
        const char* comma = i ? "," : "";
        times += comma + PageLiteral(AttemptTimeText(attempt.timeMs));
        commons += comma + std::to_string(attempt.common);
        std::string text;
        for (const VowelMark& vowel : attempt.vowels) {
            // Segments that carry no mark are skipped before the separator is added, so they leave
            // no stray comma. Marks a 8, " " 5 and o -1 read "a 8, o -".
            if (vowel.label.empty() || vowel.label == " " || vowel.label == "Default") continue;
            if (!text.empty()) text += ", ";
            text += vowel.label + " " + (vowel.mark >= 0 ? std::to_string(vowel.mark) : std::string("-"));
        }
        marks += comma + PageLiteral(text);
    }
    // With no attempts, or an unreadable model, the page still gets a count of 0 and three empty
    // arrays.
    const std::string arguments = PageLiteral(CurrentRec.Name) + "," +
                                  std::to_string(history.attempts.size()) + "," + times + "]," + commons +
                                  "]," + marks + "]";
    Test("ShowHistory>>" + CurrentRec.Name + " " + std::to_string(history.attempts.size()));
    RunPageFunction("ShowHistory", arguments);
}

bool TPhonView::PlayAttempt(int number, double speed) {
    if (!AllowedSpeed(speed)) {
        Test("PlayAttempt>>unsupported speed " + std::to_string(speed));
        return false;
    }
    // An attempt kept a moment ago may still be on its way to the folder.
    if (CurrentIndex >= 0 && Attempts().Queued(CurrentRec.Name, ModelIdentityOf(CurrentRec)))
        FileWriter().Drain();
    // Loaded after the queue is drained, so that an attempt just kept can be counted and its sound
    // file found.
    const AttemptHistory history = CurrentHistory();
    // Numbers start at 1. The test for less than 1 must come first, as a negative number cast to
    // size_t would become huge.
    if (number < 1 || static_cast<size_t>(number) > history.attempts.size()) {
        Test("PlayAttempt>>no attempt " + std::to_string(number));
        return false;
    }
    if (IsRecording()) return false;
    // Each attempt is decoded into the same qrv_att.wav, which may be the file playing now, so the
    // device is closed before it is overwritten. If decoding then fails, the device stays closed.
    CloseDevice("PlayAttempt");
    const Attempt& attempt = history.attempts[static_cast<size_t>(number - 1)];
    const std::string sound = Attempts().SoundPath(attempt);
    const std::string wav = Folders.temp + "qrv_att.wav";
    try {
        TSF6Params params{};
        DecodeToWavFile(params, sound, wav);
    } catch (const std::exception& error) {
        Console().Log("Error opening " + sound + ": " + error.what(), clRed);
        return false;
    }
    Test("PlayAttempt>>" + std::to_string(number) + " " + SpeedText(speed));
    return PlayWaveFilePos(wav, 0, 0, speed);
}

// An empty name means the current word; any other name is looked up in the sound base. The popup
// flag decides both the size and whether the popup's script or the page's function receives the
// picture.
void TPhonView::ShowProgress(bool popup, const std::string& name) {
    // A copy, so that looking up another word leaves CurrentRec alone.
    TSoundRec record = CurrentRec;
    if (!name.empty()) {
        if (LookupSound(name, 0, record) < 0) {
            Test("ShowProgress>>not in the sound base: " + name);
            return;
        }
    } else if (CurrentIndex < 0) {
        return;
    }
    const std::string model = ModelIdentityOf(record);
    // An unreadable model still yields a history with the word's name and no attempts, so an empty
    // chart is drawn and shown.
    const AttemptHistory history =
        model.empty() ? AttemptHistory{record.Name, "", {}} : Attempts().Load(record.Name, model);
    int width = 440, height = 200;
    if (!popup) SizeFromElement("ProgressPicture", width, height);
    const ProgressLayout layout = LayoutProgress(history, width, height);
    const std::string address =
        SaveForScript(DrawProgress(layout, history, ChartFont()), ProgressGifName, "qrv_progress");
    if (address.empty()) return;
    const std::string arguments = JsStringLiteral(address) + "," + PageLiteral(record.Name) + "," +
                                  PageLiteral(ProgressSummary(layout, history)) + "," +
                                  std::to_string(history.attempts.size());
    Test("ShowProgress>>" + record.Name + " " + std::to_string(history.attempts.size()));
    if (popup) {
        if (MarkBook.RunPopupScript) MarkBook.RunPopupScript("ShowProgress()", arguments);
    } else {
        RunPageFunction("ShowProgress", arguments);
    }
}

}  // namespace qrv
