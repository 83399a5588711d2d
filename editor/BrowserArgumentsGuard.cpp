#include "editor/BrowserArgumentsGuard.h"

namespace
{
// At namespace scope: it exists from the module's load to its unload (constant-initialised
// where the library's mutex allows it).
std::mutex browserArgumentsMutex;
} // namespace

std::mutex& getBrowserArgumentsMutex()
{
    return browserArgumentsMutex;
}

std::u16string makeBrowserSwitches (std::u16string_view resourceHost)
{
    std::u16string switches (u"--no-proxy-server --host-resolver-rules=MAP ");
    switches += resourceHost;
    switches += u" 127.0.0.1";
    return switches;
}

ScopedWebView2BrowserArguments::ScopedWebView2BrowserArguments (platform::Environment& environmentToChange,
                                                                std::u16string_view switches)
    : environment (environmentToChange),
      lock (getBrowserArgumentsMutex())
{
    const auto size = environment.getVariable (browserArgumentsVariable, nullptr, 0);

    if (size != 0)
    {
        std::u16string buffer (size, u'\0');
        const auto length = environment.getVariable (browserArgumentsVariable, buffer.data(), size);

        // An empty value, or one that grew between the two calls, counts as absent.
        if (length != 0 && length < size)
        {
            buffer.resize (length);
            previousValue = std::move (buffer);
            hadPreviousValue = true;
        }
    }

    const auto value = hadPreviousValue ? previousValue + u' ' + std::u16string (switches)
                                        : std::u16string (switches);
    applied = environment.setVariable (browserArgumentsVariable, value.c_str());
}

ScopedWebView2BrowserArguments::~ScopedWebView2BrowserArguments()
{
    if (! applied)
        return;

    if (hadPreviousValue)
        environment.setVariable (browserArgumentsVariable, previousValue.c_str());
    else
        environment.removeVariable (browserArgumentsVariable);
}
