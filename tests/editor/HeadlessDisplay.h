#pragma once

#include "support/HeadlessX11.h"

// An X server of its own with the window manager's atoms, kept open by one connection so
// that they stay; DISPLAY points at it while it lives.
class HeadlessDisplay
{
public:
    HeadlessDisplay();
    ~HeadlessDisplay();

    HeadlessDisplay (const HeadlessDisplay&) = delete;
    HeadlessDisplay& operator= (const HeadlessDisplay&) = delete;

    bool isOpen() const noexcept { return display != nullptr; }

private:
    XvfbServer server { "1024x768x24" };
    _XDisplay* display = nullptr;
};
