/*
 * Implements FocusWindows over Xlib, climbing the window tree with XQueryTree and telling managed
 * top-level windows apart by their WM_STATE property. Each server query runs under an
 * X11ErrorTrap, so a window that has vanished yields None or null instead of ending the process.
 * rootOwner follows transient-for hints from top-level to top-level. setFocus gives the input
 * focus to the managed top-level window, or to the window itself when no window manager runs. It
 * then sends WM_TAKE_FOCUS when that top-level lists it.
 */
#include "platform/linux/X11FocusWindows.h"
#include "platform/linux/X11ErrorTrap.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace platform
{
namespace
{
// Owners form chains a few windows long; a longer chain is a cycle.
constexpr int maxOwnerHops = 64;

WindowHandle toHandle (Window window)
{
    // An X window id travels inside the pointer-sized handle.
    return reinterpret_cast<WindowHandle> (static_cast<std::uintptr_t> (window));
}

Window toWindow (WindowHandle handle)
{
    return static_cast<Window> (reinterpret_cast<std::uintptr_t> (handle));
}

struct TreeLinks
{
    Window parent = None;   // None for a root window
    Window root = None;
};

std::optional<TreeLinks> queryTree (Display* display, Window window)
{
    X11ErrorTrap trap (display);
    TreeLinks links;
    Window* children = nullptr;
    unsigned int childCount = 0;
    const auto status = XQueryTree (display, window, &links.root, &links.parent, &children, &childCount);

    // The child list is freed on every path, even when the query failed.
    if (children != nullptr)
        XFree (children);

    if (status == 0 || trap.anyError())
        return std::nullopt;

    return links;
}

// Window managers put WM_STATE on the client windows that they manage.
bool isClientTopLevel (Display* display, Window window)
{
    // With only-if-exists True, a missing atom means no window has WM_STATE, and the property read
    // is skipped.
    const auto wmState = XInternAtom (display, "WM_STATE", True);

    if (wmState == None)
        return false;

    X11ErrorTrap trap (display);
    Atom type = None;
    int format = 0;
    unsigned long itemCount = 0, bytesAfter = 0;
    unsigned char* data = nullptr;
    // A length of 0 fetches no data: only the answered type is needed, and None means the property
    // is absent.
    const auto status = XGetWindowProperty (display, window, wmState, 0, 0, False, AnyPropertyType,
                                            &type, &format, &itemCount, &bytesAfter, &data);
    if (data != nullptr)
        XFree (data);

    return status == Success && ! trap.anyError() && type != None;
}

// The window's top-level window, or None for a root window or a window that has vanished.
Window topLevelOf (Display* display, Window window)
{
    for (auto current = window;;)
    {
        // Without a window manager no window has WM_STATE, and the child of the root then counts
        // as the top-level window.
        if (isClientTopLevel (display, current))
            return current;

        const auto links = queryTree (display, current);

        if (! links || links->parent == None)
            return None;

        if (links->parent == links->root)
            return current;

        current = links->parent;
    }
}

Window ownerOf (Display* display, Window window)
{
    X11ErrorTrap trap (display);
    Window owner = None;

    // XGetTransientForHint answers 0 when the window has no such hint.
    if (XGetTransientForHint (display, window, &owner) == 0 || trap.anyError())
        return None;

    return owner;
}

// The client top-level window that `window` lies inside, or None when it lies in none (no
// window manager runs) or is one itself.
Window clientTopLevelAbove (Display* display, Window window)
{
    for (auto current = window;;)
    {
        const auto links = queryTree (display, current);

        // Reaching the root's child without meeting WM_STATE means there is no managed window
        // above.
        if (! links || links->parent == None || links->parent == links->root)
            return None;

        if (isClientTopLevel (display, links->parent))
            return links->parent;

        current = links->parent;
    }
}

// Clients that list WM_TAKE_FOCUS choose their own focus window when asked.
bool takesFocusWhenAsked (Display* display, Window topLevel)
{
    const auto takeFocus = XInternAtom (display, "WM_TAKE_FOCUS", False);
    X11ErrorTrap trap (display);
    Atom* protocols = nullptr;
    int count = 0;
    const auto read = XGetWMProtocols (display, topLevel, &protocols, &count) != 0 && ! trap.anyError();
    // protocols is only searched when the read succeeded.
    const auto listed = read && std::find (protocols, protocols + count, takeFocus) != protocols + count;

    if (protocols != nullptr)
        XFree (protocols);

    return listed;
}

// False when the server refused it.
bool giveInputFocus (Display* display, Window window)
{
    X11ErrorTrap trap (display);
    // RevertToParent sends the focus to the parent if this window becomes unviewable.
    XSetInputFocus (display, window, RevertToParent, CurrentTime);
    return ! trap.anyError();
}

void askToTakeFocus (Display* display, Window topLevel)
{
    XEvent message {};
    message.xclient.type = ClientMessage;
    message.xclient.window = topLevel;
    message.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = static_cast<long> (XInternAtom (display, "WM_TAKE_FOCUS", False));
    // Not a timestamp: the client's own focus change must not count as older than ours.
    message.xclient.data.l[1] = CurrentTime;

    X11ErrorTrap trap (display);
    // Sent with no event mask, the message goes to the client that created the window; the trap
    // absorbs a BadWindow if it has vanished.
    XSendEvent (display, topLevel, False, NoEventMask, &message);
}
} // namespace

X11FocusWindows::X11FocusWindows (_XDisplay* connection) : X11FocusWindows (connection, false) {}

// A null connection is never marked as owned, so the destructor never closes null.
X11FocusWindows::X11FocusWindows (_XDisplay* connection, bool owns)
    : display (connection), ownsDisplay (owns && connection != nullptr)
{
}

std::unique_ptr<X11FocusWindows> X11FocusWindows::openDefaultDisplay()
{
    // XOpenDisplay may fail; every method then answers null or false.
    return std::unique_ptr<X11FocusWindows> (new X11FocusWindows (XOpenDisplay (nullptr), true));
}

X11FocusWindows::~X11FocusWindows()
{
    if (ownsDisplay)
        XCloseDisplay (display);
}

WindowHandle X11FocusWindows::focusWindow()
{
    if (display == nullptr)
        return nullptr;

    Window focus = None;
    int revertTo = 0;
    XGetInputFocus (display, &focus, &revertTo);
    // PointerRoot means focus follows the pointer, so no window holds it.
    return focus == None || focus == static_cast<Window> (PointerRoot) ? nullptr : toHandle (focus);
}

bool X11FocusWindows::isChild (WindowHandle ancestor, WindowHandle window)
{
    if (display == nullptr || ancestor == nullptr || window == nullptr)
        return false;

    for (auto current = toWindow (window);;)
    {
        const auto links = queryTree (display, current);

        if (! links || links->parent == None)
            return false;

        // The parent is checked before the root test, so a top-level's direct parent still counts
        // as its ancestor.
        if (links->parent == toWindow (ancestor))
            return true;

        if (links->parent == links->root)
            return false;

        current = links->parent;
    }
}

WindowHandle X11FocusWindows::parent (WindowHandle window)
{
    if (display == nullptr || window == nullptr)
        return nullptr;

    const auto links = queryTree (display, toWindow (window));

    if (! links || links->parent == None || links->parent == links->root
        || isClientTopLevel (display, toWindow (window)))
        return nullptr;

    return toHandle (links->parent);
}

WindowHandle X11FocusWindows::rootOwner (WindowHandle window)
{
    if (display == nullptr || window == nullptr)
        return nullptr;

    auto top = topLevelOf (display, toWindow (window));

    // Each hop moves to the owner's top-level window; an owner inside the same top-level, or no
    // owner, ends the walk, and the hop limit cuts cycles.
    for (int hop = 0; hop < maxOwnerHops && top != None; ++hop)
    {
        const auto owner = ownerOf (display, top);
        const auto ownerTop = owner == None ? None : topLevelOf (display, owner);

        if (ownerTop == None || ownerTop == top)
            break;

        top = ownerTop;
    }

    return top == None ? nullptr : toHandle (top);
}

WindowHandle X11FocusWindows::root (WindowHandle window)
{
    if (display == nullptr || window == nullptr)
        return nullptr;

    const auto top = topLevelOf (display, toWindow (window));
    return top == None ? nullptr : toHandle (top);
}

WindowHandle X11FocusWindows::setFocus (WindowHandle window)
{
    if (display == nullptr || window == nullptr)
        return nullptr;

    // Read before moving the focus, since it is what the call answers.
    const auto previous = focusWindow();
    const auto topLevel = clientTopLevelAbove (display, toWindow (window));

    if (! giveInputFocus (display, topLevel != None ? topLevel : toWindow (window)))
        return nullptr;

    if (topLevel != None && takesFocusWhenAsked (display, topLevel))
        askToTakeFocus (display, topLevel);

    return previous;
}

std::unique_ptr<FocusWindows> openFocusWindows()
{
    return X11FocusWindows::openDefaultDisplay();
}
} // namespace platform
