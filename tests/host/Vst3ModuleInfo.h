#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace tarnwell::host
{
// One class of a module's factory, as a host reads it before creating anything.
struct Vst3ClassInfo
{
    juce::String category, name, vendor, version, sdkVersion, subCategories;
};

// One parameter as the module's edit controller describes it.
struct Vst3ParameterInfo
{
    std::uint32_t id = 0;
    juce::String title, shortTitle, units;
    int stepCount = 0;
    double defaultNormalisedValue = 0.0;
    std::int32_t flags = 0;
};

struct Vst3ModuleInfo
{
    juce::String factoryVendor;
    std::vector<Vst3ClassInfo> classes;
    std::vector<Vst3ParameterInfo> parameters;
};

// Reads a VST3 bundle through the plug-in interface itself: the factory's class list, then a
// fresh component and edit controller, connected as a host connects them, for the parameter list.
// Runs on the calling thread, which must be the one that created any other instance of the module.
std::optional<Vst3ModuleInfo> readVst3ModuleInfo (const juce::File& bundle, juce::String& error);
} // namespace tarnwell::host
