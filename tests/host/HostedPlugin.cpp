/*
 * Wraps one VST3 plug-in loaded through JUCE's VST3 hosting so tests can drive it as a host would.
 * load finds the bundle's classes, instantiates the first one and hands it to the private
 * constructor, which prepares it at the requested rate and block size straight away. The state
 * calls pass through the XML wrapper JUCE keeps around the component bytes. acceptsLayout prepares
 * the plug-in again after every trial, and process feeds each block with an empty MIDI buffer.
 */
#include "HostedPlugin.h"

namespace tarnwell::host
{
namespace
{
// JUCE's hosting keeps a plug-in's state as XML with the component and controller
// states in base64; only the component's part is the plug-in's own block.
constexpr auto hostStateTag = "VST3PluginState";
constexpr auto componentTag = "IComponent";
} // namespace

// Only the first description found is used; any further classes in the bundle are ignored.
std::unique_ptr<HostedPlugin> HostedPlugin::load (const juce::File& bundle, double sampleRate, int blockSize,
                                                  juce::String& error)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());

    if (found.isEmpty())
    {
        error = "no VST3 class found in " + bundle.getFullPathName();
        return nullptr;
    }

    auto instance = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);

    if (instance == nullptr)
        return nullptr;

    // The constructor is private, so make_unique cannot reach it and the object is built with new.
    return std::unique_ptr<HostedPlugin> (new HostedPlugin (std::move (instance), *found[0], sampleRate, blockSize));
}

HostedPlugin::HostedPlugin (std::unique_ptr<juce::AudioPluginInstance> loaded, juce::PluginDescription described,
                            double rate, int size)
    : plugin (std::move (loaded)), pluginDescription (std::move (described)), sampleRate (rate), blockSize (size)
{
    activate();
}

juce::AudioProcessorParameter* HostedPlugin::parameterWithId (const juce::String& vst3Id) const
{
    // Linear search; parameters that are not hosted ones are skipped, and nullptr comes back when
    // no ID matches.
    for (auto* parameter : plugin->getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            if (hosted->getParameterID() == vst3Id)
                return parameter;

    return nullptr;
}

juce::MemoryBlock HostedPlugin::getComponentState()
{
    juce::MemoryBlock hostState;
    plugin->getStateInformation (hostState);

    juce::MemoryBlock component;

    // If the blob does not parse as XML or has no component child, the returned block stays empty.
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* child = xml->getChildByName (componentTag))
            component.fromBase64Encoding (child->getAllSubText());

    return component;
}

void HostedPlugin::setComponentState (const juce::MemoryBlock& state)
{
    // Only the component child is written, so the plug-in is given these bytes and nothing else.
    juce::XmlElement xml (hostStateTag);
    xml.createNewChildElement (componentTag)->addTextElement (state.toBase64Encoding());

    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (xml, hostState);
    plugin->setStateInformation (hostState.getData(), (int) hostState.getSize());
}

bool HostedPlugin::acceptsLayout (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (output);

    // The plug-in is released before the layout changes and prepared again afterwards whether or
    // not the layout was accepted, so it is left ready to process either way.
    plugin->releaseResources();
    const auto accepted = plugin->setBusesLayout (layout);
    activate();
    return accepted;
}

void HostedPlugin::activate()
{
    plugin->setRateAndBufferSizeDetails (sampleRate, blockSize);
    plugin->prepareToPlay (sampleRate, blockSize);
}

void HostedPlugin::process (juce::AudioBuffer<float>& buffer)
{
    // Cleared each block so events the plug-in wrote last time are not fed back to it as input.
    midi.clear();
    plugin->processBlock (buffer, midi);
}
} // namespace tarnwell::host
