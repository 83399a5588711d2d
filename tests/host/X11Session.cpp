#include "X11Session.h"

#include <X11/Xlib.h>

namespace tarnwell::host
{
namespace
{
struct DisplayConnection
{
    DisplayConnection() : display (XOpenDisplay (nullptr)) {}
    ~DisplayConnection()
    {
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

    if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return 0;

    if (children != nullptr)
        XFree (children);

    return parent == root ? 0 : parent;
}
} // namespace

bool internWindowManagerAtoms()
{
    const DisplayConnection connection;

    if (connection.display == nullptr)
        return false;

    for (const char* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_STATE", "_NET_WM_PING",
                              "_NET_WM_STATE", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE",
                              "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_NAME", "_NET_WM_PID", "_NET_WM_ICON",
                              "_NET_FRAME_EXTENTS", "_NET_ACTIVE_WINDOW", "_MOTIF_WM_HINTS", "XdndAware",
                              "UTF8_STRING", "CLIPBOARD", "TARGETS", "_XEMBED", "_XEMBED_INFO" })
        XInternAtom (connection.display, name, False);

    XSync (connection.display, False);
    return true;
}

std::string describeInputFocus (unsigned long hostWindow)
{
    const DisplayConnection connection;

    if (connection.display == nullptr)
        return "none";

    Window focus = 0;
    int revertTo = 0;
    XGetInputFocus (connection.display, &focus, &revertTo);

    if (focus == 0 || focus == PointerRoot)
        return "none";

    int depth = 0;

    for (auto window = focus; window != 0; window = parentOf (connection.display, window), ++depth)
        if (window == hostWindow)
            return depth <= 1 ? "host" : "plugin";

    return "elsewhere";
}
} // namespace tarnwell::host
