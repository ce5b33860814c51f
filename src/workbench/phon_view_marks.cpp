// The valuation of the user's segments, the mark strip under the user's
// picture and the mark pages: the view hands its state to its mark book.
#include "workbench/phon_view.h"

#include "shell/phon_var.h"

namespace qrv {

void TPhonView::Valuation() {
    ValuationSound sound{&ModelWave, &UserWave, Store.SoundType, UserOffset, Scale};
    const bool wanted = NeedValuation;
    MarkBook.Valuation(NeedValuation, RebuildVowels, sound, Vowels, VowelLabels);
    if (wanted && !NeedValuation && MarkBook.LastValuation().valued) {
        KeepAttempt();
        KeepChartAttempt();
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
    // The mark window's chart is of the vowel it shows (MarkVowel is reset).
    PopupChartVowel = MarkVowel;
    MarkBook.FillMark(Vowels, VowelLabels, MarkVowel);
}

void TPhonView::FillMarkCommon() {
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
    return MarkBook.ShowForm(mainWindow);
}

}  // namespace qrv
