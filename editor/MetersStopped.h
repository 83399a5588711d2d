#pragma once

#include <juce_graphics/juce_graphics.h>

// What the editor shows in place of a page that has ended for good: that the meters have
// stopped, so that no frozen reading passes for a live one, and what starts them again.
void paintMetersStopped (juce::Graphics& g, juce::Rectangle<int> area);
