// libFuzzer target on the plug-in's restore path: every input goes to setStateInformation on a
// processor, which must come out with sane parameters and a saved state that restores to itself.
#include "plugin/PluginProcessor.h"

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "state restore fuzzer: %s\n", what);
    std::abort();
}

juce::MemoryBlock saved (VUMeterAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// The XML text of a saved block, after "VC2!" and its length, up to its terminating zero.
const char* textOf (const juce::MemoryBlock& block)
{
    return static_cast<const char*> (block.getData()) + 8;
}

void expectSaneParameters (VUMeterAudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        const auto normalised = parameter->getValue();

        if (! std::isfinite (normalised) || normalised < 0.0f || normalised > 1.0f)
            fail ("a normalised parameter value outside 0..1");

        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr)
            fail ("a parameter without a range");

        const auto& range = ranged->getNormalisableRange();
        const auto plain = processor.apvts.getRawParameterValue (ranged->getParameterID())->load();

        if (! std::isfinite (plain) || plain < range.start || plain > range.end)
            fail ("a plain parameter value outside its range");
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // A desktop host runs in the user's UTF-8 locale, where the parser takes Unicode's wide
    // spaces for whitespace.
    std::setlocale (LC_ALL, "C.UTF-8");

    // Each processor's parameter state holds a timer, and JUCE's timer thread lives as long as
    // any timer does: one for the whole run spares a thread start and stop for every input.
    struct IdleTimer final : juce::Timer
    {
        void timerCallback() override {}
    };
    static IdleTimer keepsTimerThread;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // Away from the defaults, so that a parameter left as it was differs from one reset.
    VUMeterAudioProcessor processor;
    auto* reference = processor.apvts.getParameter ("reference");
    reference->setValueNotifyingHost (reference->convertTo0to1 (-12.0f));
    processor.apvts.getParameter ("target")->setValueNotifyingHost (1.0f);

    processor.setStateInformation (data, (int) size);
    expectSaneParameters (processor);

    const auto first = saved (processor);
    VUMeterAudioProcessor restored;
    restored.setStateInformation (first.getData(), (int) first.getSize());
    expectSaneParameters (restored);

    if (const auto second = saved (restored); second != first)
    {
        std::fprintf (stderr, "first:  %s\nsecond: %s\n", textOf (first), textOf (second));
        fail ("save, restore and save again gave another block");
    }

    return 0;
}
