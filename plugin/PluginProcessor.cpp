/*
 * Wires the processor to the host: a stereo input and output bus enabled by default, parameter
 * state built from createParameterLayout, an editor on request and a single program. The host may
 * also choose mono, but only when input and output match.
 */
#include "PluginProcessor.h"

#include "editor/PluginEditor.h"

VUMeterAudioProcessor::VUMeterAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, juce::Identifier ("Parameters"), createParameterLayout())
{
}

VUMeterAudioProcessor::~VUMeterAudioProcessor() = default;

const juce::String VUMeterAudioProcessor::getName() const { return "Tarnwell"; }

double VUMeterAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool VUMeterAudioProcessor::acceptsMidi() const { return false; }
bool VUMeterAudioProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* VUMeterAudioProcessor::createEditor()
{
    // The caller takes ownership of the returned editor.
    return new VUMeterAudioProcessorEditor (*this);
}

bool VUMeterAudioProcessor::hasEditor() const { return true; }

// One unnamed program: hosts get a program list of one entry and no program-change parameter.
int VUMeterAudioProcessor::getNumPrograms() { return 1; }
int VUMeterAudioProcessor::getCurrentProgram() { return 0; }
void VUMeterAudioProcessor::setCurrentProgram (int) {}
const juce::String VUMeterAudioProcessor::getProgramName (int) { return {}; }
void VUMeterAudioProcessor::changeProgramName (int, const juce::String&) {}

bool VUMeterAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();

    // Input and output must be the same set, so the audio passes through channel for channel.
    if (in != out)
        return false;

    if (in == juce::AudioChannelSet::mono())
        return true;

    // Any other set, surround or disabled, is refused.
    return in == juce::AudioChannelSet::stereo();
}

// The plug-in wrappers call this to create each instance; the caller owns the result.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VUMeterAudioProcessor();
}
