#include "PluginEditor.h"

#include "plugin/PluginProcessor.h"

VUMeterAudioProcessorEditor::VUMeterAudioProcessorEditor (VUMeterAudioProcessor& owner)
    : juce::AudioProcessorEditor (owner)
{
    setSize (560, 360);
}
