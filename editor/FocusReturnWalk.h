#pragma once

#include "platform/FocusWindows.h"

enum class FocusReturnResult
{
    ok,
    failed,
    skipped
};

// "ok", "failed" or "skipped": the answer that the page receives.
const char* toText (FocusReturnResult result);

// When the keyboard focus lies in the editor's window or below it, gives it to the nearest
// host window: the editor window's parent, else its root owner, else its root (for a
// top-level editor window that is the window itself, away from the web view's inner
// windows). A null editor window (not on screen) or focus elsewhere is skipped.
FocusReturnResult moveFocusToHostWindow (platform::WindowHandle editorWindow, platform::FocusWindows& windows);
