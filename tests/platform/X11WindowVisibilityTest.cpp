/*
 * Tests the viewability check from openWindowVisibility on a private headless X server. The suite
 * points DISPLAY at that server for its whole run and restores the previous value afterwards, and
 * the visibility object is obtained without being given a display. A window counts as viewable
 * only while it and every window above it are mapped. The tests also cover a destroyed window, the
 * null handle and whether the connection still works after querying a window that has gone.
 */
#include "platform/WindowVisibility.h"

#include "support/HeadlessX11.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

// Last: Xlib's macros (None, Bool, Status) clash with other headers.
#include <X11/Xlib.h>

namespace
{
platform::WindowHandle handle (Window window)
{
    return reinterpret_cast<platform::WindowHandle> (static_cast<std::uintptr_t> (window));
}

// A host's top-level window with an embedding window and an editor in it, as hosts lay out a
// plug-in's window, on a server that the default display names.
class X11WindowVisibilityTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        server = new XvfbServer();

        // Saves any existing DISPLAY before overwriting it, so TearDownTestSuite can put it back
        // or remove it.
        if (const auto* previous = std::getenv ("DISPLAY"))
            previousDisplay = previous;

        setenv ("DISPLAY", server->displayName.c_str(), 1);
        // A null name makes Xlib use DISPLAY, so the test's own connection goes to the same
        // private server.
        display = XOpenDisplay (nullptr);
    }

    static void TearDownTestSuite()
    {
        if (display != nullptr)
            XCloseDisplay (display);

        if (previousDisplay)
            setenv ("DISPLAY", previousDisplay->c_str(), 1);
        else
            unsetenv ("DISPLAY");

        delete server;
    }

    void SetUp() override
    {
        ASSERT_NE (display, nullptr) << "no X server";
        host = makeWindow (DefaultRootWindow (display));
        // The editor sits inside an unnamed embedding window inside host; destroying host in
        // TearDown removes all three.
        editor = makeWindow (makeWindow (host));
        XSync (display, False);
    }

    void TearDown() override
    {
        XDestroyWindow (display, host);
        XSync (display, False);
    }

    void setMapped (Window window, bool mapped)
    {
        if (mapped)
            XMapWindow (display, window);
        else
            XUnmapWindow (display, window);

        // Syncs so the server has applied the map change before the next viewability query.
        XSync (display, False);
    }

    Window makeWindow (Window parent)
    {
        const auto window = XCreateSimpleWindow (display, parent, 0, 0, 20, 20, 0, 0, 0);
        XMapWindow (display, window);
        return window;
    }

    static inline XvfbServer* server = nullptr;
    static inline Display* display = nullptr;
    static inline std::optional<std::string> previousDisplay;

    Window host {}, editor {};
};

TEST_F (X11WindowVisibilityTest, AWindowIsViewableWhileItAndEveryWindowAboveItAreMapped)
{
    const auto visibility = platform::openWindowVisibility();

    EXPECT_TRUE (visibility->isViewable (handle (editor)));

    setMapped (host, false);
    // The editor itself stays mapped; only its top-level ancestor was unmapped.
    EXPECT_FALSE (visibility->isViewable (handle (editor))) << "mapped inside an unmapped top-level window";
    EXPECT_FALSE (visibility->isViewable (handle (host)));

    setMapped (host, true);
    EXPECT_TRUE (visibility->isViewable (handle (editor))) << "its top-level window mapped again";

    setMapped (editor, false);
    EXPECT_FALSE (visibility->isViewable (handle (editor)));
}

TEST_F (X11WindowVisibilityTest, AWindowThatHasVanishedOrNoneIsNotViewable)
{
    const auto visibility = platform::openWindowVisibility();
    const auto vanished = makeWindow (host);
    // Destroyed and synced, so the ID names no window by the time it is queried.
    XDestroyWindow (display, vanished);
    XSync (display, False);

    EXPECT_FALSE (visibility->isViewable (handle (vanished)));
    EXPECT_FALSE (visibility->isViewable (nullptr));
    // Queries on a missing window or a null handle must not leave the shared connection unusable
    // for the windows that still exist.
    EXPECT_TRUE (visibility->isViewable (handle (editor))) << "the connection is still usable";
}
} // namespace
