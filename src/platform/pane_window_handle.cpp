#include "platform/pane_window_handle.h"

#include "platform/webkit_pane.h"

#include <webkit/webkit.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace qrv {

namespace {

// A press on the pane: whether it fell on an empty area is known once the
// page has answered, which may come after the pointer has moved. The page
// claims every press for itself, so the handle watches the raw events.
struct HandleState {
    std::function<void()> onDoubleClick;
    unsigned press = 0;             // counts presses, so that a late answer finds its own
    bool down = false;              // the first button is held since a press on the pane
    std::optional<bool> empty;      // the page's answer for this press
    bool crossed = false;           // the pointer went past the drag threshold
    double startX = 0, startY = 0;  // surface coordinates of the press
    guint32 lastPressTime = 0;
    double lastX = -1e9, lastY = -1e9;
    bool doubled = false;  // this press is the second of a double click
    GdkDevice* device = nullptr;
    guint32 time = 0;
};

using StatePointer = std::shared_ptr<HandleState>;

// Asks the page about a point of the widget; answer gets whether it is
// empty (false when the page cannot say).
void AskPage(GtkWidget* view, double x, double y, std::function<void(bool)> answer) {
    const double zoom = webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(view));
    const std::string script = EmptyAreaScript(x / zoom, y / zoom);
    using Answer = std::function<void(bool)>;
    webkit_web_view_evaluate_javascript(
        WEBKIT_WEB_VIEW(view), script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            const bool empty = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
            if (value) g_object_unref(value);
            if (error) g_error_free(error);
            (*answer)(empty);
        },
        new Answer(std::move(answer)));
}

// The desktop moves the window from here on, as it does for a title bar.
void BeginMove(GtkWidget* view, HandleState& state) {
    state.down = false;
    GtkNative* native = gtk_widget_get_native(view);
    GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr;
    if (!surface || !GDK_IS_TOPLEVEL(surface) || !state.device) return;
    gdk_toplevel_begin_move(GDK_TOPLEVEL(surface), state.device, GDK_BUTTON_PRIMARY, state.startX,
                            state.startY, state.time);
}

// A point of the surface in the widget's coordinates.
bool WidgetPoint(GtkWidget* view, double x, double y, graphene_point_t& out) {
    GtkNative* native = gtk_widget_get_native(view);
    if (!native) return false;
    double nx = 0, ny = 0;
    gtk_native_get_surface_transform(native, &nx, &ny);
    const graphene_point_t inNative =
        GRAPHENE_POINT_INIT(static_cast<float>(x - nx), static_cast<float>(y - ny));
    return gtk_widget_compute_point(GTK_WIDGET(native), view, &inNative, &out);
}

void Press(GtkWidget* view, const StatePointer& state, GdkEvent* event) {
    double x = 0, y = 0;
    gdk_event_get_position(event, &x, &y);
    const guint32 time = gdk_event_get_time(event);
    GtkSettings* settings = gtk_widget_get_settings(view);
    int doubleTime = 400, doubleDistance = 5;
    g_object_get(settings, "gtk-double-click-time", &doubleTime, "gtk-double-click-distance", &doubleDistance,
                 nullptr);
    state->doubled = !state->doubled && time - state->lastPressTime <= static_cast<guint32>(doubleTime) &&
                     std::abs(x - state->lastX) <= doubleDistance &&
                     std::abs(y - state->lastY) <= doubleDistance;
    state->lastPressTime = time;
    state->lastX = x;
    state->lastY = y;
    state->press++;
    state->down = true;
    state->empty.reset();
    state->crossed = false;
    state->startX = x;
    state->startY = y;
    state->device = gdk_event_get_device(event);
    state->time = time;
    graphene_point_t at;
    if (!WidgetPoint(view, x, y, at)) return;
    const unsigned press = state->press;
    const bool doubled = state->doubled;
    std::weak_ptr<HandleState> weak = state;
    // The view outlives no answer: hold it until the answer comes.
    GtkWidget* held = GTK_WIDGET(g_object_ref(view));
    AskPage(view, at.x, at.y, [weak, press, doubled, held](bool empty) {
        StatePointer state = weak.lock();
        if (state && state->press == press) {
            state->empty = empty;
            if (empty && doubled) {
                state->down = false;
                if (state->onDoubleClick) state->onDoubleClick();
            } else if (empty && state->down && state->crossed) {
                BeginMove(held, *state);
            }
        }
        g_object_unref(held);
    });
}

gboolean OnEvent(GtkEventControllerLegacy* controller, GdkEvent* event, gpointer data) {
    const StatePointer& state = *static_cast<StatePointer*>(data);
    GtkWidget* view = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
    switch (gdk_event_get_event_type(event)) {
        case GDK_BUTTON_PRESS:
            if (gdk_button_event_get_button(event) == GDK_BUTTON_PRIMARY) Press(view, state, event);
            break;
        case GDK_BUTTON_RELEASE: state->down = false; break;
        case GDK_MOTION_NOTIFY: {
            if (!state->down || state->crossed) break;
            double x = 0, y = 0;
            gdk_event_get_position(event, &x, &y);
            state->time = gdk_event_get_time(event);
            if (!gtk_drag_check_threshold(view, 0, 0, static_cast<int>(x - state->startX),
                                          static_cast<int>(y - state->startY)))
                break;
            state->crossed = true;
            if (state->empty == true) {
                BeginMove(view, *state);
                return TRUE;  // the page gets no drag of its own from it
            }
            break;
        }
        default: break;
    }
    return FALSE;
}

void Forget(gpointer data, GClosure*) {
    delete static_cast<StatePointer*>(data);
}

}  // namespace

std::string EmptyAreaScript(double x, double y) {
    char point[64];
    std::snprintf(point, sizeof point, "%.1f,%.1f", x, y);
    // Whatever takes a press itself, or sits inside something that does.
    return std::string(
               "(function(x,y){var e=document.elementFromPoint(x,y);"
               "for(;e&&e.nodeType===1;e=e.parentElement){"
               "if(e.matches('a[href],button,input,select,textarea,label,option,summary,details,video,"
               "audio,iframe,object,embed,[onclick],[onmousedown],[onmouseup],[ondblclick],"
               "[contenteditable],[tabindex],[draggable=true],[role=button],[role=link]'))return false;"
               "if(e.onclick||e.onmousedown||e.onmouseup||e.ondblclick)return false;}"
               "return true;})(") +
           point + ")";
}

void MakePaneWindowHandle(WebKitPane& pane, std::function<void()> onDoubleClick) {
    auto state = std::make_shared<HandleState>();
    state->onDoubleClick = std::move(onDoubleClick);
    // Before the page sees them; the events go on to the page all the same.
    GtkEventController* events = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(events, GTK_PHASE_CAPTURE);
    g_signal_connect_data(events, "event", G_CALLBACK(OnEvent), new StatePointer(state), Forget,
                          G_CONNECT_DEFAULT);
    gtk_widget_add_controller(pane.Widget(), events);
}

}  // namespace qrv
