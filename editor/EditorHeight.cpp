/*
 * Turns a setHeight payload into an editor height; a payload of 1200 gives 900.
 */
#include "editor/EditorHeight.h"

#include <algorithm>

int editorHeightFromPayload (const juce::var& payload)
{
    constexpr int minimumHeight = 200;
    constexpr int maximumHeight = 900;
    return std::clamp (static_cast<int> (payload), minimumHeight, maximumHeight);
}
