#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

class LoudnessMeter;

namespace tarnwell::test
{
// A sine of the given peak amplitude on every channel, computed in double and stored as float.
juce::AudioBuffer<float> makeSine (int numChannels, int numFrames, double sampleRate, double frequency, double amplitude);

// Uniform noise in [-amplitude, amplitude), reproducible from the seed.
juce::AudioBuffer<float> makeNoise (int numChannels, int numFrames, std::uint32_t seed, float amplitude);

// A view of frames [start, start + length) of audio, without copying.
juce::AudioBuffer<float> framesOf (juce::AudioBuffer<float>& audio, int start, int length);

// Feeds audio to the meter in blocks of blockSize frames, the last one possibly shorter.
void feedInBlocks (LoudnessMeter& meter, juce::AudioBuffer<float>& audio, int blockSize);

// The float's bit pattern, for comparisons that must be exact (NaN included).
std::uint32_t bitsOf (float value);
} // namespace tarnwell::test
