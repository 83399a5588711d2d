#pragma once

#include "platform/Environment.h"

#include <mutex>
#include <string>
#include <string_view>

// The web view's engine reads extra browser switches from this variable when it starts.
inline constexpr char16_t browserArgumentsVariable[] = u"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";

// One mutex for the whole module: every guard of every editor holds it for its whole life.
std::mutex& getBrowserArgumentsMutex();

// "--no-proxy-server --host-resolver-rules=MAP <host> 127.0.0.1"
std::u16string makeBrowserSwitches (std::u16string_view resourceHost);

// While it lives, the browser-arguments variable carries the switches behind any earlier
// value; afterwards the earlier value is back, or the variable is gone if it was absent or
// empty. Made on the stack around the construction of the web view.
class ScopedWebView2BrowserArguments
{
public:
    // The process environment, and the switches for the framework's resource host.
    ScopedWebView2BrowserArguments();

    ScopedWebView2BrowserArguments (platform::Environment& environment, std::u16string_view switches);

    ~ScopedWebView2BrowserArguments();

    ScopedWebView2BrowserArguments (const ScopedWebView2BrowserArguments&) = delete;
    ScopedWebView2BrowserArguments& operator= (const ScopedWebView2BrowserArguments&) = delete;

private:
    platform::Environment& environment;
    std::unique_lock<std::mutex> lock;
    std::u16string previousValue;
    bool hadPreviousValue = false;
    bool applied = false;
};
