// The word-card drill: the program plays one word of a list after another,
// the user types what he heard, the program marks the answer, replays the
// word after a wrong one and counts answers; the counters go to a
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

class TPhonDict : public ExerciseHandler {
public:
    // popup: the pop-up window's pane, where the statistics page runs.
    TPhonDict(TPhonVar& store, PagePane& browser, PagePane* popup, ExerciseSounds sounds);

    bool HandleCommand(const std::string& address) override;
    void Tick() override;

    TListSndItem Words;
    std::unique_ptr<IniFile> ExerciseFile;
    std::string UserName;
    int WordCount = 0;
    int Answers = 0, RightAnswers = 0, WrongAnswers = 0, Passes = 0;
    std::string LastAnswer;
    std::string CurrentWord;
    int Attempts = 0;
    int NextWordCountdown = 0, ReplayCountdown = 0;
    int DurPlayNext = 5;
    bool RandomOrder = true;

private:
    // The exercise file at path (".ini"); true when its list has a word to play.
    bool Load(const std::string& path);
    void Start();
    void NextWord();
    void Replay();
    void Check(bool next);
    void ShowMark(int mark);
    void ShowCounters();
    void Pass();
    void Prompt();
    void Append(const std::string& text);
    void Report();
    // Drops the words the sound base lacks, with a console line for each.
    void DropMissingWords(const std::string& listPath);
    std::string Common(const char* key) const;

    TPhonVar& store_;
    PagePane& browser_;
    PagePane* popup_;
    ExerciseSounds sounds_;
};

}  // namespace qrv
