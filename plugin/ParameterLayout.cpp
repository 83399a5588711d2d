#include "PluginProcessor.h"

// Both parameters are display settings for the page; the processor never reads them.
juce::AudioProcessorValueTreeState::ParameterLayout VUMeterAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "reference", 1 },
                                                             "Reference",
                                                             juce::NormalisableRange<float> (-24.0f, -6.0f, 0.1f, 1.0f),
                                                             -18.0f,
                                                             juce::AudioParameterFloatAttributes()));

    const juce::StringArray targets { "Off", "Streaming -14", "Apple Music -16", "EBU -23" };

    // The target only selects what the page compares against, so hosts need not automate it.
    const auto targetAttributes = juce::AudioParameterChoiceAttributes().withAutomatable (false);
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "target", 1 },
                                                              "Target",
                                                              targets,
                                                              0,
                                                              targetAttributes));
    return layout;
}
