// The learner's calibration: the page shows its words one by one, the
// learner records each, and the recordings measure his voice.
#include "platform/page_pane.h"
#include "shell/console_log.h"
#include "workbench/phon_view.h"

namespace qrv {

namespace {

// Passes the steps of a calibration between the page and Voices. The start step opens the session
// and sends the page step 0. While it runs, TakeCalibrationRecording hands over the current
// recording with its model and sends the new count as the next step. The done step closes the
// session and reports the number of vowels. Without Voices nothing happens.
void Test(const std::string& text) {
    Console().Log("Test: " + text, clWhite);
}

}  // namespace

void TPhonView::Calibration(const std::string& step) {
    if (!Voices) return;
    if (step == "start") {
        Voices->StartCalibration();
        RunPageFunction("CalibrationStep", "0");
        return;
    }
    if (step == "done") {
        std::string message;
        const int vowels = Voices->FinishCalibration(message);
        Test(message);
        RunPageFunction("CalibrationDone", std::to_string(vowels));
    }
}

void TPhonView::TakeCalibrationRecording() {
    if (!Voices || !Voices->Calibrating() || SimpleRecord || CurrentIndex < 0) return;
    if (UserWave.Samples.empty() || ModelWave.Samples.empty()) return;
    CalibrationRecording recording;
    recording.word = CurrentRec.Name;
    recording.model = ModelWave.Samples;
    recording.modelRate = static_cast<int>(ModelWave.Fmt.SampleRate);
    recording.user = UserWave.Samples;
    recording.userRate = static_cast<int>(UserWave.Fmt.SampleRate);
    recording.segments = SegmentsFromText(CurrentRec.Segments, recording.labels);
    // CalibrationStep is not sent on this path, so the count the page was last given stays as it
    // is.
    if (recording.segments.empty()) {
        Test("Calibration>>" + CurrentRec.Name + " has no vowel marked; not kept");
        return;
    }
    Voices->AddCalibration(std::move(recording));
    // Read after the add, so the count takes in this word.
    RunPageFunction("CalibrationStep", std::to_string(Voices->CalibrationCount()));
}

}  // namespace qrv
