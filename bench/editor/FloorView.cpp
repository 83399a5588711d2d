// The floor that the editor's cost is measured against: JUCE's web view in a host window like
// the editor's, at the editor's size, showing a page that only copies two full-canvas layers
// onto its 560 by 360 canvas on every animation frame, served from memory like the editor's
// page. It runs until its standard input closes.
//
// usage: editor-floor-view
#include "support/HeadlessX11.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>

extern "C" int juce_gtkWebkitMain (int argc, const char* const* argv);

namespace
{
constexpr const char* floorPage = R"page(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="UTF-8">
<title>Floor</title>
<style>
html, body { height: 100%; margin: 0; background: #1a1a1e; overflow: hidden; }
#vu { display: block; width: 100%; height: 360px; }
</style>
</head>
<body>
<canvas id="vu"></canvas>
<script>
const cv = document.getElementById("vu");
const ratio = window.devicePixelRatio || 1;
const width = Math.max(1, Math.round(cv.getBoundingClientRect().width * ratio));
const height = Math.max(1, Math.round(360 * ratio));

function layer(opaque, paint) {
  const c = document.createElement("canvas");
  c.width = width;
  c.height = height;
  paint(c.getContext("2d", { alpha: !opaque }));
  return c;
}

// An opaque faceplate and a mostly clear glass layer, as the editor page has them.
const plate = layer(true, (g) => {
  const fill = g.createLinearGradient(0, 0, 0, height);
  fill.addColorStop(0, "#2a2a2f");
  fill.addColorStop(1, "#1a1a1e");
  g.fillStyle = fill;
  g.fillRect(0, 0, width, height);
});
const glass = layer(false, (g) => {
  const band = g.createLinearGradient(0, 0, width, height);
  band.addColorStop(0.3, "rgba(255,255,255,0)");
  band.addColorStop(0.42, "rgba(255,255,255,0.085)");
  band.addColorStop(0.58, "rgba(255,255,255,0)");
  g.fillStyle = band;
  g.fillRect(0, 0, width, height);
});

cv.width = width;
cv.height = height;
const ctx = cv.getContext("2d", { alpha: false });

function frame() {
  ctx.drawImage(plate, 0, 0);
  ctx.drawImage(glass, 0, 0);
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
</script>
</body>
</html>
)page";

std::optional<juce::WebBrowserComponent::Resource> serveFloorPage (const juce::String& path)
{
    if (path != "/" && path != "/index.html")
        return std::nullopt;

    const auto* first = reinterpret_cast<const std::byte*> (floorPage);
    return juce::WebBrowserComponent::Resource { { first, first + std::strlen (floorPage) }, "text/html" };
}

// The editor's web view options, with the floor page in place of the editor's.
juce::WebBrowserComponent::Options floorViewOptions()
{
    return juce::WebBrowserComponent::Options {}
        .withBackend (juce::WebBrowserComponent::Options::Backend::webview2)
        .withNativeIntegrationEnabled()
        .withResourceProvider (serveFloorPage)
        .withKeepPageLoadedWhenBrowserIsHidden();
}

// A top-level window at the screen's origin without decoration, as the editor host makes.
class FloorWindow final : public juce::Component
{
public:
    FloorWindow()
    {
        setOpaque (true);
        addAndMakeVisible (view);
        setSize (560, 360);
        setTopLeftPosition (0, 0);
        addToDesktop (0);
        setVisible (true);
        view.goToURL (juce::WebBrowserComponent::getResourceProviderRoot());
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
    void resized() override { view.setBounds (getLocalBounds()); }

private:
    juce::WebBrowserComponent view { floorViewOptions() };
};

// Ends the dispatch loop when standard input closes.
class StandardInputWatch final : private juce::Thread
{
public:
    StandardInputWatch() : juce::Thread ("Standard input") { startThread(); }
    ~StandardInputWatch() override { stopThread (-1); }

private:
    void run() override
    {
        std::cin.ignore (std::numeric_limits<std::streamsize>::max());
        juce::MessageManager::callAsync ([] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    }
};

juce::JUCEApplicationBase* noApplication()
{
    return nullptr;
}

bool prepareDisplay()
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return false;

    internWindowManagerAtoms (display);
    XCloseDisplay (display);
    return true;
}
} // namespace

// The web view's child process is this program again with the framework's switch; it only
// starts that way when the program counts as a stand-alone application.
int main (int argc, char** argv)
{
    if (argc >= 4 && std::strcmp (argv[1], "--juce-gtkwebkitfork-child") == 0)
        return juce_gtkWebkitMain (argc, argv);

    if (! prepareDisplay())
    {
        std::cerr << "no X display\n";
        return 1;
    }

    juce::JUCEApplicationBase::createInstance = &noApplication;
    juce::initialiseJuce_GUI();

    {
        const FloorWindow window;
        const StandardInputWatch watch;
        juce::MessageManager::getInstance()->runDispatchLoop();
    }

    // Not shut down: that would unload the web engine's libraries under threads they started.
    std::_Exit (0);
}
