#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class VUMeterAudioProcessor;

// The plug-in's window: 560 by 360, empty until the web page moves in.
class VUMeterAudioProcessorEditor final : public juce::AudioProcessorEditor
{
public:
    explicit VUMeterAudioProcessorEditor (VUMeterAudioProcessor& owner);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VUMeterAudioProcessorEditor)
};
