// The commands of slow replay, the kept attempts, the progress picture, the
// vowel chart with its advice and the calibration of the learner's voice.
#include "course/command_protocol.h"
#include "course/course_window.h"
#include "course/phonetic_view.h"
#include "platform/translation.h"
#include "shell/console_log.h"
#include "shell/phon_var.h"

#include <charconv>
#include <optional>

namespace qrv {

namespace {

// "0.5", "0.75" or "1" (also "1.0"); nothing else is a replay speed.
std::optional<double> SpeedOf(std::string_view text) {
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (value != 0.5 && value != 0.75 && value != 1.0) return std::nullopt;
    return value;
}

std::optional<int> IntegerOf(std::string_view text) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "A" or "A_B" of a command's argument.
void SplitArgument(const std::string& argument, std::string& first, std::string& second) {
    const size_t underscore = argument.find('_');
    first = argument.substr(0, underscore);
    second = underscore == std::string::npos ? std::string() : argument.substr(underscore + 1);
}

// A chart's side, in pixels.
constexpr int kSmallestChart = 60, kLargestChart = 800;

void RefuseArgument(const std::string& command, const std::string& argument) {
    Console().Log("Test: " + command + ">>bad argument '" + argument + "'", clRed);
}

}  // namespace

bool TCourseWindow::HistoryCommand(const std::string& address) {
    std::string argument, first, second;
    for (const std::string command : {"#_slowmodel=", "#_slowuser="}) {
        if (!PlainCommand(address, command, argument)) continue;
        SplitArgument(argument, first, second);
        const std::optional<double> speed = SpeedOf(first);
        const std::optional<int> x = second.empty() ? std::optional<int>(-1) : IntegerOf(second);
        if (!speed || !x || (!second.empty() && *x < 0))
            RefuseArgument(command, argument);
        else
            view_.ReplaySlow(command == "#_slowuser=", *speed, *x);
        return true;
    }
    if (PlainCommand(address, "#_playattempt=", argument)) {
        SplitArgument(argument, first, second);
        const std::optional<int> number = IntegerOf(first);
        const std::optional<double> speed = second.empty() ? std::optional<double>(1.0) : SpeedOf(second);
        if (!number || !speed)
            RefuseArgument("#_playattempt=", argument);
        else
            view_.PlayAttempt(*number, *speed);
        return true;
    }
    if (PlainCommand(address, "#_calibration=", argument)) {
        if (argument == "start" || argument == "done") {
            // The page that calibrates may not have shown a model yet.
            view_.AttachBrowser(Pane(1));
            view_.Calibration(argument);
        } else {
            RefuseArgument("#_calibration=", argument);
        }
        return true;
    }
    // The vowel chart and the advice: "#_vowelChart=N" before "#_vowelChart".
    if (PlainCommand(address, "#_vowelChart=", argument)) {
        const std::optional<int> vowel = IntegerOf(argument);
        if (!vowel || *vowel < 1)
            RefuseArgument("#_vowelChart=", argument);
        else
            view_.ShowVowelChart(false, *vowel);
        return true;
    }
    if (PlainCommand(address, "#_vowelChart")) {
        view_.ShowVowelChart(false, 0);
        return true;
    }
    if (PlainCommand(address, "#_vowelAdvice")) {
        view_.ShowVowelAdvice(false);
        return true;
    }
    // "#_loadVowelChart=W_H": the mark window's chart drawn as large as its
    // page has room for.
    if (PlainCommand(address, "#_loadVowelChart=", argument)) {
        SplitArgument(argument, first, second);
        const std::optional<int> width = IntegerOf(first), height = IntegerOf(second);
        if (!width || !height || *width < kSmallestChart || *width > kLargestChart ||
            *height < kSmallestChart || *height > kLargestChart) {
            RefuseArgument("#_loadVowelChart=", argument);
            return true;
        }
        view_.SetPopupChartSize(*width, *height);
        view_.ShowVowelChart(true, 0);
        view_.ShowVowelAdvice(true);
        return true;
    }
    if (PlainCommand(address, "#_loadVowelChart")) {
        view_.ShowVowelChart(true, 0);
        view_.ShowVowelAdvice(true);
        return true;
    }
    if (PlainCommand(address, "#_history")) {
        view_.ShowHistory();
        return true;
    }
    // "#_progressPage" before "#_progress", which it contains. The content
    // page may be the first the view works in: no model was asked for yet.
    if (PlainCommand(address, "#_progressPage=", argument)) {
        view_.AttachBrowser(Pane(1));
        view_.ShowProgress(false, argument);
        return true;
    }
    if (PlainCommand(address, "#_progressPage")) {
        view_.AttachBrowser(Pane(1));
        view_.ShowProgress(false, "");
        return true;
    }
    if (PlainCommand(address, "#_loadProgress")) {
        view_.ShowProgress(true, "");
        return true;
    }
    if (PlainCommand(address, "#_progress")) {
        if (!view_.IsRecording())
            ShowPopupCommand(store_.MarkPath(""), "Progress.xml,160,80,480,330,Progress", _("Progress"));
        return true;
    }
    return false;
}

}  // namespace qrv
