// A page pane that serves its window as a title bar, for a window without
// one: a press and drag where the page shows nothing to press on (no link,
// button, field or element with a handler of its own) moves the window as
// the desktop moves windows, and a double click there calls onDoubleClick.
// Everywhere else the page gets the pointer as before.
#pragma once

#include <functional>
#include <string>

namespace qrv {

class WebKitPane;

void MakePaneWindowHandle(WebKitPane& pane, std::function<void()> onDoubleClick);

// The page's test of a point (CSS pixels): "true" when nothing there takes a press.
std::string EmptyAreaScript(double x, double y);

}  // namespace qrv
