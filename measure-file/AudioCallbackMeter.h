#pragma once

#include "engine/LoudnessMeter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

class VUMeterAudioProcessor;

// What a developer compares after a whole programme: the final loudness readings and
// needles, and the largest short-term value and block peaks seen along the way.
struct ProgrammeReadings
{
    float lufsI = static_cast<float> (LoudnessMeter::noLoudness);
    float lra = static_cast<float> (LoudnessMeter::noLoudnessRange);
    float lufsST = static_cast<float> (LoudnessMeter::noLoudness);
    float maxST = static_cast<float> (LoudnessMeter::noLoudness);
    float pkL = -100.0f, pkR = -100.0f, tpL = -100.0f, tpR = -100.0f;
    float vuL = 0.0f, vuR = 0.0f;
};

// Runs a programme through the plug-in's own processor as a host would: prepared at the
// programme's rate on a mono or stereo bus, then one processBlock call per block, with no
// play head, so the loudness measurement never restarts on its own.
class AudioCallbackMeter
{
public:
    // numChannels is the bus width: 1 for mono, 2 for stereo.
    AudioCallbackMeter (double sampleRate, int numChannels);
    ~AudioCallbackMeter();

    // Frames per call. 512 as hosts commonly call, fewer when a 100 ms sub-block is
    // shorter than that, so that no block closes two sub-blocks and every short-term
    // value is seen after the block that produced it.
    int getBlockSize() const noexcept { return blockSize; }

    // One block of at most getBlockSize() frames, with the bus's channels.
    void process (juce::AudioBuffer<float>& block);

    const ProgrammeReadings& getReadings() const noexcept { return readings; }

private:
    std::unique_ptr<VUMeterAudioProcessor> processor;
    juce::MidiBuffer noMidi;
    int blockSize;
    ProgrammeReadings readings;
};
