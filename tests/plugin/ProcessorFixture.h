#pragma once

#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

// A play head whose transport state the test sets; without a position it reports nothing.
struct FakePlayHead final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};

        PositionInfo info;
        info.setIsPlaying (isPlaying);
        return info;
    }

    bool hasPosition = true;
    bool isPlaying = false;
};

struct Readings
{
    float vuL, vuR, pkL, pkR, tpL, tpR, lufsST, lufsI, lra;
};

inline Readings readingsOf (const VUMeterAudioProcessor& p)
{
    return { p.vuL.load(), p.vuR.load(), p.pkL.load(), p.pkR.load(), p.tpL.load(), p.tpR.load(),
             p.loudnessMeter.lufsST.load(), p.loudnessMeter.lufsI.load(), p.loudnessMeter.lra.load() };
}

inline bool operator== (const Readings& a, const Readings& b)
{
    return std::memcmp (&a, &b, sizeof (Readings)) == 0;
}

inline void PrintTo (const Readings& r, std::ostream* os)
{
    *os << "vu " << r.vuL << '/' << r.vuR << " pk " << r.pkL << '/' << r.pkR << " tp " << r.tpL << '/' << r.tpR
        << " lufs " << r.lufsST << '/' << r.lufsI << " lra " << r.lra;
}

// A 1 kHz sine of the given amplitude on every channel.
inline juce::AudioBuffer<float> makeTone (int numChannels, int numSamples, float amplitude,
                                          double sampleRate = 48000.0, int startSample = 0)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0
                                                                        * (startSample + i) / sampleRate));
    return buffer;
}

// A processor on a mono or stereo bus, prepared at the given rate.
inline std::unique_ptr<VUMeterAudioProcessor> makePreparedProcessor (int numChannels = 2, double sampleRate = 48000.0)
{
    auto processor = std::make_unique<VUMeterAudioProcessor>();
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    EXPECT_TRUE (processor->setBusesLayout (layout));
    processor->prepareToPlay (sampleRate, 512);
    return processor;
}

inline void process (VUMeterAudioProcessor& processor, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
}

// What JUCE's VST3 client does with a block while the host's "Bypass" is on: a processor
// without a bypass parameter of its own gets processBlockBypassed in place of processBlock.
inline void processWhileBypassed (VUMeterAudioProcessor& processor, juce::AudioBuffer<float>& buffer)
{
    ASSERT_EQ (processor.getBypassParameter(), nullptr);
    juce::MidiBuffer midi;
    processor.processBlockBypassed (buffer, midi);
}
