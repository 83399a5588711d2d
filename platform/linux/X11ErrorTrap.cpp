/*
 * Sends Xlib errors to the living trap through one process-wide handler, which marks that trap for
 * errors on its display and passes the others on. Each XSync flushes requests, so their errors
 * arrive inside or outside the trap as intended.
 */
#include "platform/linux/X11ErrorTrap.h"

namespace platform
{
X11ErrorTrap::X11ErrorTrap (Display* connection) : display (connection)
{
    XSync (display, False);
    activeTrap.store (this);
    previousHandler = XSetErrorHandler (&recordError);
}

X11ErrorTrap::~X11ErrorTrap()
{
    // Syncs before restoring, so errors of requests made under the trap still reach it.
    XSync (display, False);
    XSetErrorHandler (previousHandler);
    activeTrap.store (nullptr);
}

bool X11ErrorTrap::anyError()
{
    XSync (display, False);
    return errorSeen;
}

int X11ErrorTrap::recordError (Display* connection, XErrorEvent* event)
{
    auto* trap = activeTrap.load();

    if (trap != nullptr && trap->display == connection)
    {
        trap->errorSeen = true;
        return 0;
    }

    return trap != nullptr && trap->previousHandler != nullptr ? trap->previousHandler (connection, event) : 0;
}
} // namespace platform
