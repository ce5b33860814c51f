// The display facts of the renderer choice, found before GTK opens its
// display: GTK reads GSK_RENDERER when it makes its first renderer, WebKit
// its variables when it starts its own, and the web processes inherit them.
#include "platform/renderer_choice.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <string>

namespace qrv {

namespace {

const char* Variable(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// GTK opens the first backend of GDK_BACKEND that it can, by default
// Wayland before X11.
bool GtkWillUseX11() {
    if (!Variable("DISPLAY")) return false;
    const char* backends = Variable("GDK_BACKEND");
    const std::string first = backends ? std::string(backends).substr(0, std::string(backends).find(',')) : "*";
    if (first == "x11") return true;
    if (first != "*") return false;
    return !Variable("WAYLAND_DISPLAY");
}

bool X11WithoutDri3() {
    if (!GtkWillUseX11()) return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;  // GTK will say what is wrong with it
    int opcode = 0, event = 0, error = 0;
    const bool dri3 = XQueryExtension(display, "DRI3", &opcode, &event, &error);
    XCloseDisplay(display);
    return !dri3;
}

}  // namespace

void UseWorkingRenderers() {
    DisplayFacts facts;
    facts.gpuRenderNode = HasRenderNode();
    facts.x11WithoutDri3 = X11WithoutDri3();
    // A variable the user set to an empty text is his choice too.
    auto userSet = [](const char* name) { return std::getenv(name) != nullptr; };
    for (const RendererVariable& variable : RendererVariables(ChooseRendering(facts), userSet))
        setenv(variable.name.c_str(), variable.value.c_str(), 0);
}

}  // namespace qrv
