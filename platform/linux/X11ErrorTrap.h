#pragma once

#include <X11/Xlib.h>

#include <atomic>

namespace platform
{
// While it lives, X errors on its connection are recorded here instead of reaching the
// process-wide handler (whose default ends the process): windows of other processes, such
// as the web engine's or the host's, can vanish at any moment. Errors of other connections
// pass on.
class X11ErrorTrap
{
public:
    explicit X11ErrorTrap (Display* connection);
    ~X11ErrorTrap();

    X11ErrorTrap (const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator= (const X11ErrorTrap&) = delete;

    bool anyError();

private:
    static int recordError (Display* connection, XErrorEvent* event);

    static inline std::atomic<X11ErrorTrap*> activeTrap { nullptr };

    Display* display;
    XErrorHandler previousHandler = nullptr;
    bool errorSeen = false;
};
} // namespace platform
