#pragma once

#include "platform/WindowHandle.h"

#include <memory>

namespace platform
{
// The keyboard-focus calls of the windows on the calling thread, answering as the Windows
// calls do. A window that has vanished answers like a missing one.
class FocusWindows
{
public:
    virtual ~FocusWindows() = default;

    // The window holding the keyboard focus, or null.
    virtual WindowHandle focusWindow() = 0;

    // True when `window` lies anywhere below `ancestor`; a window is not its own child.
    virtual bool isChild (WindowHandle ancestor, WindowHandle window) = 0;

    // The parent of a child window; null for a top-level window.
    virtual WindowHandle parent (WindowHandle window) = 0;

    // The end of the chain of parents and owners: the window's top-level window, or the
    // last owner of that top-level window's chain of owners.
    virtual WindowHandle rootOwner (WindowHandle window) = 0;

    // The window's top-level window; a top-level window is its own root.
    virtual WindowHandle root (WindowHandle window) = 0;

    // Gives the focus to `window`. Answers the window that had the focus before, or null
    // when the focus could not be moved (or no window had it).
    virtual WindowHandle setFocus (WindowHandle window) = 0;
};

// The system's focus calls, for use on the thread that owns the windows.
std::unique_ptr<FocusWindows> openFocusWindows();
} // namespace platform
