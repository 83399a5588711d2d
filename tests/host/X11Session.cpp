/*
 * Carries out the X11 helpers for the test host. Each call opens its own display connection
 * through DisplayConnection, which closes it on return, so no connection is kept between calls.
 * The error handler, once set, stays for the process. describeInputFocus climbs from the focused
 * window through parentOf up to the top level.
 */
#include "X11Session.h"

#include "support/HeadlessX11.h"

#include <X11/Xlib.h>

#include <iostream>

namespace tarnwell::host
{
namespace
{
struct DisplayConnection
{
    DisplayConnection() : display (XOpenDisplay (nullptr)) {}
    ~DisplayConnection()
    {
        // XOpenDisplay gives null without a reachable display; callers check before use, and
        // copying is deleted so the display is closed once.
        if (display != nullptr)
            XCloseDisplay (display);
    }

    DisplayConnection (const DisplayConnection&) = delete;
    DisplayConnection& operator= (const DisplayConnection&) = delete;

    Display* display;
};

Window parentOf (Display* display, Window window)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;

    // A failed query, as for a window already gone, yields 0 and ends the caller's climb.
    if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return 0;

    if (children != nullptr)
        XFree (children);

    // A child of the root is a top-level window, so the climb stops there.
    return parent == root ? 0 : parent;
}

int reportXError (Display* display, XErrorEvent* error)
{
    char text[128] = {};
    XGetErrorText (display, error->error_code, text, sizeof (text));
    std::cerr << "X error: " << text << " in request " << (int) error->request_code << '\n';
    // Returning lets Xlib go on rather than end the process.
    return 0;
}
} // namespace

bool internWindowManagerAtoms()
{
    const DisplayConnection connection;

    if (connection.display == nullptr)
        return false;

    ::internWindowManagerAtoms (connection.display);
    return true;
}

void reportXErrorsWithoutEnding()
{
    XSetErrorHandler (reportXError);
}

void setTopLevelMapped (unsigned long window, bool mapped)
{
    const DisplayConnection connection;

    if (connection.display == nullptr)
        return;

    if (mapped)
        XMapWindow (connection.display, window);
    else
        XWithdrawWindow (connection.display, window, DefaultScreen (connection.display));

    XSync (connection.display, False);
}

std::string describeInputFocus (unsigned long hostWindow)
{
    const DisplayConnection connection;

    if (connection.display == nullptr)
        return "none";

    Window focus = 0;
    int revertTo = 0;
    XGetInputFocus (connection.display, &focus, &revertTo);

    // PointerRoot names no window.
    if (focus == 0 || focus == PointerRoot)
        return "none";

    int depth = 0;

    // Focus on the host window is depth 0 and its child is 1, both "host"; a grandchild at depth 2
    // is "plugin".
    for (auto window = focus; window != 0; window = parentOf (connection.display, window), ++depth)
        if (window == hostWindow)
            return depth <= 1 ? "host" : "plugin";

    return "elsewhere";
}
} // namespace tarnwell::host
