// The text-entry exercise: pages with input fields in blocks, checked on
// the page's request, coloured through the page's scripts, remembered in
// the statistics file and replayed when the page opens again.
#pragma once

#include "course/exercise_handler.h"
#include "exercises/exercise_stat.h"
#include "platform/page_pane.h"

#include <map>
#include <memory>
#include <string>

namespace qrv {

class TPhonVar;

// One page element as an answer field.
class TInputField {
public:
    TInputField(PagePane& pane, std::string id, ElementInfo info)
        : pane_(pane), id_(std::move(id)), info_(std::move(info)) {}
    virtual ~TInputField() = default;
    virtual std::string GetValue() const = 0;
    virtual void SetValue(const std::string& text) = 0;
    const ElementInfo& Info() const { return info_; }

protected:
    PagePane& pane_;
    std::string id_;
    ElementInfo info_;
};

class TInputFieldText : public TInputField {
public:
    using TInputField::TInputField;
    std::string GetValue() const override { return info_.value; }
    void SetValue(const std::string& text) override { pane_.SetElementValue(id_, text); }
};

class TInputFieldTextArea : public TInputField {
public:
    using TInputField::TInputField;
    // Line breaks as the right answers write them (CR LF); pages give LF.
    std::string GetValue() const override;
    void SetValue(const std::string& text) override { pane_.SetElementValue(id_, text); }
};

class TInputFieldElement : public TInputField {
public:
    using TInputField::TInputField;
    std::string GetValue() const override;
    void SetValue(const std::string& text) override { pane_.SetElementValue(id_, text); }
};

class TPhonEx1 : public TExercise, public ExerciseHandler {
public:
    // popup: the pop-up window's pane, where the statistics page runs.
    TPhonEx1(TPhonVar& store, PagePane& browser, PagePane* popup);

    bool HandleCommand(const std::string& address) override;

    int MaxTries = 3;
    int Count = 0;
    std::string PagePath;
    bool ResetOnStart = false;
    bool NoRepeat = false;
    TEx1Stat Stat;
    std::string UserName;
    int Total = 0, RightBlocks = 0, WrongBlocks = 0;

private:
    struct Field {
        std::unique_ptr<TInputField> input;
        std::string answer, right, def;  // normalised
    };
    using Attributes = std::vector<std::string>;

    void Start(const std::string& first, const Attributes& attributes);
    void Check(const std::string& block, const Attributes& attributes);
    void Reset(const std::string& argument);
    void Replay();
    void Insert(const std::string& argument);
    void Report();
    // The fields of these ids, read in one round trip (empty: not found).
    std::vector<std::unique_ptr<Field>> FindFields(const std::vector<std::string>& ids);
    // tries: the checks already made of the field's block.
    void ShowFieldState(const std::string& id, const std::string& state, int tries, Field* known = nullptr);
    void ShowBlockResult(const std::string& block, const std::string& result);
    void RunScript(PagePane& pane, const std::string& script, const std::string& arguments);
    int TriesOf(const std::string& id) const;
    std::string CurrentUserName() const;

    TPhonVar& store_;
    PagePane& browser_;
    PagePane* popup_;
    std::map<std::string, int> tryCounts_;  // by lower-case id
};

// The page file of an address, as the exercises take it.
std::string ExercisePageFile(const std::string& address);
// A truth attribute: a number other than 0, or "True" in any letter case.
bool TruthValue(const std::string& text);

}  // namespace qrv
