#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace tarnwell::host
{
// A VST3 plug-in loaded through JUCE's VST3 hosting, as a host on the message thread holds it.
class HostedPlugin
{
public:
    // Loads the first class of the bundle at the given rate and block size, or sets error.
    static std::unique_ptr<HostedPlugin> load (const juce::File& bundle, double sampleRate, int blockSize,
                                               juce::String& error);

    juce::AudioPluginInstance& instance() noexcept { return *plugin; }
    const juce::PluginDescription& description() const noexcept { return pluginDescription; }

    // The parameter with the given host-side identifier (the VST3 parameter ID as text).
    juce::AudioProcessorParameter* parameterWithId (const juce::String& vst3Id) const;

    // The bytes the component gives for IComponent::getState, and restoring them through the
    // path a host takes (component first, then the controller from the same bytes).
    juce::MemoryBlock getComponentState();
    void setComponentState (const juce::MemoryBlock& state);

    // Tries a bus layout with one main input and one main output and reports whether it took.
    bool acceptsLayout (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output);

    // Activates with the current layout, as a host does after choosing it.
    void activate();

    void process (juce::AudioBuffer<float>& buffer);

private:
    HostedPlugin (std::unique_ptr<juce::AudioPluginInstance>, juce::PluginDescription, double, int);

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::PluginDescription pluginDescription;
    double sampleRate;
    int blockSize;
    juce::MidiBuffer midi;
};
} // namespace tarnwell::host
