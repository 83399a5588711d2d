#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <cstddef>
#include <optional>
#include <vector>

// Serves the embedded page, JUCE's two page scripts and the four fonts by request path.
// Paths are compared exactly as they arrive; a miss is logged and answered with nothing.
std::optional<juce::WebBrowserComponent::Resource> getResource (const juce::String& path);

std::vector<std::byte> toByteVector (const char* data, int size);
