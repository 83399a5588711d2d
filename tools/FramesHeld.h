#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// The frames of audio that a file really holds, never more than its reader announces. A
// header can announce more than follows it (a copy or a recording cut short), and JUCE's
// readers fill the gap with silence.
juce::int64 framesHeld (const juce::AudioFormatManager& formats, const juce::File& file,
                        const juce::AudioFormatReader& reader);
