// The valuation of the user's segments, the mark strip under the user's
// picture and the mark pages: the view hands its state to its mark book.
#include "workbench/phon_view.h"

#include "shell/phon_var.h"

namespace qrv {

void TPhonView::ValueOffTheMainLoop(BackgroundJob::Post post) {
    FinishValuation();
    valuationJob_ = std::make_unique<BackgroundJob>(std::move(post));
}

void TPhonView::FinishValuation() {
    valuationJob_->Finish();
}

void TPhonView::Valuation() {
    FinishValuation();
    ValuationSound sound{&ModelWave, &UserWave, Store.SoundType, UserOffset, Scale};
    auto input = std::make_shared<ValuationInput>();
    if (!MarkBook.PrepareValuation(NeedValuation, sound, Vowels, VowelLabels, *input)) return;
    auto output = std::make_shared<ValuationOutput>();
    const ValuationEntries* entries = MarkBook.Entries();
    const ValuedAs as{RecordingNumber, UserOffset, Scale, ChartKey()};
    valuationJob_->Start([entries, input, output] { *output = ComputeValuation(*entries, *input); },
                         [this, input, output, as] { TakeValuation(*input, *output, as); });
}

void TPhonView::TakeValuation(const ValuationInput& input, ValuationOutput& output, const ValuedAs& as) {
    // A result of a recording, model or alignment no longer shown is dropped:
    // the one shown is valued when its marks are asked for.
    if (as.recording != RecordingNumber || as.userOffset != UserOffset || as.scale != Scale ||
        as.model != ChartKey() || !NeedValuation)
        return;
    MarkBook.TakeValuation(input, output, NeedValuation, RebuildVowels, Vowels);
    if (NeedValuation || !MarkBook.LastValuation().valued) return;
    KeepAttempt();
    KeepChartAttempt();
    // Off the main loop, the recording's strip was left for the marks.
    if (valuationJob_->OffTheMainLoop() && HasUserSound && !MarkImg.empty()) {
        ImageScope images(*this);
        DrawMarkStrip(true);
    }
}

void TPhonView::DrawMarkStrip(bool withMarks) {
    if (Store.SoundType == 1 || Store.SoundType == 3) return;
    int width = 0, height = 0;
    if (!ImageSize("otsenka", width, height)) return;
    MarkImg = "otsenka";
    if (width <= 0) return;
    TBitmap strip(width, height, RgbOfColor(Store.options.BgColor));
    if (withMarks && !Vowels.empty() && !IsRecording() && !NeedValuation && Store.options.UseMark) {
        for (const StripPaint& paint : MarkStripPaints(Vowels, VowelLabels, MarkBook.Palette(), width)) {
            if (paint.x1 <= paint.x0) continue;
            strip.FillRect(paint.x0, 1, paint.x1 - paint.x0, height - 2, paint.fill);
            // The box's right column is its end, as on the pictures above.
            strip.SetPen(paint.bottom, PenStyle::Solid);
            strip.Line(paint.x0, height - 1, paint.x1 - 1, height - 1);
            strip.SetPen(paint.top, PenStyle::Solid);
            strip.Line(paint.x0, 0, paint.x1 - 1, 0);
        }
    }
    MarkPicture = std::move(strip);
    PublishFresh(MarkPicture, MarkImg, MarkGifName, "qrv_mark.GIF", withMarks ? Blank::No : Blank::Yes);
}

void TPhonView::FillMark() {
    FinishValuation();
    // The mark window's chart is of the vowel it shows (MarkVowel is reset).
    PopupChartVowel = MarkVowel;
    MarkBook.FillMark(Vowels, VowelLabels, MarkVowel);
}

void TPhonView::FillMarkCommon() {
    FinishValuation();
    MarkBook.FillMarkCommon(Vowels, VowelLabels, MarkVowel);
    CommonMark = MarkBook.CommonMark;
}

void TPhonView::ShowStatPhon() {
    MarkBook.ShowStatPhon();
}

void TPhonView::LoadStat(const std::string&) {
    MarkBook.Stat.Load();
}

void TPhonView::SetTotalCount(int count) {
    MarkBook.Stat.TotalCount = count;
}

void TPhonView::SetPopupScripts(PopupScripts run) {
    MarkBook.RunPopupScript = std::move(run);
}

const ValuationReport* TPhonView::ShowMarkWindow(void* mainWindow) {
    FinishValuation();
    return MarkBook.ShowForm(mainWindow);
}

}  // namespace qrv
