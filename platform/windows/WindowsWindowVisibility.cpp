#include "platform/WindowVisibility.h"

#include <windows.h>

namespace platform
{
namespace
{
// A window is visible to IsWindowVisible when it and all its parents have the visible style.
class WindowsWindowVisibility final : public WindowVisibility
{
public:
    bool isViewable (WindowHandle window) override { return IsWindowVisible (static_cast<HWND> (window)) != FALSE; }
};
} // namespace

std::unique_ptr<WindowVisibility> openWindowVisibility()
{
    return std::make_unique<WindowsWindowVisibility>();
}
} // namespace platform
