/*
 * Paints the notice over the whole area in the page's background colour. A bold title and two
 * smaller lines sit in an 80-pixel band, centred, 20 pixels in from each side.
 */
#include "editor/MetersStopped.h"

void paintMetersStopped (juce::Graphics& g, juce::Rectangle<int> area)
{
    g.fillAll (juce::Colour (0xff1a1a1e));

    auto text = area.withSizeKeepingCentre (area.getWidth() - 40, 80);
    g.setColour (juce::Colour (0xffd9d2c0));
    g.setFont (juce::FontOptions (20.0f, juce::Font::bold));
    g.drawText ("METERS STOPPED", text.removeFromTop (30), juce::Justification::centred);

    g.setColour (juce::Colour (0xff8a8272));
    g.setFont (juce::FontOptions (14.0f));
    g.drawText ("The display has ended.", text.removeFromTop (25), juce::Justification::centred);
    g.drawText ("Click here, or close and reopen the editor, to start it again.", text, juce::Justification::centred);
}
