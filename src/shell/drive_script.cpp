/*
 * Turns the text of a drive script into a list of checked actions, without running them.
 * ParseDriveScript goes line by line, takes the verb and, where the verb has one, the target off
 * the front with TakeWord, and leaves the remainder to that verb's branch. The helpers eat what
 * they read from the same string, so the order of the calls is the order of the words in the
 * script. Reading stops at the first bad line, whose number and reason go into error; the lines
 * before it stay in the result, so a caller has to look at error first.
 */
#include "shell/drive_script.h"

#include "platform/text_lines.h"
#include "shell/colors.h"
#include "shell/text_utils.h"

#include <sstream>

namespace qrv {

namespace {

// Splits off the first blank-separated word of rest.
std::string TakeWord(std::string& rest) {
    // Blanks before the word and after it are dropped, those inside the remainder stay: "type
    // login  a  b" gives "type" and leaves "login  a  b". An empty rest gives an empty word, which
    // callers take for a missing one.
    rest = Trim(rest);
    size_t end = rest.find_first_of(" \t");
    std::string word = rest.substr(0, end);
    rest = end == std::string::npos ? std::string() : Trim(rest.substr(end));
    return word;
}

// A missing word gives fallback; a word that is no number, or a negative one, gives false and
// leaves value as it was. The word is gone from rest in either case, so a caller that allows
// nothing after the time has to check rest itself.
bool TakeMilliseconds(std::string& rest, int fallback, int& value) {
    std::string word = TakeWord(rest);
    if (word.empty()) {
        value = fallback;
        return true;
    }
    std::optional<int32_t> number = IntegerFromText(word);
    if (!number || *number < 0) return false;
    value = *number;
    return true;
}

// "JS [MS]": a trailing number is the time limit.
void SplitTrailingMilliseconds(std::string& rest, int fallback, int& value) {
    value = fallback;
    // The last word is the one looked at, and it has to follow a blank: "x === 5 3000" gives the
    // limit 3000 and leaves "x === 5", while "ready()" and "a -1" are kept whole, with fallback as
    // the limit.
    size_t space = rest.find_last_of(" \t");
    if (space == std::string::npos) return;
    std::optional<int32_t> number = IntegerFromText(rest.substr(space + 1));
    if (!number || *number < 0) return;
    value = *number;
    rest = Trim(rest.substr(0, space));
}

// A verb added here also needs a branch in ParseDriveScript: without one its line would go through
// with DriveLine's defaults, a Wait of 0 milliseconds. Case counts, so "Click" is unknown.
bool IsKnownVerb(const std::string& verb) {
    static const char* const kVerbs[] = {
        "wait-load", "navigate",     "click",         "type",       "eval",        "print",
        "wait",      "wait-for",     "expect",        "expect-log", "expect-file", "snapshot",
        "quit",      "select",       "close",         "key",        "wait-window", "expect-box",
        "drag",      "double-click", "expect-window", "choose",     "press"};
    for (const char* known : kVerbs)
        if (verb == known) return true;
    return false;
}

}  // namespace

bool IsPaneName(const std::string& name) {
    return name == "content" || name == "structure" || name == "top" || name == "popup";
}

bool IsDialogName(const std::string& name) {
    return name == "login" || name == "display" || name == "chooser";
}

namespace {

// Which targets a verb takes besides the page panes.
bool TargetFits(const std::string& verb, const std::string& target) {
    // These three verbs are settled before the pane names, which fit whatever verb gets as far as
    // that test: "close content" is refused here, "key content" passes there. A verb without a
    // line of its own, such as "wait-load", takes the panes alone.
    if (verb == "select") return target == "login";
    if (verb == "close") return IsDialogName(target);
    if (verb == "wait-window") return IsDialogName(target) || target == "popup";
    if (IsPaneName(target)) return true;
    if (verb == "key") return IsDialogName(target);
    if (verb == "snapshot") return target == "window" || IsDialogName(target);
    if (verb == "type") return target == "login";
    if (verb == "expect") return target == "login" || target == "chooser";
    if (verb == "click") return IsDialogName(target);
    return false;
}

}  // namespace

DriveScript ParseDriveScript(const std::string& text) {
    DriveScript script;
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    // Reads number at the time of the call, so it names the line in hand, and returns a copy of
    // script.
    auto fail = [&](const std::string& why) {
        script.error = "line " + std::to_string(number) + ": " + why;
        return script;
    };
    for (LineRead read; (read = ReadLine(in, raw)) != LineRead::End;) {
        // Counted before blank lines and comments are skipped, so that an error names the line as
        // it stands in the script.
        ++number;
        if (read == LineRead::TooLong)
            return fail("longer than " + std::to_string(kMaxLineBytes) + " bytes; the script is not run");
        std::string rest = Trim(raw);
        if (rest.empty() || rest[0] == '#') continue;
        DriveLine line;
        line.number = number;
        std::string verb = TakeWord(rest);
        if (!IsKnownVerb(verb)) return fail("unknown action '" + verb + "'");
        // A verb not named here has a target as its second word. A missing target arrives as an
        // empty name, which TargetFits refuses.
        bool needsPane = verb != "wait" && verb != "expect-log" && verb != "expect-file" && verb != "quit" &&
                         verb != "expect-box" && verb != "expect-window" && verb != "choose";
        if (needsPane) {
            line.pane = TakeWord(rest);
            if (!TargetFits(verb, line.pane)) return fail("unknown pane '" + line.pane + "'");
        }
        if (verb == "wait-load") {
            line.action = DriveAction::WaitLoad;
            if (!TakeMilliseconds(rest, 5000, line.milliseconds)) return fail("bad time");
        } else if (verb == "navigate" || verb == "click" || verb == "eval" || verb == "print" ||
                   verb == "press") {
            line.action = verb == "navigate" ? DriveAction::Navigate
                          : verb == "click"  ? DriveAction::Click
                          : verb == "print"  ? DriveAction::Print
                          : verb == "press"  ? DriveAction::Press
                                             : DriveAction::Eval;
            // The whole remainder, inner blanks included, so a script or an address needs no
            // quotes.
            line.argument = rest;
            if (line.argument.empty()) return fail(verb + " needs an argument");
        } else if (verb == "type") {
            line.action = DriveAction::Type;
            line.argument = TakeWord(rest);
            // May be empty, as no text is a valid thing to type; select, below, insists on both
            // its parts.
            line.text = rest;
            if (line.argument.empty()) return fail("type needs an element id");
        } else if (verb == "wait") {
            line.action = DriveAction::Wait;
            if (!TakeMilliseconds(rest, 0, line.milliseconds) || !rest.empty())
                return fail("wait needs a time in milliseconds");
        } else if (verb == "wait-for") {
            line.action = DriveAction::WaitFor;
            SplitTrailingMilliseconds(rest, 5000, line.milliseconds);
            line.argument = rest;
            if (line.argument.empty()) return fail("wait-for needs a script");
        } else if (verb == "expect") {
            line.action = DriveAction::Expect;
            // The raw line keeps a trailing blank, so "JS = " expects an empty text.
            if (rest.size() >= 2 && rest.compare(rest.size() - 2, 2, " =") == 0) rest += ' ';
            // The last " = " divides, so JS may hold one and TEXT may not: "a = b = c" expects "c"
            // from "a = b". For "x =" the blank put back above makes "x = ", the divider is found
            // at 1 and the text from position 4 on is empty.
            size_t equals = rest.rfind(" = ");
            if (equals == std::string::npos) return fail("expect needs 'JS = TEXT'");
            line.argument = Trim(rest.substr(0, equals));
            line.text = rest.substr(equals + 3);
        } else if (verb == "expect-log" || verb == "expect-file") {
            line.action = verb == "expect-log" ? DriveAction::ExpectLog : DriveAction::ExpectFile;
            line.argument = rest;
            if (line.argument.empty()) return fail(verb + " needs an argument");
        } else if (verb == "snapshot") {
            line.action = DriveAction::Snapshot;
            line.argument = rest;
            if (line.argument.empty()) return fail("snapshot needs a file name");
        } else if (verb == "quit") {
            line.action = DriveAction::Quit;
        } else if (verb == "select") {
            line.action = DriveAction::Select;
            line.argument = TakeWord(rest);
            line.text = rest;
            if (line.argument.empty() || line.text.empty()) return fail("select needs a list and an item");
        } else if (verb == "close") {
            line.action = DriveAction::Close;
        } else if (verb == "key") {
            line.action = DriveAction::Key;
            line.argument = rest;
            if (line.argument.empty()) return fail("key needs a key name");
        } else if (verb == "wait-window") {
            line.action = DriveAction::WaitWindow;
            line.argument = TakeWord(rest);
            if (line.argument != "shown" && line.argument != "closed")
                return fail("wait-window needs 'shown' or 'closed'");
            if (!TakeMilliseconds(rest, 5000, line.milliseconds) || !rest.empty()) return fail("bad time");
        } else if (verb == "choose") {
            line.action = DriveAction::Choose;
            line.argument = rest;  // empty: the folder the chooser has chosen
        } else if (verb == "drag" || verb == "double-click") {
            line.action = verb == "drag" ? DriveAction::Drag : DriveAction::DoubleClick;
            const size_t wanted = verb == "drag" ? 4 : 2;
            // TakeWord gives an empty word once the line is used up, which ends the loop. Surplus
            // numbers are collected too and refused by the count below.
            for (std::string word = TakeWord(rest); !word.empty(); word = TakeWord(rest)) {
                // Hides the line counter of the same name within the loop; fail still reports the
                // counter, which it captured outside.
                std::optional<int32_t> number = IntegerFromText(word);
                // A word beginning with "$" is refused even when IntegerFromText can read it.
                // Negative numbers pass, unlike in the times.
                if (!number || word[0] == '$') return fail(verb + ": '" + word + "' is not a whole number");
                line.numbers.push_back(*number);
            }
            if (line.numbers.size() != wanted)
                return fail(verb == "drag" ? "drag needs X Y DX DY" : "double-click needs X Y");
        } else if (verb == "expect-window") {
            line.action = DriveAction::ExpectWindow;
            line.argument = rest;
            // Compared as a whole, so a further word after the state fails the line.
            if (rest != "moved" && rest != "still" && rest != "maximized" && rest != "normal" &&
                rest != "minimized" && rest != "framed" && rest != "unframed")
                return fail(
                    "expect-window needs 'moved', 'still', 'maximized', 'normal', 'minimized', 'framed' or "
                    "'unframed'");
        } else if (verb == "expect-box") {
            line.action = DriveAction::ExpectBox;
            line.argument = rest;
            if (line.argument.empty()) return fail("expect-box needs a text");
        }
        // Reached when the branch's checks have passed, so a line that failed halfway does not get
        // into the list.
        script.lines.push_back(line);
    }
    return script;
}

}  // namespace qrv
