/*
 * Turns a point of a GTK widget into root-window coordinates and has the X server make pointer and
 * key events there. The senders first fill a Target, which fails with a reason in error if there
 * is no X11 display, shown window or XTEST extension, and then queue fake events on GDK's own X
 * connection and flush them. True means that the events were sent, not that a widget has handled
 * them. The two queries at a window, for its origin and its frame, use the same lookup but send no
 * events.
 */
#include "platform/x11_input.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/x11/gdkx.h>

namespace qrv {

bool OnX11Display(GtkWidget* widget) {
    return GDK_IS_X11_DISPLAY(gtk_widget_get_display(widget));
}

namespace {

// A point of the widget (its centre when at is null) in root-window coordinates.
bool PointOnScreen(GtkWidget* widget, const graphene_point_t* at, Display*& display, Window& xid, int& x,
                   int& y, std::string& error) {
    GdkDisplay* gdkDisplay = gtk_widget_get_display(widget);
    // Comes before the gdk_x11 calls below, which are valid only for X11 objects.
    if (!GDK_IS_X11_DISPLAY(gdkDisplay)) {
        error = "real input needs an X11 display";
        return false;
    }
    GtkNative* native = gtk_widget_get_native(widget);
    GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr;
    if (!surface || !gtk_widget_get_mapped(widget)) {
        error = "the window is not shown";
        return false;
    }
    // Borrowed from GDK, so it must not be closed here.
    display = gdk_x11_display_get_xdisplay(gdkDisplay);
    xid = gdk_x11_surface_get_xid(surface);
    double nx = 0, ny = 0;
    // The widget tree's origin may lie inside the surface, for instance past a client-drawn
    // shadow, while X counts from the surface's corner. With an offset of 14, a point at 60 in the
    // native is at 74 in the X window.
    gtk_native_get_surface_transform(native, &nx, &ny);
    graphene_point_t centre =
        GRAPHENE_POINT_INIT(gtk_widget_get_width(widget) / 2.0f, gtk_widget_get_height(widget) / 2.0f);
    graphene_point_t inNative;
    if (!gtk_widget_compute_point(widget, GTK_WIDGET(native), at ? at : &centre, &inNative)) {
        error = "the widget has no place in its window";
        return false;
    }
    Window child;
    XTranslateCoordinates(display, xid, DefaultRootWindow(display), static_cast<int>(inNative.x + nx),
                          static_cast<int>(inNative.y + ny), &x, &y, &child);
    return true;
}

bool HasXTest(Display* display, std::string& error) {
    int event, errorBase, major, minor;
    if (XTestQueryExtension(display, &event, &errorBase, &major, &minor)) return true;
    error = "the X server has no XTEST extension";
    return false;
}

// Where real input goes: a point of the widget (its centre when at is
// null) on a display that takes XTEST events.
struct Target {
    Display* display = nullptr;
    Window xid = 0;
    int x = 0, y = 0;
};

bool InputTarget(GtkWidget* widget, const graphene_point_t* at, Target& target, std::string& error) {
    // The order matters: HasXTest asks the display that PointOnScreen has just filled in.
    return PointOnScreen(widget, at, target.display, target.xid, target.x, target.y, error) &&
           HasXTest(target.display, error);
}

}  // namespace

namespace {

bool ClickAt(GtkWidget* widget, const graphene_point_t* at, std::string& error) {
    Target t;
    if (!InputTarget(widget, at, t, error)) return false;
    // Screen -1 is the one the pointer is on. The last argument is a delay, and CurrentTime is 0,
    // so the events follow each other at once.
    XTestFakeMotionEvent(t.display, -1, t.x, t.y, CurrentTime);
    XTestFakeButtonEvent(t.display, 1, True, CurrentTime);
    XTestFakeButtonEvent(t.display, 1, False, CurrentTime);
    XFlush(t.display);
    return true;
}

// Press and release; without a window manager the key goes where the
// pointer is, so the pointer goes to the target first.
bool PressKey(const Target& t, const std::string& key, std::string& error) {
    KeySym symbol = XStringToKeysym(key.c_str());
    // Code 0 stands for both failures: a name X does not know, and a keysym that no key of the
    // present keyboard gives.
    KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(t.display, symbol);
    if (code == 0) {
        error = "no key is called " + key;
        return false;
    }
    XTestFakeMotionEvent(t.display, -1, t.x, t.y, CurrentTime);
    XSetInputFocus(t.display, t.xid, RevertToParent, CurrentTime);
    XTestFakeKeyEvent(t.display, code, True, CurrentTime);
    XTestFakeKeyEvent(t.display, code, False, CurrentTime);
    XFlush(t.display);
    return true;
}

}  // namespace

bool SendClick(GtkWidget* widget, std::string& error) {
    return ClickAt(widget, nullptr, error);
}

bool SendClickAt(GtkWidget* widget, double x, double y, std::string& error) {
    const graphene_point_t at = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
    return ClickAt(widget, &at, error);
}

bool SendDrag(GtkWidget* widget, double x, double y, int dx, int dy, const std::function<void(int)>& run,
              std::string& error) {
    Target t;
    const graphene_point_t at = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
    if (!InputTarget(widget, &at, t, error)) return false;
    XTestFakeMotionEvent(t.display, -1, t.x, t.y, CurrentTime);
    XTestFakeButtonEvent(t.display, 1, True, CurrentTime);
    // Sent before run, so that the press can be taken in before any motion arrives.
    XFlush(t.display);
    run(100);
    constexpr int kSteps = 10;
    for (int step = 1; step <= kSteps; ++step) {
        // Each point is reckoned from the start, multiplying before dividing, so rounding does not
        // add up: a dx of 25 gives 2, 5, 7 and so on, and exactly 25 at the last step.
        XTestFakeMotionEvent(t.display, -1, t.x + dx * step / kSteps, t.y + dy * step / kSteps, CurrentTime);
        XFlush(t.display);
        run(step == 1 ? 200 : 30);
    }
    XTestFakeButtonEvent(t.display, 1, False, CurrentTime);
    XFlush(t.display);
    run(300);
    return true;
}

bool SendDoubleClick(GtkWidget* widget, double x, double y, std::string& error) {
    Target t;
    const graphene_point_t at = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
    if (!InputTarget(widget, &at, t, error)) return false;
    XTestFakeMotionEvent(t.display, -1, t.x, t.y, CurrentTime);
    // Nothing runs between the clicks and the pointer stays put, so they come close enough
    // together to count as a double click.
    for (int i = 0; i < 2; ++i) {
        XTestFakeButtonEvent(t.display, 1, True, CurrentTime);
        XTestFakeButtonEvent(t.display, 1, False, CurrentTime);
    }
    XFlush(t.display);
    return true;
}

bool WindowOrigin(GtkWidget* window, int& x, int& y, std::string& error) {
    Display* display = nullptr;
    Window xid = 0;
    // Given explicitly, since a null point would mean the centre.
    const graphene_point_t corner = GRAPHENE_POINT_INIT(0, 0);
    return PointOnScreen(window, &corner, display, xid, x, y, error);
}

bool SendKey(GtkWindow* window, const std::string& key, std::string& error) {
    return SendKeyTo(GTK_WIDGET(window), key, error);
}

bool SendKeyTo(GtkWidget* widget, const std::string& key, std::string& error) {
    Target t;
    return InputTarget(widget, nullptr, t, error) && PressKey(t, key, error);
}

bool WindowFramed(GtkWindow* window, bool& framed, std::string& error) {
    Target t;
    if (!InputTarget(GTK_WIDGET(window), nullptr, t, error)) return false;
    // Stays false, with success returned, when the property is missing or has another form.
    framed = false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom extents = XInternAtom(t.display, "_NET_FRAME_EXTENTS", False);
    // The length 4 counts 32-bit items. Xlib hands format 32 data over as an array of long, even
    // where a long has 64 bits, hence the cast below.
    if (XGetWindowProperty(t.display, t.xid, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success &&
        data && format == 32 && count == 4) {
        // left, right, top, bottom
        const auto* sizes = reinterpret_cast<const long*>(data);
        // One side is enough: 0, 0, 37, 0 is framed, four zeros are not.
        for (unsigned long i = 0; i < count; ++i) framed = framed || sizes[i] > 0;
    }
    // Outside the check above, because Xlib may have allocated a buffer that the check turned
    // down.
    if (data) XFree(data);
    return true;
}

}  // namespace qrv
