#include "PluginProcessor.h"

#include <cmath>

void VUMeterAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = apvts.copyState();
    const auto xml = state.createXml();
    copyXmlToBinary (*xml, destData);
}

namespace
{
// The element that the parameter state binds a parameter to: the last one that names it.
juce::ValueTree elementNaming (const juce::ValueTree& tree, const juce::String& parameterId)
{
    for (auto i = tree.getNumChildren(); --i >= 0;)
        if (tree.getChild (i)["id"].toString() == parameterId)
            return tree.getChild (i);

    return {};
}

// A stored value that is not a finite number ("nan", "inf") would reach the parameter as it
// is. Such a parameter keeps its current value instead: with the text that stands for it now
// while that still agrees, as the next save would keep it, or else with the value itself.
void keepCurrentValuesWhereNotFinite (juce::ValueTree& restored, const juce::AudioProcessorValueTreeState& parameters)
{
    for (auto element : restored)
    {
        const auto* value = element.getPropertyPointer ("value");
        const auto id = element["id"].toString();
        const auto* now = parameters.getRawParameterValue (id);

        if (value == nullptr || std::isfinite ((double) *value) || now == nullptr)
            continue;

        const auto* text = elementNaming (parameters.state, id).getPropertyPointer ("value");
        const auto agrees = text != nullptr && juce::approximatelyEqual ((float) *text, now->load());
        element.setProperty ("value", agrees ? *text : juce::var (now->load()), nullptr);
    }
}
} // namespace

// Anything that is not our own parameter tree (another plug-in's block, a damaged one)
// leaves every value as it was.
void VUMeterAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (apvts.state.getType()))
        return;

    auto restored = juce::ValueTree::fromXml (*xml);
    keepCurrentValuesWhereNotFinite (restored, apvts);
    apvts.replaceState (restored);
}
