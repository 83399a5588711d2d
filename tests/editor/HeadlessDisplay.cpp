/*
 * Points DISPLAY at the member X server and holds one connection there, with the window manager's
 * atoms interned on it.
 */
#include "tests/editor/HeadlessDisplay.h"

#include <cstdlib>

#include <X11/Xlib.h>

HeadlessDisplay::HeadlessDisplay()
{
    // An empty server name leaves display null, so isOpen reports false.
    if (server.displayName.empty())
        return;

    setenv ("DISPLAY", server.displayName.c_str(), 1);
    display = XOpenDisplay (server.displayName.c_str());

    if (display != nullptr)
        internWindowManagerAtoms (display);
}

HeadlessDisplay::~HeadlessDisplay()
{
    if (display != nullptr)
        XCloseDisplay (display);
}
