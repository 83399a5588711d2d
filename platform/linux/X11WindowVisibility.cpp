#include "platform/WindowVisibility.h"
#include "platform/linux/X11ErrorTrap.h"

#include <X11/Xlib.h>

#include <cstdint>

namespace platform
{
namespace
{
// X keeps the answer itself: a window is viewable when it and all its ancestors are mapped.
// Over a connection of its own, closed at the end; without one every window answers false.
class X11WindowVisibility final : public WindowVisibility
{
public:
    X11WindowVisibility() : display (XOpenDisplay (nullptr)) {}

    ~X11WindowVisibility() override
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    X11WindowVisibility (const X11WindowVisibility&) = delete;
    X11WindowVisibility& operator= (const X11WindowVisibility&) = delete;

    bool isViewable (WindowHandle window) override
    {
        if (display == nullptr || window == nullptr)
            return false;

        X11ErrorTrap trap (display);
        XWindowAttributes attributes {};
        const auto status = XGetWindowAttributes (display, static_cast<Window> (reinterpret_cast<std::uintptr_t> (window)),
                                                  &attributes);
        return status != 0 && ! trap.anyError() && attributes.map_state == IsViewable;
    }

private:
    Display* display;
};
} // namespace

std::unique_ptr<WindowVisibility> openWindowVisibility()
{
    return std::make_unique<X11WindowVisibility>();
}
} // namespace platform
