/*
 * Drives a VUMeterAudioProcessor as a host would and, after each block, folds the values it
 * publishes into ProgrammeReadings. Loudness and needle values keep the latest reading, while
 * peaks and the short-term maximum keep the largest reading seen.
 */
#include "AudioCallbackMeter.h"

#include "plugin/PluginProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int hostBlockSize = 512;

// Example: at 44100 Hz a sub-block is 4410 frames, so blocks are 512 frames; at 4000 Hz it is 400,
// so blocks are 400. A rate of zero or less uses the processor's fallback rate.
int blockSizeFor (double sampleRate)
{
    const double rate = sampleRate > 0.0 ? sampleRate : VUMeterAudioProcessor::fallbackSampleRate;
    const auto framesPerSubBlock = std::max (1L, std::lround (rate * LoudnessMeter::subBlockSeconds));
    return static_cast<int> (std::min (static_cast<long> (hostBlockSize), framesPerSubBlock));
}
} // namespace

AudioCallbackMeter::AudioCallbackMeter (double sampleRate, int numChannels)
    : processor (std::make_unique<VUMeterAudioProcessor>()),
      blockSize (blockSizeFor (sampleRate))
{
    const auto bus = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (bus);
    layout.outputBuses.add (bus);
    processor->setBusesLayout (layout);
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
}

AudioCallbackMeter::~AudioCallbackMeter() = default;

void AudioCallbackMeter::process (juce::AudioBuffer<float>& block)
{
    processor->processBlock (block, noMidi);

    const auto& p = *processor;
    constexpr auto relaxed = std::memory_order_relaxed;
    // Peaks and true peaks start at -100 and maxST starts at -300, and each only ever rises over
    // the programme.
    readings.vuL = p.vuL.load (relaxed);
    readings.vuR = p.vuR.load (relaxed);
    readings.pkL = std::max (readings.pkL, p.pkL.load (relaxed));
    readings.pkR = std::max (readings.pkR, p.pkR.load (relaxed));
    readings.tpL = std::max (readings.tpL, p.tpL.load (relaxed));
    readings.tpR = std::max (readings.tpR, p.tpR.load (relaxed));
    readings.lufsST = p.loudnessMeter.lufsST.load (relaxed);
    readings.lufsI = p.loudnessMeter.lufsI.load (relaxed);
    readings.lra = p.loudnessMeter.lra.load (relaxed);
    readings.maxST = std::max (readings.maxST, readings.lufsST);
}
