#include "platform/FocusWindows.h"

#include <windows.h>

namespace platform
{
namespace
{
HWND toWindow (WindowHandle handle) { return static_cast<HWND> (handle); }

// The focus calls of the calling thread's input queue.
class WindowsFocusWindows final : public FocusWindows
{
public:
    WindowHandle focusWindow() override                                { return GetFocus(); }
    bool isChild (WindowHandle ancestor, WindowHandle window) override { return IsChild (toWindow (ancestor), toWindow (window)) != FALSE; }
    WindowHandle parent (WindowHandle window) override                 { return GetParent (toWindow (window)); }
    WindowHandle rootOwner (WindowHandle window) override              { return GetAncestor (toWindow (window), GA_ROOTOWNER); }
    WindowHandle root (WindowHandle window) override                   { return GetAncestor (toWindow (window), GA_ROOT); }

    WindowHandle setFocus (WindowHandle window) override
    {
        // A null answer means refusal or no earlier focus; only a cleared last error tells them apart.
        SetLastError (0);
        return SetFocus (toWindow (window));
    }
};
} // namespace

std::unique_ptr<FocusWindows> openFocusWindows()
{
    return std::make_unique<WindowsFocusWindows>();
}
} // namespace platform
