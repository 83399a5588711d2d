#pragma once

#include "platform/FocusWindows.h"

struct _XDisplay;

namespace platform
{
// The focus calls over an X11 connection. The input focus is the server's; the window tree
// comes from XQueryTree; a window's owner is its WM_TRANSIENT_FOR. A window that carries
// WM_STATE is a client's top-level window even when a window manager has put a frame
// around it, so frames are never parents or roots. Without a connection every call
// answers null or false.
//
// Toolkits take keys only at their top-level windows, or at a focus window of their own
// inside one, not at the windows they embed other programs' windows in. So the focus given to
// a window inside a client's top-level window goes to that top-level window, as a window
// manager gives it, and when the client lists WM_TAKE_FOCUS it is asked to take the focus,
// which lets it move the focus on to its own focus window.
class X11FocusWindows final : public FocusWindows
{
public:
    // Uses a connection that stays the caller's.
    explicit X11FocusWindows (_XDisplay* display);

    // Opens its own connection to the default display, and closes it at the end.
    static std::unique_ptr<X11FocusWindows> openDefaultDisplay();

    ~X11FocusWindows() override;

    X11FocusWindows (const X11FocusWindows&) = delete;
    X11FocusWindows& operator= (const X11FocusWindows&) = delete;

    WindowHandle focusWindow() override;
    bool isChild (WindowHandle ancestor, WindowHandle window) override;
    WindowHandle parent (WindowHandle window) override;
    WindowHandle rootOwner (WindowHandle window) override;
    WindowHandle root (WindowHandle window) override;
    WindowHandle setFocus (WindowHandle window) override;

private:
    X11FocusWindows (_XDisplay* display, bool ownsDisplay);

    _XDisplay* display;
    bool ownsDisplay;
};
} // namespace platform
