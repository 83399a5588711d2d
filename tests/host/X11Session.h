#pragma once

#include <string>

namespace tarnwell::host
{
// Makes the atoms that a window manager would have made, so that the framework's windows also
// work on a bare X server; harmless where a window manager runs. False without a display.
bool internWindowManagerAtoms();

// Where the X input focus lies, seen from the host's top-level window: "host" for that window
// or the embedding window directly inside it, "plugin" for the plug-in's window or anything
// below it, "elsewhere" or "none" otherwise.
std::string describeInputFocus (unsigned long hostWindow);
} // namespace tarnwell::host
