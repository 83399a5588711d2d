/*
 * Picks which window receives the focus and names each result for the page. The walk gives up
 * ("skipped") unless the focus is in the editor's window or below it. It then tries parent, root
 * owner and root in that order.
 */
#include "editor/FocusReturnWalk.h"

const char* toText (FocusReturnResult result)
{
    switch (result)
    {
        // skipped breaks out to the final return, which also covers any value outside the enum.
        case FocusReturnResult::ok:      return "ok";
        case FocusReturnResult::failed:  return "failed";
        case FocusReturnResult::skipped: break;
    }

    return "skipped";
}

namespace
{
platform::WindowHandle chooseHostWindow (platform::WindowHandle editorWindow, platform::FocusWindows& windows)
{
    if (auto* parent = windows.parent (editorWindow))
        return parent;

    // A root owner equal to the editor window itself is passed over.
    if (auto* owner = windows.rootOwner (editorWindow); owner != nullptr && owner != editorWindow)
        return owner;

    return windows.root (editorWindow);
}
} // namespace

FocusReturnResult moveFocusToHostWindow (platform::WindowHandle editorWindow, platform::FocusWindows& windows)
{
    if (editorWindow == nullptr)
        return FocusReturnResult::skipped;

    auto* focus = windows.focusWindow();

    if (focus == nullptr || (focus != editorWindow && ! windows.isChild (editorWindow, focus)))
        return FocusReturnResult::skipped;

    auto* target = chooseHostWindow (editorWindow, windows);

    if (target == nullptr)
        return FocusReturnResult::failed;

    // A null return from setFocus counts as failed.
    return windows.setFocus (target) != nullptr ? FocusReturnResult::ok : FocusReturnResult::failed;
}
