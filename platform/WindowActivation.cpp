/*
 * Opens a separate XCB connection to the display named by DISPLAY and takes a fresh server time
 * stamp through a property change on a hidden probe window. It then either sends a
 * _NET_ACTIVE_WINDOW request to the root window, when a live window manager supports it, or raises
 * the window and sets the input focus directly. The connection and every reply are held by
 * unique_ptr deleters, so each return path releases them.
 */
#include "WindowActivation.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <xcb/xcb.h>

namespace {

// XCB allocates replies and events with malloc, so they must be released with free.
struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using XcbReply = std::unique_ptr<T, FreeDeleter>;

struct ConnectionCloser {
    // xcb_connect returns an object even when it fails, and that object still has to be
    // disconnected; the deleter covers that case too.
    void operator()(xcb_connection_t *c) const { xcb_disconnect(c); }
};

xcb_atom_t Atom(xcb_connection_t *c, const char *name)
{
    // only_if_exists 0 creates the atom when it is missing. A failed request gives XCB_ATOM_NONE.
    XcbReply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The first 32-bit value of a window property of the given type, or none.
bool FirstValue(xcb_connection_t *c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type, uint32_t &value)
{
    // Only one 32-bit unit is requested. A reply of another format, or one shorter than four
    // bytes, gives false.
    XcbReply<xcb_get_property_reply_t> r(xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, 1), nullptr));
    if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 4)
        return false;
    value = *static_cast<const uint32_t *>(xcb_get_property_value(r.get()));
    return true;
}

// Whether a window manager runs and takes activation requests: its check window must name itself
// (a manager that ended leaves the root's property behind) and its list must hold the request.
bool ManagerActivates(xcb_connection_t *c, xcb_window_t root, xcb_atom_t activeWindow)
{
    const xcb_atom_t check = Atom(c, "_NET_SUPPORTING_WM_CHECK");
    uint32_t wm = 0;
    uint32_t self = 0;
    if (!FirstValue(c, root, check, XCB_ATOM_WINDOW, wm) || !FirstValue(c, wm, check, XCB_ATOM_WINDOW, self) || self != wm)
        return false;
    XcbReply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, Atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 0, 4096), nullptr));
    if (!r || r->format != 32)
        return false;
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(r.get()));
    // The value length is in bytes; 4 bytes make one 32-bit atom, and at most 4096 are read.
    const int n = xcb_get_property_value_length(r.get()) / 4;
    for (int i = 0; i < n; ++i)
        if (atoms[i] == activeWindow)
            return true;
    return false;
}

// The server's time now: an empty append to a property of a window of this connection comes
// back as a property notification stamped with it.
xcb_timestamp_t ServerTime(xcb_connection_t *c, xcb_window_t root)
{
    const xcb_window_t probe = xcb_generate_id(c);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // The window is an input-only 1x1 window off the visible area. It selects property-change
    // events so that the server reports the change made to it.
    xcb_create_window(c, 0, probe, root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_EVENT_MASK, &mask);
    // Appending zero bytes leaves the property as it was but still produces a PropertyNotify
    // carrying the server's time.
    xcb_change_property(c, XCB_PROP_MODE_APPEND, probe, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(c);
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    // Other events that arrive first are discarded. If the connection breaks, the wait returns
    // null and the time stays XCB_CURRENT_TIME.
    while (xcb_generic_event_t *e = xcb_wait_for_event(c)) {
        XcbReply<xcb_generic_event_t> event(e);
        // The top bit marks events sent with SendEvent; masking it out lets those match as well.
        if ((e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(e);
            if (notify->window == probe) {
                time = notify->time;
                break;
            }
        }
    }
    xcb_destroy_window(c, probe);
    return time;
}

} // namespace

bool ActivateX11Window(quintptr window, bool raise)
{
    if (!window || !qEnvironmentVariableIsSet("DISPLAY"))
        return false;
    int screenNumber = 0;
    std::unique_ptr<xcb_connection_t, ConnectionCloser> connection(xcb_connect(nullptr, &screenNumber));
    xcb_connection_t *c = connection.get();
    if (xcb_connection_has_error(c))
        return false;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // xcb_connect reports the screen taken from DISPLAY, so ":0.1" gives 1 and the iterator steps
    // once.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem)
        return false;
    const xcb_window_t root = it.data->root;
    const auto target = xcb_window_t(window);
    const xcb_timestamp_t time = ServerTime(c, root);
    const xcb_atom_t activeWindow = Atom(c, "_NET_ACTIVE_WINDOW");

    if (ManagerActivates(c, root, activeWindow)) {
        // The request of an application (source 1) that acts on behalf of its user at this time.
        const xcb_atom_t userTime = Atom(c, "_NET_WM_USER_TIME");
        // The window's user time is set to the fresh stamp, so the window manager weighs the
        // request as recent user activity.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, target, userTime, XCB_ATOM_CARDINAL, 32, 1, &time);
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = target;
        message.type = activeWindow;
        // The fields are source 1 for an application, then the time stamp, then the requester's
        // active window, which is none here.
        message.data.data32[0] = 1;
        message.data.data32[1] = time;
        message.data.data32[2] = XCB_NONE;
        // The message goes to the root with the substructure masks that window managers listen on.
        // True means only that the server accepted the event, not that the window was activated.
        XcbReply<xcb_generic_error_t> error(xcb_request_check(
            c, xcb_send_event_checked(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                      reinterpret_cast<const char *>(&message))));
        return !error;
    }

    if (raise) {
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        // Stack mode above, given without a sibling, puts the window on top of its siblings.
        xcb_configure_window(c, target, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    }
    XcbReply<xcb_generic_error_t> error(
        xcb_request_check(c, xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_PARENT, target, time)));
    return !error;
}
