#pragma once

#include "platform/WindowHandle.h"

#include <memory>

namespace platform
{
// Whether windows can be seen as far as the window tree goes: a host that closes a plug-in's
// window by hiding it (or a window above it) leaves the plug-in's own window shown inside a
// hidden one. Windows covered by others or off the screen still count as seen.
class WindowVisibility
{
public:
    virtual ~WindowVisibility() = default;

    // True when the window and every window above it are shown; false when any of them is
    // hidden, and for a window that has vanished.
    virtual bool isViewable (WindowHandle window) = 0;
};

// The system's answer, for use on the thread that owns the windows.
std::unique_ptr<WindowVisibility> openWindowVisibility();
} // namespace platform
