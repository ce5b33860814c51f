// What the course window asks of the phonetic view. This base answers "no
// model" to everything: it stands in until the workbench view is attached.
#pragma once

#include "workbench/sound_base.h"

#include <functional>
#include <string>

namespace qrv {

struct ValuationReport;

class PagePane;

class PhoneticView {
public:
    virtual ~PhoneticView() = default;
    virtual void AttachBrowser(PagePane*) {}
    // True when the model was found and its playing started.
    virtual bool ShowModel(const std::string& /*name*/, int /*number*/) { return false; }
    // Plays a base sound without drawing; true when playing started.
    virtual bool PlaySound(const std::string& /*name*/, int /*number*/) { return false; }
    // The record's index in the sound base (-1: none), the record into record.
    virtual int LookupSound(const std::string& /*name*/, int /*number*/, TSoundRec& /*record*/) { return -1; }
    virtual int SoundLengthMs() const { return 0; }
    virtual void ClearUserSound() {}
    virtual void RePlayUser() {}
    virtual bool RePlayModel() { return false; }
    virtual void PlayModelPartAt(int /*x*/) {}
    virtual void Redraw() {}
    virtual void ShiftUserLeft() {}
    virtual void ShiftUserRight() {}
    virtual void WidthUserExpand() {}
    virtual void WidthUserCramp() {}
    virtual void ShowStatPhon() {}
    virtual void StartRecord() {}
    virtual void StartSimpleRecord() {}
    virtual bool ShowUserSound() { return false; }
    virtual void StopPlay() {}
    virtual void StopRecord() {}
    virtual bool IsRecording() const { return false; }
    virtual bool MarksReady() const { return false; }
    virtual void SetNeedValuation() {}
    virtual bool SelectMarkVowel(int /*x*/) { return false; }
    virtual void Valuation() {}
    // The mark pages of the pop-up window: valuate again when the user sound
    // or its alignment changed, then fill them.
    virtual bool IsValuationNeeded() const { return false; }
    virtual bool ShowPhonUser(bool /*play*/) { return false; }
    virtual void FillMark() {}
    virtual void FillMarkCommon() {}
    // They run through the pop-up window's page scripts.
    using PopupScripts = std::function<void(const std::string& script, const std::string& arguments)>;
    virtual void SetPopupScripts(PopupScripts /*run*/) {}
    // The library's own window; the valuation to show in the debug view,
    // nullptr when there is none to show.
    virtual const ValuationReport* ShowMarkWindow(void* /*mainWindow*/) { return nullptr; }
    // The statistics record of an exercise key, and its number of tasks.
    virtual void LoadStat(const std::string& /*key*/) {}
    virtual void SetTotalCount(int /*count*/) {}
    // Replays the model or the user's recording at speed (0.5, 0.75 or 1):
    // whole when x < 0, otherwise the segment under picture position x.
    virtual bool ReplaySlow(bool /*user*/, double /*speed*/, int /*x*/) { return false; }
    // The kept attempts of the current word into the page's history list.
    virtual void ShowHistory() {}
    // Plays kept attempt number (1: the oldest kept) at speed.
    virtual bool PlayAttempt(int /*number*/, double /*speed*/) { return false; }
    // The progress picture of a word (the current one when name is empty),
    // in the pop-up window or in the content page.
    virtual void ShowProgress(bool /*popup*/, const std::string& /*name*/) {}
    // The learner's calibration: "start" collects the recordings that follow
    // (one a word), "done" measures them into his voice's statistics.
    virtual void Calibration(const std::string& /*step*/) {}
    // The vowel chart of the current word's vowel number vowel (1: its
    // first; 0: the one shown last, in the pop-up the mark window's), and
    // the advice for its vowels (in the pop-up for the mark window's), from
    // the word's last valued attempts.
    virtual void ShowVowelChart(bool /*popup*/, int /*vowel*/) {}
    virtual void ShowVowelAdvice(bool /*popup*/) {}
    // The size of the mark window's chart, as its page gives it.
    virtual void SetPopupChartSize(int /*width*/, int /*height*/) {}

    bool ModelMarked = false;
};

}  // namespace qrv
