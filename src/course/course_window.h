// The course window's logic without the toolkit: the three panes, the
// structure, the sound base, automatic play, the examination timer and the
// command set that pages drive. TForm1 puts it on the screen.
#pragma once

#include "course/course_structure.h"
#include "course/exercise_handler.h"
#include "course/phonetic_view.h"
#include "course/save_state.h"

#include <pugixml.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qrv {

class PagePane;
class TPhonVar;
struct TSoundRec;

// What the commands need from the window on the screen.
class WindowServices {
public:
    virtual ~WindowServices() = default;
    virtual void Minimize() {}
    virtual void ToggleMaximized() {}
    virtual void CloseWindow() {}
    virtual void ShowPopup(const std::string& /*file*/, const std::string& /*caption*/, int /*left*/,
                           int /*top*/, int /*width*/, int /*height*/) {}
    virtual void HidePopup() {}
    virtual bool PopupShowing() const { return false; }
    virtual void StartExamTimer() {}
    virtual void StopExamTimer() {}
    virtual bool ExamTimerRunning() const { return false; }
    virtual void StartVolumeControl() {}
};

struct PopupSpec {
    std::string file, caption;
    int left = 0, top = 0, width = 0, height = 0;
};
// "file,left,top,width,height,caption"; "##TEMP##" files are in the user's folder.
PopupSpec ParsePopupSpec(const TPhonVar& store, const std::string& folder, const std::string& spec);
// Seconds as the long time format writes them: "H:MM:SS".
std::string LongTime(int seconds);

// "#_addExss=": the tasks of an exercise file, its "main" elements.
int CountTasks(const pugi::xml_document& document);

class TCourseWindow {
public:
    TCourseWindow(TPhonVar& store, WindowServices& services, PhoneticView& view);

    void SetPane(int number, PagePane* pane);
    // The pop-up window's pane: the view runs the mark pages' scripts there.
    void SetPopupPane(PagePane* pane);
    void RunPopupScript(const std::string& script, const std::string& arguments);
    PagePane* Pane(int number) const;
    void AddExercise(ExerciseHandler* exercise, bool timed);
    // The right answers of the text-entry blocks (the statistics give them).
    std::function<int()> CountRightResults = [] { return 0; };

    CourseStructure Structure;
    bool LoadStructure();
    void OpenSoundBase(const std::string& language);

    // Navigation of pane 1, 2 or 3 that may carry a command; true: handled.
    bool Navigate(int pane, const std::string& address);
    bool DispatchContent(const std::string& address);
    bool ExecuteCommand(int pane, const std::string& address);
    // Slow replay, the kept attempts, the progress picture and the vowel
    // chart, from any pane (course_window_history.cpp); true: handled.
    bool HistoryCommand(const std::string& address);
    void RunPageScript(int pane, const std::string& script, const std::string& arguments = "");

    void ShowTextPage(int index);
    void ShowMenuPage(int index);
    void ShowTopPage(int index);
    void ShowModelSound(const std::string& name, int number);
    void StartAutoPlay();
    void StopAutoPlay();
    void StopSound();
    void ShowRemaining();
    // timeUp: the examination timer ran out (the results page is told).
    void EndExamination(bool timeUp = false);
    void Tick();      // every 100 ms
    void ExamTick();  // every second
    void OnResize();
    // "#LoadMark" and "#LoadMarkCommon" of the pop-up's mark pages.
    void LoadMarks(bool common);
    // Play, replay and look-up for the drills; playing also sets the
    // automatic-play countdown from the sound's length.
    ExerciseSounds SoundsForExercises();

    int ShownText = -1, ShownMenu = -1, ShownTop = -1;
    bool AutoPlay = false;
    int AutoCountdown = 0;
    int Remaining = 0;
    int TimerKey = -1;
    bool ExamTimeUp = false;
    int CurrentTextIndex = 0;
    std::string FindWordText;
    TSaveState SavedTimers;

private:
    bool ExecuteFirstCommands(const std::string& address);
    // caption: the window's, in place of the spec's (the program's own pop-ups).
    void ShowPopupCommand(const std::string& folder, const std::string& spec,
                          const std::string& caption = "");
    void LoadResults();
    void HandInAnswers();
    void SetCurrentExercise(const std::string& address, const std::string& argument);
    void AddTasks(const std::string& argument);
    void SelectTimer(const std::string& argument);
    void ForgetShown(int pane);

    TPhonVar& store_;
    WindowServices& services_;
    PhoneticView& view_;
    PagePane* panes_[4] = {nullptr, nullptr, nullptr, nullptr};
    PagePane* popup_ = nullptr;
    std::vector<ExerciseHandler*> exercises_;
    std::vector<ExerciseHandler*> timed_;
};

}  // namespace qrv
