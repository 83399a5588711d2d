/*
 * Tests X11FocusWindows, the X implementation of the FocusWindows interface, on a real headless
 * server. It checks that parent, root, rootOwner and isChild give the answers the walk expects on
 * Windows, that setFocus returns the previous focus or null when the focus cannot move, and that
 * moveFocusToHostWindow works on top of it. One server and one connection serve the whole suite;
 * each test builds fresh windows in SetUp and destroys them in TearDown. Transient-for hints play
 * the owner role, and WM_STATE marks the client windows a window manager would frame.
 */
#include "editor/FocusReturnWalk.h"
#include "platform/linux/X11FocusWindows.h"

#include "support/HeadlessX11.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

// Last: Xlib's macros (None, Bool, Status) clash with other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
platform::WindowHandle handle (Window window)
{
    // X window IDs are integers; they travel as handles through uintptr_t.
    return reinterpret_cast<platform::WindowHandle> (static_cast<std::uintptr_t> (window));
}

// A host top-level window with an embedded editor and web view, a top-level editor owned
// by another window, a client top-level inside a window-manager frame, an unmapped window,
// two windows that own each other, and two hosts as a window manager leaves them: each a
// client top-level window in a frame, with an embedding window that holds an editor, one of
// them taking part in WM_TAKE_FOCUS.
class X11FocusWindowsTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Started once per suite; the display is closed before the server is deleted in
        // TearDownTestSuite.
        server = new XvfbServer();
        display = XOpenDisplay (server->displayName.c_str());
    }

    static void TearDownTestSuite()
    {
        if (display != nullptr)
            XCloseDisplay (display);

        delete server;
    }

    void SetUp() override
    {
        ASSERT_NE (display, nullptr) << "no X server";
        const auto root = DefaultRootWindow (display);

        host = makeWindow (root);
        hostPanel = makeWindow (host);
        editor = makeWindow (hostPanel);
        webView = makeWindow (editor);
        webInner = makeWindow (webView);

        owner = makeWindow (root);
        floatingEditor = makeWindow (root);
        // The transient-for hint makes `owner` the owner of floatingEditor, which rootOwner then
        // follows.
        XSetTransientForHint (display, floatingEditor, owner);
        floatingWebView = makeWindow (floatingEditor);

        // `frame` plays a window manager's frame. The WM_STATE on `client` makes parent(client)
        // answer null and root stop at `client`.
        frame = makeWindow (root);
        client = makeClientWindow (frame);
        clientChild = makeWindow (client);

        for (auto* managed : { &askedHost, &plainHost })
        {
            managed->frame = makeWindow (root);
            managed->topLevel = makeClientWindow (managed->frame);
            managed->embedding = makeWindow (managed->topLevel);
            managed->editor = makeWindow (managed->embedding);
            managed->webView = makeWindow (managed->editor);
        }

        // askedHost lists both protocols; plainHost is given a count of 1 and so lists only
        // WM_DELETE_WINDOW, leaving WM_TAKE_FOCUS out.
        Atom protocols[] = { XInternAtom (display, "WM_DELETE_WINDOW", False), takeFocusAtom() };
        XSetWMProtocols (display, askedHost.topLevel, protocols, 2);
        XSetWMProtocols (display, plainHost.topLevel, protocols, 1);

        // Left unmapped so that a focus request on it is refused.
        unmapped = makeWindow (root, false);

        cycleA = makeWindow (root);
        cycleB = makeWindow (root);
        // Each names the other as owner, so rootOwner must end despite the cycle.
        XSetTransientForHint (display, cycleA, cycleB);
        XSetTransientForHint (display, cycleB, cycleA);

        // Its ID no longer names a window, so every query on it must answer null.
        vanished = makeWindow (root);
        XDestroyWindow (display, vanished);

        // Starts each test with the focus at PointerRoot, which focusWindow reports as null.
        XSetInputFocus (display, PointerRoot, RevertToPointerRoot, CurrentTime);
        XSync (display, False);
    }

    void TearDown() override
    {
        // Destroying a window destroys its subwindows too, so only windows created directly under
        // the root are listed; `vanished` is already gone.
        for (auto window : { host, owner, floatingEditor, frame, unmapped, cycleA, cycleB, askedHost.frame, plainHost.frame })
            XDestroyWindow (display, window);

        XSync (display, False);

        // Drains the events left in the queue so that leftover client messages cannot be counted
        // by the next test's takeFocusRequests.
        for (XEvent event; XPending (display) > 0;)
            XNextEvent (display, &event);
    }

    Window makeWindow (Window parent, bool mapped = true)
    {
        const auto window = XCreateSimpleWindow (display, parent, 0, 0, 20, 20, 0, 0, 0);

        if (mapped)
            XMapWindow (display, window);

        return window;
    }

    // A window that carries WM_STATE, as a window manager marks the clients it manages.
    Window makeClientWindow (Window parent)
    {
        const auto window = makeWindow (parent);
        // WM_STATE holds two 32-bit items: the state NormalState and no icon window.
        const long state[2] = { NormalState, None };
        const auto wmState = XInternAtom (display, "WM_STATE", False);
        XChangeProperty (display, window, wmState, wmState, 32, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (state), 2);
        return window;
    }

    static Atom takeFocusAtom() { return XInternAtom (display, "WM_TAKE_FOCUS", False); }

    // The WM_TAKE_FOCUS messages that reached `window`, which this connection created.
    static int takeFocusRequests (Window window)
    {
        XSync (display, False);
        int count = 0;

        // XCheckTypedWindowEvent removes each matching ClientMessage from the queue, so every
        // request is counted once and a later call sees only new ones.
        for (XEvent event; XCheckTypedWindowEvent (display, window, ClientMessage, &event);)
            if (event.xclient.message_type == XInternAtom (display, "WM_PROTOCOLS", False)
                && event.xclient.format == 32 && static_cast<Atom> (event.xclient.data.l[0]) == takeFocusAtom())
                ++count;

        return count;
    }

    struct ManagedHost
    {
        Window frame {}, topLevel {}, embedding {}, editor {}, webView {};
    };

    static inline XvfbServer* server = nullptr;
    static inline Display* display = nullptr;

    Window host {}, hostPanel {}, editor {}, webView {}, webInner {};
    Window owner {}, floatingEditor {}, floatingWebView {};
    Window frame {}, client {}, clientChild {};
    Window unmapped {}, cycleA {}, cycleB {}, vanished {};
    ManagedHost askedHost, plainHost;
};

TEST_F (X11FocusWindowsTest, WindowTreeAnswersAsWindowsDoes)
{
    platform::X11FocusWindows windows (display);

    struct Query
    {
        const char* name;
        platform::WindowHandle answer, expected;
    };

    const Query queries[] = {
        { "parent of an embedded window", windows.parent (handle (editor)), handle (hostPanel) },
        { "parent of a top-level window", windows.parent (handle (host)), nullptr },
        { "parent of a framed client window", windows.parent (handle (client)), nullptr },
        { "parent inside a framed client", windows.parent (handle (clientChild)), handle (client) },
        { "root of a deep window", windows.root (handle (webInner)), handle (host) },
        { "root of a top-level window", windows.root (handle (host)), handle (host) },
        { "root inside a framed client", windows.root (handle (clientChild)), handle (client) },
        { "root owner follows the owner", windows.rootOwner (handle (floatingWebView)), handle (owner) },
        { "root owner without owner", windows.rootOwner (handle (webInner)), handle (host) },
        { "vanished: parent", windows.parent (handle (vanished)), nullptr },
        { "vanished: root", windows.root (handle (vanished)), nullptr },
        { "vanished: root owner", windows.rootOwner (handle (vanished)), nullptr },
    };

    for (const auto& q : queries)
        EXPECT_EQ (q.answer, q.expected) << q.name;

    EXPECT_TRUE (windows.isChild (handle (editor), handle (webInner)));
    EXPECT_TRUE (windows.isChild (handle (host), handle (webInner)));
    // The relation is strict, and a vanished window is under nothing.
    EXPECT_FALSE (windows.isChild (handle (editor), handle (editor)));
    EXPECT_FALSE (windows.isChild (handle (editor), handle (hostPanel)));
    EXPECT_FALSE (windows.isChild (handle (editor), handle (vanished)));

    // A cycle has no true root owner, so either window is accepted; the check is that the call
    // returns at all.
    const auto cycleOwner = windows.rootOwner (handle (cycleA));
    EXPECT_TRUE (cycleOwner == handle (cycleA) || cycleOwner == handle (cycleB));
}

TEST_F (X11FocusWindowsTest, SetFocusAnswersThePreviousFocusOrNullWhenRefused)
{
    platform::X11FocusWindows windows (display);

    EXPECT_EQ (windows.focusWindow(), nullptr) << "pointer root is no window";

    // Moving the focus into the web view first gives the next setFocus a previous focus to report.
    windows.setFocus (handle (webView));
    EXPECT_EQ (windows.focusWindow(), handle (webView));
    EXPECT_EQ (windows.setFocus (handle (editor)), handle (webView));

    // Neither an unmapped window nor a destroyed one can take the focus, so both answer null and
    // the focus stays on editor.
    EXPECT_EQ (windows.setFocus (handle (unmapped)), nullptr);
    EXPECT_EQ (windows.setFocus (handle (vanished)), nullptr);
    EXPECT_EQ (windows.focusWindow(), handle (editor));

    // Focus None is also reported as no window.
    XSetInputFocus (display, None, RevertToNone, CurrentTime);
    XSync (display, False);
    EXPECT_EQ (windows.focusWindow(), nullptr);
}

TEST_F (X11FocusWindowsTest, WalkReturnsFocusToTheHostOnARealServer)
{
    platform::X11FocusWindows windows (display);

    windows.setFocus (handle (webInner));
    // The same walk as the FakeWindows case: from webInner to the editor's parent hostPanel, then
    // skipped because the host already has the focus.
    EXPECT_EQ (moveFocusToHostWindow (handle (editor), windows), FocusReturnResult::ok);
    EXPECT_EQ (windows.focusWindow(), handle (hostPanel));
    EXPECT_EQ (moveFocusToHostWindow (handle (editor), windows), FocusReturnResult::skipped);

    windows.setFocus (handle (floatingWebView));
    // floatingEditor sits directly under the root, so it has no parent and the walk goes to its
    // root owner through the transient-for hint.
    EXPECT_EQ (moveFocusToHostWindow (handle (floatingEditor), windows), FocusReturnResult::ok);
    EXPECT_EQ (windows.focusWindow(), handle (owner));
}

// Toolkits take keys at their top-level windows, not at the windows they embed plug-ins in:
// the focus goes to the host's top-level window, which is asked to take it when it can.
TEST_F (X11FocusWindowsTest, WalkHandsTheFocusToTheTopLevelWindowOfAManagedHost)
{
    platform::X11FocusWindows windows (display);

    for (const auto* managed : { &askedHost, &plainHost })
    {
        const auto asked = managed == &askedHost;
        SCOPED_TRACE (asked ? "host taking part in WM_TAKE_FOCUS" : "host without WM_TAKE_FOCUS");

        XSetInputFocus (display, managed->webView, RevertToParent, CurrentTime);
        // The editor's parent is the embedding window, yet the focus lands on the client top-level
        // window that carries WM_STATE.
        EXPECT_EQ (moveFocusToHostWindow (handle (managed->editor), windows), FocusReturnResult::ok);
        EXPECT_EQ (windows.focusWindow(), handle (managed->topLevel));
        // Only a host that lists WM_TAKE_FOCUS gets a message, and exactly one.
        EXPECT_EQ (takeFocusRequests (managed->topLevel), asked ? 1 : 0);

        EXPECT_EQ (moveFocusToHostWindow (handle (managed->editor), windows), FocusReturnResult::skipped);
        // A skipped walk sends no WM_TAKE_FOCUS message.
        EXPECT_EQ (takeFocusRequests (managed->topLevel), 0);
    }

    // With its top-level window unmapped, the host cannot take the focus: setFocus is refused, the
    // focus stays on the frame and no message is sent.
    XUnmapWindow (display, askedHost.topLevel);
    XSetInputFocus (display, askedHost.frame, RevertToParent, CurrentTime);
    XSync (display, False);
    EXPECT_EQ (windows.setFocus (handle (askedHost.embedding)), nullptr) << "an unmapped top-level cannot take the focus";
    EXPECT_EQ (windows.focusWindow(), handle (askedHost.frame));
    EXPECT_EQ (takeFocusRequests (askedHost.topLevel), 0);
}

TEST (X11FocusWindows, WithoutAServerEveryRequestIsSkipped)
{
    const char* previous = std::getenv ("DISPLAY");
    const std::string saved = previous != nullptr ? previous : "";
    // Without DISPLAY no connection can open, yet openFocusWindows must still return an object
    // that the walk can use and that answers "skipped".
    unsetenv ("DISPLAY");

    auto windows = platform::openFocusWindows();
    EXPECT_EQ (moveFocusToHostWindow (handle (42), *windows), FocusReturnResult::skipped);

    if (previous != nullptr)
        setenv ("DISPLAY", saved.c_str(), 1);
}
} // namespace
