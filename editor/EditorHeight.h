#pragma once

#include <juce_core/juce_core.h>

// The height that a "setHeight" payload asks for: the framework's integer conversion of the
// payload, held within 200..900.
int editorHeightFromPayload (const juce::var& payload);
