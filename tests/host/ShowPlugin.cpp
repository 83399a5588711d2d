// Loads a Tarnwell bundle the way a VST3 host does and shows what it sees: the factory's
// classes and parameters, the loaded instance, and a test tone passed through it, measured
// with the same engine calls as the plug-in's audio callback.
#include "HostedPlugin.h"
#include "Vst3ModuleInfo.h"

#include "engine/LoudnessMeter.h"
#include "engine/TruePeak.h"
#include "engine/VuBallistics.h"

#include <cmath>
#include <cstring>
#include <iostream>

using namespace tarnwell::host;

namespace
{
// Every block the tone test sends has exactly this many frames, matching what the plug-in is
// prepared with.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Names are padded to 28 characters so the values line up in one column.
void line (const juce::String& name, const juce::String& value)
{
    std::cout << "  " << name.paddedRight (' ', 28) << value << '\n';
}

juce::String decibels (float value, const char* unit)
{
    // -100 is the floor toDecibels clamps to, so anything at or below it reads as silence.
    return value <= -100.0f ? juce::String ("silence") : juce::String (value, 2) + " " + unit;
}

juce::String loudness (float value)
{
    // Values at or below -300 are shown as no value rather than as a number.
    return value <= -300.0f ? juce::String ("no value") : juce::String (value, 2) + " LUFS";
}

float toDecibels (float linear)
{
    // Non-finite or tiny inputs map to -100; for example, 0.1 gives 20 · log10(0.1) = -20.
    return std::isfinite (linear) && linear > 1.0e-6f ? std::max (20.0f * std::log10 (linear), -100.0f) : -100.0f;
}

bool showModule (const juce::File& bundle)
{
    juce::String error;
    const auto info = readVst3ModuleInfo (bundle, error);

    if (! info)
    {
        std::cerr << "cannot read the module: " << error << '\n';
        return false;
    }

    std::cout << "Module " << bundle.getFullPathName() << "\n";
    line ("factory vendor", info->factoryVendor);

    for (const auto& c : info->classes)
        line (c.category, c.name + ", " + c.vendor + ", " + c.version + ", " + c.sdkVersion
                              + (c.subCategories.isNotEmpty() ? ", " + c.subCategories : juce::String()));

    std::cout << "Parameters (VST3 ID, title / short title, steps, default, automatable)\n";

    // Bit 0 of the VST3 parameter flags is kCanAutomate.
    for (const auto& p : info->parameters)
        line (juce::String (p.id), p.title + " / " + p.shortTitle + ", " + juce::String (p.stepCount) + ", "
                                       + juce::String (p.defaultNormalisedValue, 4) + ", "
                                       + ((p.flags & 1) != 0 ? "yes" : "no"));
    return true;
}

// A 997 Hz stereo sine at -20 dBFS for ten seconds, through the plug-in block by block.
bool showToneThrough (HostedPlugin& plugin)
{
    // 480000 samples; because start steps by 512, the loop runs 938 blocks, and the last one ends
    // at sample 480256.
    const auto numSamples = (int) sampleRate * 10;
    LoudnessMeter meter;
    meter.prepare (sampleRate, 2);
    // Per-channel state carried from block to block: twelve samples of true-peak history, and the
    // VU needle's position and velocity.
    float truePeakHistory[2][12] {};
    float position[2] {}, velocity[2] {};
    float samplePeak = 0.0f, truePeak = 0.0f, needle = 0.0f;
    auto unchanged = true;

    juce::AudioBuffer<float> block (2, blockSize);

    for (int start = 0; start < numSamples; start += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            // 0.1 is -20 dBFS peak; the phase comes from the absolute sample index, so the sine
            // continues across blocks.
            const auto value = 0.1f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 997.0 * (start + i) / sampleRate);
            block.setSample (0, i, value);
            block.setSample (1, i, value);
        }

        // A copy taken before processing, compared byte for byte afterwards.
        const auto sent = block;
        plugin.process (block);

        for (int channel = 0; channel < 2; ++channel)
        {
            unchanged = unchanged && std::memcmp (block.getReadPointer (channel), sent.getReadPointer (channel),
                                                  blockSize * sizeof (float)) == 0;
            runVuBallistics (block.getReadPointer (channel), blockSize, (float) (1.0 / sampleRate),
                             position[channel], velocity[channel]);
            truePeak = std::max (truePeak, measureTruePeak (block.getReadPointer (channel), blockSize, truePeakHistory[channel]));
            samplePeak = std::max (samplePeak, block.getMagnitude (channel, 0, blockSize));
        }

        // Only the left channel's position is kept, and after the loop it holds the value from the
        // last block.
        needle = position[0];
        meter.process (block);
    }

    std::cout << "Test tone: 997 Hz sine at -20 dBFS, 10 s, stereo, 48 kHz, through the plug-in\n";
    line ("audio", unchanged ? "passed unchanged, bit for bit" : "CHANGED");
    line ("integrated loudness", loudness (meter.lufsI.load()) + " (expected -20.00)");
    line ("short-term loudness", loudness (meter.lufsST.load()));
    // A negative range is shown as no value.
    line ("loudness range", meter.lra.load() < 0.0f ? juce::String ("no value") : juce::String (meter.lra.load(), 2) + " LU");
    line ("sample peak", decibels (toDecibels (samplePeak), "dBFS"));
    line ("true peak", decibels (toDecibels (truePeak), "dBTP"));
    // Multiplying by sqrt(2) and adding 18 puts the needle on a scale where 0 VU is -18 dBFS: a
    // needle of 0.0707 gives 20 · log10(0.1) + 18 = -2 VU. The max keeps the log finite at zero.
    line ("VU needle", juce::String (needle, 6) + " ("
                           + juce::String (20.0 * std::log10 (std::max (needle, 1.0e-6f) * std::sqrt (2.0)) + 18.0, 2)
                           + " VU at the -18 dBFS reference)");
    return unchanged;
}
} // namespace

int main (int argc, char** argv)
{
    // Exit code 2 means misuse and 1 means a module or load failure; otherwise the code is 0 or 1
    // from the tone test.
    if (argc != 2)
    {
        std::cerr << "usage: tarnwell-host <bundle.vst3>\n";
        return 2;
    }

    // Hosting through JUCE needs the message thread set up for the rest of main.
    const juce::ScopedJuceInitialiser_GUI messageThread;
    // A relative argument resolves against the working directory.
    const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));

    if (! showModule (bundle))
        return 1;

    juce::String error;
    auto plugin = HostedPlugin::load (bundle, sampleRate, blockSize, error);

    if (plugin == nullptr)
    {
        std::cerr << "cannot load the plug-in: " << error << '\n';
        return 1;
    }

    auto& instance = plugin->instance();
    const auto& description = plugin->description();
    std::cout << "Loaded through JUCE's VST3 hosting\n";
    line ("name / vendor / version", description.name + " / " + description.manufacturerName + " / " + description.version);
    line ("category", description.category);
    line ("buses", juce::String (instance.getTotalNumInputChannels()) + " in, "
                       + juce::String (instance.getTotalNumOutputChannels()) + " out");
    line ("latency / tail", juce::String (instance.getLatencySamples()) + " samples / "
                                + juce::String (instance.getTailLengthSeconds()) + " s");
    // Only the size of the component's own block is shown, with JUCE's XML wrapper removed.
    line ("component state", juce::String ((int) plugin->getComponentState().getSize()) + " bytes");

    // The first parameter is set to the midpoint and its text at 0.5 is printed. It is then put
    // back to its default before any audio runs.
    auto* reference = instance.getParameters()[0];
    reference->setValue (0.5f);
    line ("reference at 0.5", reference->getText (0.5f, 100) + " dBFS");
    reference->setValue (reference->getDefaultValue());

    // Success only if the tone came back unchanged, bit for bit.
    return showToneThrough (*plugin) ? 0 : 1;
}
