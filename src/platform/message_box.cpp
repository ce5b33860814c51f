/*
 * Sends message boxes through one replaceable service, held in a file-wide pointer that starts at
 * the standard error writer. The shorthands at the end build a request, pass it to whichever
 * service is current and drop the answer. Nothing here owns an installed service, so it must stay
 * alive until another takes its place.
 */
#include "platform/message_box.h"

#include "platform/code_page.h"
#include "platform/terminal_text.h"

#include <cstdio>

namespace qrv {

namespace {
StderrBoxes g_stderrBoxes;
// Not null at any time, because SetBoxes turns null into the fallback; Boxes relies on this when
// it dereferences without a check.
MessageBoxes* g_boxes = &g_stderrBoxes;

const char* KindName(BoxKind kind) {
    switch (kind) {
        case BoxKind::Plain: return "message";
        case BoxKind::Information: return "information";
        case BoxKind::Warning: return "warning";
        case BoxKind::Error: return "error";
        case BoxKind::Question: return "question";
    }
    // Reached only by a value outside the enumerators; without a default case, a compiler can warn
    // when a new kind is left out above.
    return "message";
}
}  // namespace

BoxResult DefaultAnswer(BoxButtons buttons) {
    switch (buttons) {
        case BoxButtons::Ok:
        case BoxButtons::OkCancel: return BoxResult::Ok;
        case BoxButtons::YesNo: return BoxResult::Yes;
        case BoxButtons::YesNoDefaultNo: return BoxResult::No;
    }
    return BoxResult::Ok;
}

MessageBoxes& Boxes() {
    return *g_boxes;
}

MessageBoxes* SetBoxes(MessageBoxes* boxes) {
    MessageBoxes* previous = g_boxes;
    g_boxes = boxes ? boxes : &g_stderrBoxes;
    return previous;
}

BoxResult StderrBoxes::Show(const MessageBoxRequest& request) {
    // With a caption the line reads "[warning] Caption: text"; without one the colon goes too,
    // giving "[warning] text".
    std::fprintf(stderr, "[%s] %s%s%s\n", KindName(request.kind),
                 TerminalText(TextInUtf8(request.caption)).c_str(), request.caption.empty() ? "" : ": ",
                 TerminalText(TextInUtf8(request.text)).c_str());
    return DefaultAnswer(request.buttons);
}

BoxResult RecordingBoxes::Show(const MessageBoxRequest& request) {
    // Recorded before the answer is chosen, so boxes answered by default are kept as well.
    shown.push_back(request);
    if (answers.empty()) return DefaultAnswer(request.buttons);
    BoxResult answer = answers.front();
    answers.erase(answers.begin());
    return answer;
}

std::optional<std::string> RecordingBoxes::Input(const InputRequest& request) {
    inputs.push_back(request);
    // An empty queue reads as a cancelled box; a queued nullopt does the same but uses up its
    // entry.
    if (typed.empty()) return std::nullopt;
    std::optional<std::string> answer = typed.front();
    typed.erase(typed.begin());
    return answer;
}

void ShowMessage(const std::string& text) {
    Boxes().Show({text, "", BoxKind::Plain, BoxButtons::Ok});
}

void ShowWarning(const std::string& text, const std::string& caption) {
    Boxes().Show({text, caption, BoxKind::Warning, BoxButtons::Ok});
}

void ShowError(const std::string& text, const std::string& caption) {
    Boxes().Show({text, caption, BoxKind::Error, BoxButtons::Ok});
}

}  // namespace qrv
