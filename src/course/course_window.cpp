/*
 * Turns the addresses that pages navigate to into actions on the panes, the sound view, the timers
 * and the window. Navigate sends the content pane's addresses through the sound request and the
 * exercises first, and what is left, like the other panes' addresses, to ExecuteCommand. Answers
 * go back to the pages as script calls through RunPageScript. Tick drives automatic play and the
 * timed exercises, while ExamTick counts down Remaining. The shown indexes, the countdowns and the
 * shared store carry state from one command to the next.
 */
#include "course/course_window.h"

#include "course/command_protocol.h"
#include "course/course_files.h"
#include "platform/code_page.h"
#include "platform/event_guard.h"
#include "platform/js_string.h"
#include "platform/message_box.h"
#include "platform/page_json.h"
#include "platform/page_pane.h"
#include "platform/paths.h"
#include "platform/translation.h"
#include "platform/xml_file.h"
#include "shell/console_log.h"
#include "shell/phon_var.h"
#include "shell/text_utils.h"
#include "workbench/sound_base.h"

#include <pugixml.hpp>

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace qrv {

namespace {
// Each ends in "()" because InsertScriptArgs puts the arguments inside the first such pair:
// "SetMicState()" with "0" runs as "SetMicState(0)".
constexpr const char* kStartAnimsl = "StartAnimsl()";
constexpr const char* kSetMicState = "SetMicState()";
constexpr const char* kLockPage = "LockPage()";
constexpr const char* kSetTimerText = "SetTimerText()";

int NumberOr(const std::string& text, int fallback) {
    std::optional<int32_t> value = IntegerFromText(Trim(text));
    // Text starting with "$" gives the fallback even where IntegerFromText accepts it.
    return value && Trim(text)[0] != '$' ? *value : fallback;
}

// A conversion that a command cannot do without ends the command.
int NumberOrThrow(const std::string& text) {
    std::optional<int32_t> value = IntegerFromText(Trim(text));
    if (!value) throw std::invalid_argument("'" + text + "' is not a valid integer value");
    return *value;
}
}  // namespace

// The sign is written apart from the parts, so -5 gives "-0:00:05" and not a minus in each part;
// 3725 gives "1:02:05".
std::string LongTime(int seconds) {
    bool negative = seconds < 0;
    int s = std::abs(seconds);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%s%d:%02d:%02d", negative ? "-" : "", s / 3600, s / 60 % 60,
                  s % 60);
    return buffer;
}

// A missing or unreadable number becomes 0. For "##TEMP##" files the eight characters of the mark
// are cut off, and UserPath places the rest; folder is then not used.
PopupSpec ParsePopupSpec(const TPhonVar& store, const std::string& folder, const std::string& spec) {
    const CharSet comma(",");
    PopupSpec popup;
    std::string first = ExtractWord(1, spec, comma);
    if (spec.rfind("##TEMP##", 0) != 0)
        popup.file = folder + TPhonVar::SlashesToBackslashes(first);
    else
        popup.file = store.UserPath(first.substr(std::min<size_t>(8, first.size())), false);
    popup.left = NumberOr(ExtractWord(2, spec, comma), 0);
    popup.top = NumberOr(ExtractWord(3, spec, comma), 0);
    popup.width = NumberOr(ExtractWord(4, spec, comma), 0);
    popup.height = NumberOr(ExtractWord(5, spec, comma), 0);
    // A page's escape() gives code-page bytes, not UTF-8.
    popup.caption = TextInUtf8(ExtractWord(6, spec, comma));
    return popup;
}

TCourseWindow::TCourseWindow(TPhonVar& store, WindowServices& services, PhoneticView& view)
    : store_(store), services_(services), view_(view) {}

// Panes are numbered from 1 and slot 0 stays unused; other numbers are ignored. The window keeps
// bare pointers, so a pane must be replaced or set to null here before it is destroyed.
void TCourseWindow::SetPane(int number, PagePane* pane) {
    if (number >= 1 && number <= 3) panes_[number] = pane;
}

PagePane* TCourseWindow::Pane(int number) const {
    return number >= 1 && number <= 3 ? panes_[number] : nullptr;
}

// Exercises are offered a command in the order they were added, and the first to take it ends the
// search. The pointers are not owned and must stay valid as long as the window uses them.
void TCourseWindow::AddExercise(ExerciseHandler* exercise, bool timed) {
    exercises_.push_back(exercise);
    if (timed) timed_.push_back(exercise);
}

bool TCourseWindow::LoadStructure() {
    if (Structure.Load(store_.ProgramPath(store_.options.StructFile))) return true;
    if (!Structure.Error().empty()) ShowMessage(Structure.Error());
    return false;
}

void TCourseWindow::OpenSoundBase(const std::string& language) {
    const std::string name = SoundBaseName(store_.options, language);
    if (name == store_.SoundBaseFile) return;
    // A new list is made instead of clearing the old one, so whoever still shares the old list
    // keeps its contents. The name is stored before loading, so a base that failed is not tried
    // again until another name has been opened.
    store_.SoundBase = std::make_shared<TSBFList>();
    store_.SoundBaseFile = name;
    const std::string path = store_.ProgramPath(name);
    try {
        store_.SoundBase->LoadFromFile(path);
    } catch (const EFileOpenError&) {
        ShowWarning(_("Not found sound base file!\r") + name);
    } catch (const std::exception& error) {
        // Not a sound base: reported, and the empty list stays.
        store_.SoundBase->Clear();
        ReportError("sound base " + path, error.what());
    }
}

void TCourseWindow::SetPopupPane(PagePane* pane) {
    popup_ = pane;
    // The callback looks up popup_ when it runs, so it follows a later change of pane. It holds
    // this window's address, so the view must not call it after the window is gone.
    view_.SetPopupScripts([this](const std::string& script, const std::string& arguments) {
        RunPopupScript(script, arguments);
    });
}

void TCourseWindow::RunPopupScript(const std::string& script, const std::string& arguments) {
    if (!popup_ || !popup_->HasDocument()) return;
    popup_->RunScript(InsertScriptArgs(script, arguments));
}

// With no pane or no document the call is dropped, not kept for later; a script meant for a new
// page has to be run once that page is there.
void TCourseWindow::RunPageScript(int pane, const std::string& script, const std::string& arguments) {
    PagePane* target = Pane(pane);
    if (!target || !target->HasDocument()) return;
    target->RunScript(InsertScriptArgs(script, arguments));
}

bool TCourseWindow::Navigate(int pane, const std::string& address) {
    if (pane == 1) return DispatchContent(address);
    return ExecuteCommand(pane, address);
}

// The order matters: a sound request is served before any exercise sees the address, and an
// exercise can take a command before the general set does.
bool TCourseWindow::DispatchContent(const std::string& address) {
    std::string name;
    int number = 0;
    if (ParseSoundRequest(address, name, number)) {
        // A new model sound closes the way to the vowel marks that "#_showMarkCommon" opened, and
        // the user's sound goes before the new model is shown.
        store_.CommonMarkShown = false;
        view_.ClearUserSound();
        ShowModelSound(name, number);
        return true;
    }
    for (ExerciseHandler* exercise : exercises_)
        if (exercise->HandleCommand(address)) return true;
    return ExecuteCommand(1, address);
}

void TCourseWindow::ShowModelSound(const std::string& name, int number) {
    if (PagePane* content = Pane(1); content && !store_.options.AnimSndId.empty())
        content->RestartImageInput(store_.options.AnimSndId);
    view_.AttachBrowser(Pane(1));
    view_.ShowModel(name, number);
    // The countdown is in ticks of 100 ms, with two to spare: a sound of 1550 ms gives 15 + 2 = 17
    // ticks.
    AutoCountdown = view_.SoundLengthMs() / 100 + 2;
}

// Does nothing when the index is already shown, so a caller that wants a reload first changes
// ShownText. Automatic play and sound are stopped before the page that started them is replaced.
// FindPageFile's found is not looked at: the pane is given the path either way.
void TCourseWindow::ShowTextPage(int index) {
    if (index == ShownText) return;
    StopAutoPlay();
    StopSound();
    ShownText = index;
    if (PagePane* pane = Pane(1))
        pane->LoadFile(FindPageFile(store_, Structure.StructurePath(index), PaneKind::Content).path);
}

// Unlike a change of the text page, a change of menu leaves sound and automatic play running.
void TCourseWindow::ShowMenuPage(int index) {
    if (index == ShownMenu) return;
    ShownMenu = index;
    if (PagePane* pane = Pane(2))
        pane->LoadFile(FindPageFile(store_, Structure.StructurePath(index), PaneKind::Structure).path);
}

void TCourseWindow::ShowTopPage(int index) {
    if (index == ShownTop) return;
    ShownTop = index;
    if (PagePane* pane = Pane(3))
        pane->LoadFile(FindPageFile(store_, Structure.StructurePath(index), PaneKind::Top).path);
}

// After a step through the pane's own history the index no longer tells which page is there. With
// -1 the next request for any real index loads its page.
void TCourseWindow::ForgetShown(int pane) {
    if (pane == 1) ShownText = -1;
    if (pane == 2) ShownMenu = -1;
    if (pane == 3) ShownTop = -1;
}

void TCourseWindow::StartAutoPlay() {
    AutoPlay = true;
    RunPageScript(1, store_.options.AutoClickScript);
}

void TCourseWindow::StopAutoPlay() {
    // Pages are told only when automatic play was on, so callers may stop it without asking first.
    if (!AutoPlay) return;
    RunPageScript(1, store_.options.StopAutoPlay);
    AutoPlay = false;
}

// The view tells the page when it ends a recording.
void TCourseWindow::StopSound() {
    if (view_.IsRecording()) {
        view_.StopRecord();
        return;
    }
    view_.StopPlay();
}

void TCourseWindow::ShowRemaining() {
    RunPageScript(3, kSetTimerText, "\"" + LongTime(Remaining) + "\"");
}

// The order is needed: HandInAnswers questions the page in the content pane, so it must run before
// results.xml replaces that page. ExamTimeUp is set ahead of that load as well, because
// LoadResults reads it when the results page asks with "#_loadResults".
void TCourseWindow::EndExamination(bool timeUp) {
    services_.StopExamTimer();
    ExamTimeUp = timeUp;
    HandInAnswers();
    // The time left means nothing once the examination is over.
    RunPageScript(3, kSetTimerText, "\"\"");
    if (PagePane* pane = Pane(1)) pane->LoadFile(store_.TextPath("results.xml"));
    RunPageScript(2, kLockPage);
}

void TCourseWindow::Tick() {
    if (AutoPlay) {
        if (AutoCountdown > 0) --AutoCountdown;
        // The countdown stays at 0 until a sound raises it through ShowModelSound or the
        // exercises' play; until then both scripts run again on each tick.
        if (AutoCountdown == 0) {
            RunPageScript(1, store_.options.AutoNextScript);
            RunPageScript(1, store_.options.AutoClickScript);
        }
    }
    for (ExerciseHandler* exercise : timed_) exercise->Tick();
}

// Answers typed and not checked count as what they are, not as wrong: the
// content page names the checks they need (HandInAnswers() gives the
// commands, as the page would navigate to them), and the exercises run
// them before the results page comes.
void TCourseWindow::HandInAnswers() {
    PagePane* content = Pane(1);
    if (!content || !content->HasDocument()) return;
    // A page without the function, or one whose function returns no array, yields "[]", so nothing
    // is handed in. Elements are made strings first because the result is read as a list of texts.
    std::optional<std::string> json = content->Evaluate(
        "(function(){if(typeof HandInAnswers!=='function')return '[]';var c=HandInAnswers();"
        "return JSON.stringify(Array.isArray(c)?c.map(String):[]);})()");
    std::optional<std::vector<std::string>> commands = json ? JsonTextList(*json) : std::nullopt;
    if (!commands) return;
    for (const std::string& command : *commands) {
        Console().Log("Test: HandInAnswers>>" + command, clWhite);
        // The first exercise to accept a command ends its search. A command that none accepts is
        // dropped and does not reach ExecuteCommand.
        for (ExerciseHandler* exercise : exercises_)
            if (exercise->HandleCommand(command)) break;
    }
}

// Only the step from 1 to 0 ends the examination by time. A Remaining that is already 0 or less
// goes on counting down.
void TCourseWindow::ExamTick() {
    --Remaining;
    ShowRemaining();
    if (Remaining == 0) EndExamination(true);
}

void TCourseWindow::OnResize() {
    RunPageScript(1, store_.options.FormResize);
    RunPageScript(2, TPhonVar::kFormResizeN);
}

// A pending valuation is carried out before the marks are filled in, so that the pop-up shows the
// marks of the present recording.
void TCourseWindow::LoadMarks(bool common) {
    if (view_.IsValuationNeeded()) {
        view_.Valuation();
        view_.ShowPhonUser(false);
    }
    if (common)
        view_.FillMarkCommon();
    else
        view_.FillMark();
}

// The functions hold this window's address and must not be called after it is gone. Replaying
// leaves the automatic-play countdown as it is; only play sets it.
ExerciseSounds TCourseWindow::SoundsForExercises() {
    ExerciseSounds sounds;
    sounds.play = [this](const std::string& name, int number) {
        view_.PlaySound(name, number);
        AutoCountdown = view_.SoundLengthMs() / 100 + 2;
    };
    sounds.replay = [this] { return view_.RePlayModel(); };
    sounds.lookup = [this](const std::string& name, int number, TSoundRec& record) {
        return view_.LookupSound(name, number, record);
    };
    return sounds;
}

void TCourseWindow::ShowPopupCommand(const std::string& folder, const std::string& spec,
                                     const std::string& caption) {
    PopupSpec popup = ParsePopupSpec(store_, folder, spec);
    if (!caption.empty()) popup.caption = caption;
    services_.ShowPopup(popup.file, popup.caption, popup.left, popup.top, popup.width, popup.height);
}

// The commands before the pop-up window is hidden.
bool TCourseWindow::ExecuteFirstCommands(const std::string& address) {
    if (HistoryCommand(address)) return true;
    if (PlainCommand(address, "#_replayuser")) {
        view_.RePlayUser();
        return true;
    }
    // Must be tested before "#_showMark", which is a part of this text and would match it too.
    if (PlainCommand(address, "#_showMarkCommon")) {
        if (view_.MarksReady() && store_.SoundType == 2 && !view_.IsRecording() && store_.options.UseMark) {
            if (!store_.options.UseMarkWord) {
                // Without word marks a valuation is asked for, and CommonMarkShown then lets
                // "#_showMark" open the vowel marks.
                view_.SetNeedValuation();
                store_.CommonMarkShown = true;
            }
            ShowPopupCommand(store_.MarkPath(""), "MarkCommon.xml,200,100,400,320,CommonMark",
                             _("Word mark"));
        }
        return true;
    }
    if (PlainCommand(address, "#_showMark")) {
        if (!view_.MarksReady()) return true;
        // Points just past the command, so "#_showMark_12" selects vowel 12 by reading what
        // follows the "_". Without a "_" the selection is left alone; text that is no number
        // throws.
        size_t after = address.find("#_showMark") + std::string("#_showMark").size();
        if (address.find('_', after) != std::string::npos)
            view_.SelectMarkVowel(NumberOrThrow(address.substr(after + 1)));
        const TOptions& o = store_.options;
        // Vowel marks open if word marks are in use, the common mark was shown before, or
        // SoundType is 0. SoundType 3 and a running recording rule them out in each case.
        if (store_.SoundType != 3 && o.UseMark &&
            (o.UseMarkWord || store_.CommonMarkShown || store_.SoundType == 0) && !view_.IsRecording())
            ShowPopupCommand(store_.MarkPath(""), "Mark.xml,200,100,400,320,Mark", _("Vowel mark"));
        return true;
    }
    if (PlainCommand(address, "#_showSoundBorders")) {
        store_.options.DrawBorders = !store_.options.DrawBorders;
        view_.Redraw();
        return true;
    }
    struct Shift {
        const char* command;
        void (PhoneticView::*action)();
    };
    static const Shift kShifts[] = {{"#_userleft", &PhoneticView::ShiftUserLeft},
                                    {"#_userright", &PhoneticView::ShiftUserRight},
                                    {"#_userexpand", &PhoneticView::WidthUserExpand},
                                    {"#_usercramp", &PhoneticView::WidthUserCramp}};
    for (const Shift& shift : kShifts) {
        if (MatchCommand(address, shift.command)) {
            (view_.*shift.action)();
            return true;
        }
    }
    if (PlainCommand(address, "#_getstatPhon")) {
        view_.ShowStatPhon();
        return true;
    }
    return false;
}

// Commands are found as parts of the address and the first match wins, so a new command that
// contains another's text has to be tested before it. The result says whether the address was used
// up as a command; a conversion that fails leaves by an exception instead.
bool TCourseWindow::ExecuteCommand(int pane, const std::string& address) {
    if (ExecuteFirstCommands(address)) return true;
    // Any address that gets this far closes the pop-up, also one that turns out to hold no
    // command.
    if (services_.PopupShowing()) services_.HidePopup();

    std::string arg;
    if (PlainCommand(address, "#_minimize")) return services_.Minimize(), true;
    if (PlainCommand(address, "#_maximize")) return services_.ToggleMaximized(), true;
    if (PlainCommand(address, "#_close")) return services_.CloseWindow(), true;
    if (PlainCommand(address, "#_timerStart")) {
        // The same command starts and ends the examination: sent while the timer runs, it hands
        // the answers in.
        if (services_.ExamTimerRunning()) {
            EndExamination();
            return true;
        }
        Remaining = store_.options.SolveTime;
        ExamTimeUp = false;
        services_.StartExamTimer();
        ShowRemaining();
        return true;
    }
    if (PlainCommand(address, "#_endExamine")) return EndExamination(), true;
    if (PlainCommand(address, "#_loadResults")) return LoadResults(), true;
    if (PlainCommand(address, "#_replaymodel")) {
        Console().Log("Test: com_replaymodel", clWhite);
        // Only an address ending in "2" plays a part; others replay the whole model. In
        // "#_replaymodel_350_2" the text after the first "_" is cut at the next one, which gives
        // PlayModelPartAt(350).
        if (address.empty() || address.back() != '2') {
            view_.RePlayModel();
            return true;
        }
        size_t start = address.find("#_replaymodel") + std::string("#_replaymodel").size() + 1;
        std::string rest = start < address.size() ? address.substr(start) : std::string();
        view_.PlayModelPartAt(NumberOrThrow(rest.substr(0, rest.find('_'))));
        return true;
    }
    if (PlainCommand(address, "#_startrecord")) {
        StopAutoPlay();
        // Without a marked model nothing is recorded, but automatic play has been stopped all the
        // same. The page's animation is started before the recording.
        if (view_.ModelMarked) {
            RunPageScript(1, kStartAnimsl);
            view_.StartRecord();
        }
        return true;
    }
    if (PlainCommand(address, "#_startsimplerecord")) {
        StopAutoPlay();
        view_.StartSimpleRecord();
        return true;
    }
    if (PlainCommand(address, "#_stoprecord")) {
        Console().Log("Test: com_stoprecord", clWhite);
        // A page that shows a recording where none runs (it ended without the
        // page knowing) is told so too.
        if (view_.ShowUserSound() || !view_.IsRecording()) RunPageScript(1, kSetMicState, "0");
        return true;
    }
    if (PlainCommand(address, "#_stopPlay")) return view_.StopPlay(), true;
    if (MatchCommand(address, "#_setCurrentEx=", arg)) return SetCurrentExercise(address, arg), true;
    if (MatchCommand(address, "#_addExss=", arg)) return AddTasks(arg), true;
    if (MatchCommand(address, "#_solveTime=", arg)) return SelectTimer(arg), true;
    if (PlainCommand(address, "#_text=", arg)) {
        int index = Structure.FindStructureLine(arg);
        CurrentTextIndex = index;
        // An unknown name gives index -1, which is also the value for no page shown, so only -2
        // differs from every index that can come here.
        ShownText = -2;  // forced: always reload
        ShowTextPage(index);
        view_.ModelMarked = false;
        return true;
    }
    if (PlainCommand(address, "#_menu=", arg)) {
        ShownMenu = -2;
        ShowMenuPage(Structure.FindStructureLine(arg));
        return true;
    }
    if (PlainCommand(address, "#_top=", arg)) {
        ShownTop = -2;
        ShowTopPage(Structure.FindStructureLine(arg));
        return true;
    }
    if (PlainCommand(address, "#_auto")) {
        // Sound stops whichever way the switch goes, before the page is told to start or stop.
        StopSound();
        if (AutoPlay)
            StopAutoPlay();
        else
            StartAutoPlay();
        return true;
    }
    if (PlainCommand(address, "#_valuate")) {
        if (store_.options.UseMark) {
            view_.Valuation();
            view_.ShowUserSound();
        }
        return true;
    }
    if (PlainCommand(address, "#_clearStat")) {
        store_.TaskCount = 0;
        return true;
    }
    // The file is taken from the folder of the page that sent the command, so FormStat and
    // FormBlank pages name their pop-ups relative to themselves.
    if (MatchCommand(address, "#FormStat=", arg)) {
        ShowPopupCommand(TPhonVar::PageFolderFromAddress(address), arg);
        return true;
    }
    if (MatchCommand(address, "FormBlank=", arg)) {
        ShowPopupCommand(TPhonVar::PageFolderFromAddress(address), arg);
        return true;
    }
    if (PlainCommand(address, "#_clickback")) {
        if (PagePane* content = Pane(1); content && content->CanGoBack()) {
            ForgetShown(1);
            content->GoBack();
        }
        return true;
    }
    if (PlainCommand(address, "#_clickfw")) {
        if (PagePane* content = Pane(1); content && content->CanGoForward()) {
            ForgetShown(1);
            content->GoForward();
        }
        return true;
    }
    if (PlainCommand(address, "#_clickhome")) {
        // All three are reset first, otherwise a pane already at index 0 would not load its page
        // again.
        ShownText = ShownMenu = ShownTop = -1;
        ShowMenuPage(0);
        ShowTextPage(0);
        ShowTopPage(0);
        return true;
    }
    if (MatchCommand(address, "#_phonredraw")) return view_.Redraw(), true;
    if (MatchCommand(address, "#_setnavig=", arg)) {
        // Arguments that are not plain literals leave the script uncalled, but the command still
        // counts as handled.
        if (auto arguments = ScriptArguments("#_setnavig=", arg))
            RunPageScript(2, TPhonVar::kSetNavigator, *arguments);
        return true;
    }
    if (MatchCommand(address, "#_setmenu=", arg)) {
        if (auto arguments = ScriptArguments("#_setmenu=", arg))
            RunPageScript(3, TPhonVar::kSetMainMenu, *arguments);
        return true;
    }
    // The search text is only stored here, and "#_dofindword" runs it. That command then empties
    // it, so one stored text is used at most once.
    if (MatchCommand(address, "#_findword=", arg)) {
        FindWordText = arg;
        return true;
    }
    if (MatchCommand(address, "#_dofindword")) {
        if (!FindWordText.empty())
            if (auto arguments = ScriptArguments("#_findword=", FindWordText))
                RunPageScript(1, TPhonVar::kDoFindWord, *arguments);
        FindWordText.clear();
        return true;
    }
    if (MatchCommand(address, "#_langdef=", arg)) {
        store_.LangArgument = arg;
        ScriptArguments("#_langdef=", arg);  // said now; "#_dosetlang" refuses it again
        // The first and last characters, the quotes around the language, are cut off: 'en' in
        // quotes opens the base for en. Anything shorter than two characters gives an empty
        // language.
        OpenSoundBase(arg.size() >= 2 ? arg.substr(1, arg.size() - 2) : std::string());
        return true;
    }
    if (MatchCommand(address, "#_dosetlang")) {
        if (!store_.LangArgument.empty())
            if (auto arguments = ScriptArguments("#_dosetlang", store_.LangArgument))
                RunPageScript(pane, TPhonVar::kSetLang, *arguments);
        return true;
    }
    if (MatchCommand(address, "#_doreloadmenu")) return RunPageScript(3, TPhonVar::kReloadMenu), true;
    if (MatchCommand(address, "#_doreloadnavig")) return RunPageScript(2, TPhonVar::kReloadNavig), true;
    if (MatchCommand(address, "#_doreloadtext")) return RunPageScript(1, TPhonVar::kReloadText), true;
    if (PlainCommand(address, "#_showvolumecontrol")) {
        services_.StartVolumeControl();
        // The volume control is started, yet the address is reported as not handled.
        return false;
    }
    return false;
}

void TCourseWindow::LoadResults() {
    const int right = CountRightResults();
    const int tasks = store_.TaskCount;
    if (tasks == 0) return;  // the division fails in the page's script too: nothing is called
    const std::string elapsed = LongTime(store_.options.SolveTime - Remaining);
    // With the usual rounding mode, halves go to the even number: 1 of 8 is 12.5 and gives 12
    // percent. For 7 of 9 the percentage is 78 and the mark, out of five, is 4.
    const auto percent = static_cast<long>(std::nearbyint(static_cast<double>(right) / tasks * 100));
    const auto mark = static_cast<long>(std::nearbyint(static_cast<double>(right) / tasks * 5));
    // The sixth argument, which pages may leave out: whether the time ran out.
    RunPageScript(1, "FillResults(" + std::to_string(tasks) + "," + std::to_string(right) + "," +
                         std::to_string(percent) + ",\"" + elapsed + "\"," + std::to_string(mark) + "," +
                         (ExamTimeUp ? "true" : "false") + ")");
}

// For "ex3~10" the id is ex3 and the total is 10. The page's record key goes in front of the id,
// so equal ids on different pages stay apart. Naming the current exercise again returns early and
// does not reload its statistics.
void TCourseWindow::SetCurrentExercise(const std::string& address, const std::string& argument) {
    std::vector<std::string> pieces = SplitText(argument, "~");
    const std::string id = pieces.empty() ? std::string() : pieces[0];
    const std::string key = store_.PageRecordKey(address) + id;
    if (key == store_.CurrentExercise) return;
    store_.CurrentExercise = key;
    view_.LoadStat(key);
    if (pieces.size() < 2) throw std::invalid_argument("#_setCurrentEx= needs id~count");
    view_.SetTotalCount(NumberOr(pieces[1], 0));
}

int CountTasks(const pugi::xml_document& document) {
    return static_cast<int>(document.select_nodes("//main").size());
}

// Loads into the store's shared document, so what that held before is replaced. The count adds to
// TaskCount until "#_clearStat" sets it to 0, and an exercise named twice is counted twice. A file
// that cannot be loaded adds nothing.
void TCourseWindow::AddTasks(const std::string& argument) {
    const std::string path = Structure.StructurePath(Structure.FindStructureLine(argument));
    pugi::xml_document& document = store_.Document();
    if (!LoadXmlFile(document, store_.TextPath(path + ".xml"))) return;
    store_.TaskCount += CountTasks(document);
}

void TCourseWindow::SelectTimer(const std::string& argument) {
    std::vector<std::string> pieces = SplitText(argument, ",");
    const int seconds = NumberOr(pieces.empty() ? std::string() : pieces[0], -1);
    // The time left must be saved before TimerKey and Remaining change, or it would be lost or
    // filed under the new timer. A key of -1 means there is nothing to save.
    if (TimerKey != -1) SavedTimers.Put(TimerKey, Remaining);
    if (seconds == -1) {
        services_.StopExamTimer();
        TimerKey = -1;
        return;
    }
    if (pieces.size() < 2) throw std::invalid_argument("#_solveTime= needs seconds,index");
    const int index = NumberOr(pieces[1], -1);
    TimerKey = index == -1 ? -1 : CurrentTextIndex * 1000 + index;
    // The page's own seconds are set first, so they stand unless Get puts a saved time in their
    // place.
    Remaining = seconds;
    SavedTimers.Get(TimerKey, Remaining);
    if (Remaining > 0) {
        ShowRemaining();
        // A timer that comes back with 0 left is stopped without ending the examination again; one
        // below 0 is neither started nor stopped.
        services_.StartExamTimer();
    } else if (Remaining == 0) {
        services_.StopExamTimer();
    }
}

}  // namespace qrv
