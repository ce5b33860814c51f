// Real pointer and keyboard input through the X server (the XTEST
// extension), for drive scripts: a window gets a click or a key the way it
// gets one from the user.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace qrv {

// A click of the first button at the centre of the widget.
bool SendClick(GtkWidget* widget, std::string& error);
// A press and release of the key named as X names keysyms ("Escape",
// "space", "a"), with the pointer over the window.
bool SendKey(GtkWindow* window, const std::string& key, std::string& error);

}  // namespace qrv
