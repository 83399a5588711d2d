/*
 * Provides shared test helpers: sine and seeded-noise buffers, views of frame ranges that copy
 * nothing, a loop that feeds a LoudnessMeter those views block by block, and a float-to-bits
 * conversion for exact comparisons.
 */
#include "TestSignals.h"

#include "engine/LoudnessMeter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <random>

namespace tarnwell::test
{
juce::AudioBuffer<float> makeSine (int numChannels, int numFrames, double sampleRate, double frequency, double amplitude)
{
    juce::AudioBuffer<float> audio (numChannels, numFrames);

    for (int i = 0; i < numFrames; ++i)
    {
        // The phase is computed again from the frame index for each frame instead of being added
        // up, so no rounding error builds up over long buffers.
        const auto value = static_cast<float> (amplitude * std::sin (2.0 * std::numbers::pi * frequency * i / sampleRate));

        for (int c = 0; c < numChannels; ++c)
            audio.setSample (c, i, value);
    }

    return audio;
}

juce::AudioBuffer<float> makeNoise (int numChannels, int numFrames, std::uint32_t seed, float amplitude)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-amplitude, amplitude);
    juce::AudioBuffer<float> audio (numChannels, numFrames);

    // The channels are filled one after another, so each channel takes its own stretch of the
    // seeded sequence.
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numFrames; ++i)
            audio.setSample (c, i, uniform (random));

    return audio;
}

juce::AudioBuffer<float> framesOf (juce::AudioBuffer<float>& audio, int start, int length)
{
    return { audio.getArrayOfWritePointers(), audio.getNumChannels(), start, length };
}

void feedInBlocks (LoudnessMeter& meter, juce::AudioBuffer<float>& audio, int blockSize)
{
    // For 1000 frames in blocks of 256, the meter sees views of 256, 256, 256 and 232 frames, and
    // all of them share audio's memory.
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
        meter.process (framesOf (audio, start, std::min (blockSize, audio.getNumSamples() - start)));
}

std::uint32_t bitsOf (float value)
{
    return std::bit_cast<std::uint32_t> (value);
}
} // namespace tarnwell::test
