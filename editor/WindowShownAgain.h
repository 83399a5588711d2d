#pragma once

#include "platform/WindowVisibility.h"

#include <memory>
#include <optional>

// Tells when a window that could not be seen can be seen again: hosts close a plug-in's window
// by hiding it and reopen it by showing the same editor again.
class WindowShownAgain
{
public:
    // True when the window is viewable and was not at the call before; the first call only looks.
    bool poll (platform::WindowHandle window);

private:
    std::unique_ptr<platform::WindowVisibility> visibility = platform::openWindowVisibility();
    std::optional<bool> wasViewable;
};
