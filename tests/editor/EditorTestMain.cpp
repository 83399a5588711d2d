#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

extern "C" int juce_gtkWebkitMain (int argc, const char* const* argv);

namespace
{
juce::JUCEApplicationBase* noApplication()
{
    return nullptr;
}
} // namespace

// The framework's Linux web view runs WebKit in a child process. A program that is not a
// plug-in starts that child as itself with this switch, and only does so when it counts as a
// stand-alone application; the instance function is never called.
int main (int argc, char** argv)
{
    if (argc >= 4 && std::strcmp (argv[1], "--juce-gtkwebkitfork-child") == 0)
        return juce_gtkWebkitMain (argc, argv);

    juce::JUCEApplicationBase::createInstance = &noApplication;
    testing::InitGoogleTest (&argc, argv);

    // The framework is never shut down: that would unload the web engine's libraries while
    // threads they started are still running. The process ends without that step.
    juce::initialiseJuce_GUI();
    const auto result = RUN_ALL_TESTS();
    std::_Exit (result);
}
