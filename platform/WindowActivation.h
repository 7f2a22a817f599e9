#pragma once
// Bringing a top-level window of this program to the front with the keyboard focus on an X server,
// when the request does not come from a user's input event (the hand-over of a second start).
//
// The X server ignores a focus change stamped earlier than the last one, and window managers weigh
// an activation request by its time stamp. A request stamped with the last input event this
// program saw is therefore refused as soon as the user worked in another window since then. Here
// a fresh time stamp is taken from the server first; then, as the window-manager conventions ask,
// the window manager is asked to activate the window when one runs and announces
// _NET_ACTIVE_WINDOW, else (a bare server) the window is raised and given the input focus directly.
#include <QtGlobal>

// Activates the X window (the native id of a shown top-level window) on the display named by
// DISPLAY; on a bare server it is raised too when raise says so. False when there is no X server
// to reach or the server refused the focus change.
bool ActivateX11Window(quintptr window, bool raise = true);
