#include "PluginProcessor.h"

#include "engine/TruePeak.h"
#include "engine/VuBallistics.h"

#include <algorithm>
#include <cmath>

float toMeterDecibels (float linearLevel) noexcept
{
    if (! std::isfinite (linearLevel) || linearLevel <= VUMeterAudioProcessor::peakThreshold)
        return VUMeterAudioProcessor::meterFloorDb;

    return std::max (20.0f * std::log10 (linearLevel), VUMeterAudioProcessor::meterFloorDb);
}

namespace
{
// The editor may put the floor back between the load and the store: then the exchange fails
// and the block's value goes onto the floor.
void raiseTo (std::atomic<float>& reading, float value) noexcept
{
    auto current = reading.load (std::memory_order_relaxed);
    while (value > current && ! reading.compare_exchange_weak (current, value, std::memory_order_relaxed))
    {
    }
}
} // namespace

void VUMeterAudioProcessor::prepareToPlay (double sampleRate, int)
{
    // Written so that a rate that is not a number also falls back.
    const auto rate = sampleRate > 0.0 ? sampleRate : fallbackSampleRate;

    currentSampleRate = rate;
    secondsPerSample = static_cast<float> (1.0 / rate);

    loudnessMeter.prepare (rate, getTotalNumInputChannels());

    wasPlaying = false;
    vuPosL = vuVelL = vuPosR = vuVelR = 0.0f;

    vuL.store (0.0f, std::memory_order_relaxed);
    vuR.store (0.0f, std::memory_order_relaxed);
    pkL.store (meterFloorDb, std::memory_order_relaxed);
    pkR.store (meterFloorDb, std::memory_order_relaxed);
    tpL.store (meterFloorDb, std::memory_order_relaxed);
    tpR.store (meterFloorDb, std::memory_order_relaxed);

    std::fill (std::begin (tpHistoryL), std::end (tpHistoryL), 0.0f);
    std::fill (std::begin (tpHistoryR), std::end (tpHistoryR), 0.0f);
}

void VUMeterAudioProcessor::releaseResources() {}

void VUMeterAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();

    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);

    // Calls that only carry parameter changes: nothing to measure, and a transport start
    // or a pending reset request waits for a block with samples.
    if (numSamples <= 0 || numChannels <= 0)
        return;

    const auto isStereo = numChannels >= 2;

    // Both needles step side by side; each gets exactly what its own mono run would give.
    if (isStereo)
    {
        runVuBallisticsStereo (buffer.getReadPointer (0), buffer.getReadPointer (1), numSamples, secondsPerSample,
                               vuPosL, vuVelL, vuPosR, vuVelR);
    }
    else
    {
        runVuBallistics (buffer.getReadPointer (0), numSamples, secondsPerSample, vuPosL, vuVelL);
        vuPosR = vuPosL;
        vuVelR = vuVelL;
    }

    vuL.store (vuPosL > 0.0f ? vuPosL : 0.0f, std::memory_order_relaxed);
    vuR.store (vuPosR > 0.0f ? vuPosR : 0.0f, std::memory_order_relaxed);

    const auto magnitudeL = buffer.getMagnitude (0, 0, numSamples);
    const auto magnitudeR = isStereo ? buffer.getMagnitude (1, 0, numSamples) : magnitudeL;
    raiseTo (pkL, toMeterDecibels (magnitudeL));
    raiseTo (pkR, toMeterDecibels (magnitudeR));

    const auto truePeakL = measureTruePeak (buffer.getReadPointer (0), numSamples, tpHistoryL);
    const auto truePeakR = isStereo ? measureTruePeak (buffer.getReadPointer (1), numSamples, tpHistoryR)
                                    : truePeakL;
    raiseTo (tpL, toMeterDecibels (truePeakL));
    raiseTo (tpR, toMeterDecibels (truePeakR));

    if (hasPlaybackJustStarted())
        loudnessMeter.reset();

    loudnessMeter.process (buffer);
}

bool VUMeterAudioProcessor::hasPlaybackJustStarted()
{
    auto playing = false;

    if (auto* host = getPlayHead())
        if (const auto position = host->getPosition())
            playing = position->getIsPlaying();

    const auto started = playing && ! wasPlaying;
    wasPlaying = playing;
    return started;
}
