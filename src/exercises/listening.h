// The listening drill: series of distinct model sounds picked at random
// from a list; the page's entries show their translations, the program
// plays them in random order and the user clicks the entry he heard. Counts
// answers and the series answered without a fault; the counters go to a
// statistics page in the pop-up window. Nothing is written to the
// statistics file.
#pragma once

#include "course/exercise_handler.h"
#include "exercises/sound_list.h"
#include "platform/ini_file.h"

#include <memory>
#include <string>

namespace qrv {

class PagePane;
class TPhonVar;

class TPhonAudi : public ExerciseHandler {
public:
    TPhonAudi(TPhonVar& store, PagePane& browser, PagePane* popup, ExerciseSounds sounds);

    bool HandleCommand(const std::string& address) override;
    void Tick() override;

    static constexpr const char* kNoSound = " **********NOT SND**********";

    TListSndItem AllItems;
    TListSndItem Series;  // entry i fills the page entry i + 1
    std::unique_ptr<IniFile> ExerciseFile;
    std::string UserName;
    int Answers = 0, RightAnswers = 0, WrongAnswers = 0, Passes = 0;
    int DurPlayNext = 5;
    int NextPlayCountdown = 0;
    int SeriesSize = 0;
    int CurrentIndex = -1;
    int AnswersLeft = 0;
    int SeriesRight = 0;
    int PerfectSeries = 0;

private:
    bool Load(const std::string& path);
    void Start();
    void NewSeries();
    void FillSeries();
    void FillEntries();
    void PlayNext();
    void Check(const std::string& id);
    void AfterAnswer(int mark);
    void Pass();
    void Prompt(bool translation);
    void Replay();
    void Report();
    void ShowCounters();
    void ShowSeriesCounters();
    std::string Read(const char* section, const std::string& key) const;

    TPhonVar& store_;
    PagePane& browser_;
    PagePane* popup_;
    ExerciseSounds sounds_;
};

}  // namespace qrv
