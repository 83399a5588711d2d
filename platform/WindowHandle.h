#pragma once

namespace platform
{
// A window as the framework's peers hand it out: an HWND on Windows, an X11 window id on Linux.
using WindowHandle = void*;
} // namespace platform
