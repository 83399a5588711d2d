/*
 * Checks that a default-built guard writes the juce.backend switches into an unset process
 * variable, then unsets it when destroyed.
 */
#include "editor/BrowserArgumentsGuard.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
TEST (BrowserArgumentsGuardDefaults, MapsTheFrameworkResourceHostInTheProcessEnvironment)
{
    // Starts from an unset variable so the expected value is exactly the switches.
    unsetenv ("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS");

    {
        ScopedWebView2BrowserArguments guard;
        EXPECT_STREQ (std::getenv ("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"),
                      "--no-proxy-server --host-resolver-rules=MAP juce.backend 127.0.0.1");
    }

    EXPECT_EQ (std::getenv ("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"), nullptr);
}
} // namespace
