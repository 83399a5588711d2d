/*
 * The guard's default constructor: it uses the process environment and switches that map the host
 * of the framework's resource root. That host is read and turned into switches once, then reused
 * by every guard.
 */
#include "editor/BrowserArgumentsGuard.h"
#include "platform/TextConversion.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace
{
// The resource root's scheme differs between platforms; its host does not.
const std::u16string& frameworkBrowserSwitches()
{
    // The lambda runs on the first call only; the host is converted to UTF-16 for the switches.
    static const auto switches = []
    {
        const auto host = juce::URL (juce::WebBrowserComponent::getResourceProviderRoot()).getDomain();
        return makeBrowserSwitches (platform::toUtf16 (host.toStdString()));
    }();

    return switches;
}
} // namespace

ScopedWebView2BrowserArguments::ScopedWebView2BrowserArguments()
    : ScopedWebView2BrowserArguments (platform::processEnvironment(), frameworkBrowserSwitches())
{
}
