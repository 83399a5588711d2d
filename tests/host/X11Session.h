#pragma once

#include <string>

namespace tarnwell::host
{
// Makes the atoms that a window manager would have made, so that the framework's windows also
// work on a bare X server; harmless where a window manager runs. False without a display.
bool internWindowManagerAtoms();

// Reports each X protocol error on standard error and goes on, as desktop hosts do; the
// library's own handler would end the process. While an editor closes, a request can meet a
// window that has just gone with the web engine's process.
void reportXErrorsWithoutEnding();

// Unmaps or maps a top-level window, as hosts close and reopen a plug-in's window: the windows
// inside it stay mapped and only cease to be viewable.
void setTopLevelMapped (unsigned long window, bool mapped);

// Where the X input focus lies, seen from the host's top-level window: "host" for that window
// or a window directly inside it (the one that embeds the editor, or that a nested editor's
// embedding window sits in), "plugin" for anything deeper, "elsewhere" or "none" otherwise.
std::string describeInputFocus (unsigned long hostWindow);
} // namespace tarnwell::host
