/*
 * Runs the return-focus-to-host native function end to end on a private X server. A plain X window
 * plays the host, a framework editor is embedded in it as a child, and another X window inside the
 * editor plays the web view. The constructor points DISPLAY at the headless server before SetUp
 * starts the framework, so the framework and the test's own connection use the same server. Each
 * call pumps messages afterwards because the function answers only once its posted request has
 * run.
 */
#include "editor/FocusReturn.h"
#include "support/HeadlessX11.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) clash with the framework's names.
#include <X11/Xlib.h>

namespace
{
// On X11 the peer's native handle is the window ID carried in a pointer, so it is cast back
// through uintptr_t. The component must already have a peer.
Window windowOf (juce::Component& component)
{
    return static_cast<Window> (reinterpret_cast<std::uintptr_t> (component.getPeer()->getNativeHandle()));
}

// An editor embedded in a host window of its own X server, with an inner window standing in
// for the web view's.
class FocusReturnPeerTest : public testing::Test
{
protected:
    FocusReturnPeerTest()
    {
        // This must run before SetUp creates ScopedJuceInitialiser_GUI, so the framework starts
        // with DISPLAY already naming this server.
        setenv ("DISPLAY", server.displayName.c_str(), 1);
        display = XOpenDisplay (server.displayName.c_str());
    }

    ~FocusReturnPeerTest() override
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    void SetUp() override
    {
        ASSERT_NE (display, nullptr) << "no X server";
        internWindowManagerAtoms (display);

        hostWindow = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 200, 200, 0, 0, 0);
        XMapWindow (display, hostWindow);
        XSync (display, False);

        framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        editor = std::make_unique<juce::Component>();
        editor->setSize (100, 100);
        // Passing the host window as the native parent embeds the editor inside hostWindow instead
        // of giving it a top-level window of its own.
        editor->addToDesktop (0, reinterpret_cast<void*> (static_cast<std::uintptr_t> (hostWindow)));
        editor->setVisible (true);
        // Lets the framework work through its queued messages before the peer is checked and its
        // window is used as a parent.
        runMessageLoop();
        ASSERT_NE (editor->getPeer(), nullptr);

        // Created as a child of the editor's own window, so focus on it counts as focus inside the
        // editor.
        webViewWindow = XCreateSimpleWindow (display, windowOf (*editor), 0, 0, 50, 50, 0, 0, 0);
        XMapWindow (display, webViewWindow);
        XSync (display, False);
    }

    void TearDown() override
    {
        // The editor is destroyed while the framework is still running; only then is the framework
        // shut down.
        editor.reset();
        framework.reset();
    }

    static void runMessageLoop() { pumpMessages (std::chrono::milliseconds (200)); }

    void focus (Window window)
    {
        XSetInputFocus (display, window, RevertToParent, CurrentTime);
        XSync (display, False);
    }

    Window focusedWindow()
    {
        Window window = None;
        int revertTo = 0;
        XGetInputFocus (display, &window, &revertTo);
        return window;
    }

    std::vector<juce::String> callReturnFocusToHost()
    {
        std::vector<juce::String> answers;
        // Calls the function with no arguments and collects each answer as text. The message loop
        // that runs afterwards is what lets the posted request run and answer.
        makeReturnFocusToHostFunction (*editor) ({}, [&answers] (juce::var answer) { answers.push_back (answer.toString()); });
        runMessageLoop();
        return answers;
    }

    XvfbServer server;
    Display* display = nullptr;
    Window hostWindow {}, webViewWindow {};
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
    std::unique_ptr<juce::Component> editor;
};

TEST_F (FocusReturnPeerTest, FocusInTheWebViewGoesBackToTheHostWindow)
{
    focus (webViewWindow);

    EXPECT_EQ (callReturnFocusToHost(), std::vector<juce::String> { "ok" });
    EXPECT_EQ (focusedWindow(), hostWindow);

    // The focus is now on the host window, which is outside the editor, so the second call answers
    // "skipped" and leaves the focus where it is.
    EXPECT_EQ (callReturnFocusToHost(), std::vector<juce::String> { "skipped" }) << "the host has it already";
    EXPECT_EQ (focusedWindow(), hostWindow);
}
} // namespace
