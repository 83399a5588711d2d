/*
 * Checks how editorHeightFromPayload turns a page's setHeight payload into a height.
 */
#include "editor/EditorHeight.h"

#include <gtest/gtest.h>

namespace
{
// Numbers are truncated, then clamped (899.99 gives 899, -20 gives 200). Strings are read from
// their leading number after spaces. Booleans, objects, arrays and void fall back to 200.
TEST (EditorHeight, PayloadBecomesAnIntegerWithin200To900)
{
    auto* object = new juce::DynamicObject();
    const std::pair<juce::var, int> cases[] {
        { 560, 560 },
        { 360, 360 },
        { 200, 200 },
        { 900, 900 },
        { 100, 200 },
        { 1200, 900 },
        { -20, 200 },
        { 560.9, 560 },
        { 899.99, 899 },
        { true, 200 },
        { false, 200 },
        { "640", 640 },
        { "  700px", 700 },
        { "tall", 200 },
        { juce::var (object), 200 },
        { juce::var (juce::Array<juce::var> { 560 }), 200 },
        { juce::var(), 200 },
    };

    for (const auto& [payload, height] : cases)
        EXPECT_EQ (editorHeightFromPayload (payload), height) << juce::JSON::toString (payload);
}
} // namespace
