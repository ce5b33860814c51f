// The choice listening exercise: test pages where the user hears an item's
// model sound or reads a task and answers by choosing an option, ticking
// boxes, filling a table or typing lines. Five kinds of answer (0 to 4);
// every item's outcome is recorded in the statistics file with the kind of
// the last answer, and replayed by that kind when the page opens again.
#pragma once

#include "course/exercise_handler.h"
#include "exercises/exercise_stat.h"
#include "platform/ini_file.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qrv {

class PagePane;
class TPhonVar;

class TPhonAudi_1 : public TExercise, public ExerciseHandler {
public:
    TPhonAudi_1(TPhonVar& store, PagePane& browser, PagePane* popup, ExerciseSounds sounds);

    bool HandleCommand(const std::string& address) override;
    void Tick() override;

    static constexpr uint8_t kHighestKind = 4;
    static constexpr const char* kLockCheckBox = "LockCheckBox();";

    std::unique_ptr<IniFile> ExerciseFile;
    std::map<std::string, int> TryCounts;
    std::string CurrentItem;
    std::string LastArgument;
    int LastResult = 0;
    int Count = 0;
    int MaxTries = 0;
    int DelayPlay = 5;
    int PlayCountdown = 0;
    std::string UserName;
    int Total = 0, RightItems = 0, WrongItems = 0;
    TAEx1Stat Stat;
    std::string ResultScript;
    std::string StatKey;
    int GivenRightCount = -1;
    bool ResetOnStart = false;

private:
    using Pieces = std::vector<std::string>;
    void InitFile(const std::string& argument, const Pieces& pieces);
    void InitPage(const std::string& first, const Pieces& pieces);
    void ReadStartAttributes(const Pieces& pieces, const char* countMessage);
    void Restart();
    // The key the record is kept under (taking over one of an earlier version).
    std::string RecordKey();
    void ChooseKind0(const std::string& argument);
    void ChooseKind12(const std::string& argument, uint8_t kind);
    void TypedLines(const std::string& argument);
    void Table(const std::string& argument);
    void CheckBoxes(const std::string& argument, const Pieces& pieces);
    void Reset(const std::string& argument);
    void Report();
    // The outcome into the record, which is saved.
    void Record(const std::string& item, int result);
    // The result script of a kind for an item; kind 1 with its two texts.
    void ShowResult(uint8_t kind, const std::string& item, int result, const std::string& chosen = {},
                    const std::string& right = {});
    // An item's key of the exercise file; a missing section is named on the console.
    bool HasItem(const std::string& item);
    std::string Item(const std::string& item, const std::string& key) const;
    void Summary();

    TPhonVar& store_;
    PagePane& browser_;
    PagePane* popup_;
    ExerciseSounds sounds_;
    std::string page_;      // the page of the last command, for console lines
    std::string filePage_;  // the page that loaded the exercise file, as records key it
};

}  // namespace qrv
