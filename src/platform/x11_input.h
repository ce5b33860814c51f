// Real pointer and keyboard input through the X server (the XTEST
// extension), for drive scripts: a window gets a click or a key the way it
// gets one from the user.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace qrv {

// Whether the widget is shown on an X11 display (not a Wayland compositor,
// which tells its clients neither where a window is nor that it is minimized).
bool OnX11Display(GtkWidget* widget);
// A click of the first button at the centre of the widget.
bool SendClick(GtkWidget* widget, std::string& error);
// A click of the first button at (x, y) of the widget.
bool SendClickAt(GtkWidget* widget, double x, double y, std::string& error);
// A press of the first button at (x, y) of the widget, a move by (dx, dy) in
// small steps and the release; run is called between the steps, so that the
// program and the desktop take each in.
bool SendDrag(GtkWidget* widget, double x, double y, int dx, int dy, const std::function<void(int)>& run,
              std::string& error);
// Two clicks of the first button at (x, y) of the widget.
bool SendDoubleClick(GtkWidget* widget, double x, double y, std::string& error);
// Where the window's top left corner is on the screen.
bool WindowOrigin(GtkWidget* window, int& x, int& y, std::string& error);
// A press and release of the key named as X names keysyms ("Escape",
// "space", "a"), with the pointer over the window.
bool SendKey(GtkWindow* window, const std::string& key, std::string& error);
// The same for the window of the widget, with the pointer over the widget;
// the key goes to what has the keyboard focus there.
bool SendKeyTo(GtkWidget* widget, const std::string& key, std::string& error);
// Whether the window manager draws a frame (a title bar, borders) round
// the window: its _NET_FRAME_EXTENTS; without a window manager, none.
bool WindowFramed(GtkWindow* window, bool& framed, std::string& error);

}  // namespace qrv
