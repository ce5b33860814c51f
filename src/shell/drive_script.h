// Scripts of user actions for `quorvane --drive`: one action a line, "#"
// starts a comment.
#pragma once

#include <string>
#include <vector>

namespace qrv {

enum class DriveAction {
    WaitLoad,
    Navigate,
    Click,
    Type,
    Eval,
    Print,  // writes the value of JS to standard output
    Wait,
    WaitFor,
    Expect,
    ExpectLog,
    ExpectFile,
    Snapshot,
    Quit,
    // the program's own windows: the log-in dialog and the display window
    Select,
    Close,
    Key,
    WaitWindow,
    ExpectBox,
    Choose,  // the course chooser: a folder, then its Open button
    // real pointer input on a pane, and the main window's place and state
    Drag,
    DoubleClick,
    ExpectWindow,
    Press  // a real click at the centre of a page element
};

struct DriveLine {
    int number = 0;  // line number in the script, from 1
    DriveAction action = DriveAction::Wait;
    std::string pane;      // content, structure, top, popup; "window" for snapshots; login, display, chooser
    std::string argument;  // address, id, JS, text, file; keys; "shown" or "closed"; a window state
    std::string text;      // TEXT of type and expect
    int milliseconds = 0;
    std::vector<int> numbers;  // X Y [DX DY] of drag and double-click
};

struct DriveScript {
    std::vector<DriveLine> lines;
    std::string error;  // "line N: ..." for the first line that cannot be read
};

DriveScript ParseDriveScript(const std::string& text);
bool IsPaneName(const std::string& name);
// The windows that are not page panes: "login", "display" and "chooser".
bool IsDialogName(const std::string& name);

}  // namespace qrv
