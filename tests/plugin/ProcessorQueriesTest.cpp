/*
 * Checks the processor's answers that need no audio: which bus layouts it accepts, fixed host
 * queries such as name, latency, MIDI and programs, the readings before any block, and its two
 * parameters with their order, ranges, defaults and text. Each test builds a processor directly
 * without preparing it.
 */
#include "ProcessorFixture.h"

namespace
{
using Set = juce::AudioChannelSet;

struct LayoutCase
{
    const char* name;
    Set input, output;
    bool supported;
};

TEST (ProcessorQueries, BusRuleAcceptsOnlyMonoToMonoAndStereoToStereo)
{
    // Only matching mono or matching stereo pass. The two-channel Ls Rs case shows that the rule
    // looks at the layout, not only at the channel count.
    const LayoutCase cases[] = {
        { "mono/mono", Set::mono(), Set::mono(), true },
        { "stereo/stereo", Set::stereo(), Set::stereo(), true },
        { "mono/stereo", Set::mono(), Set::stereo(), false },
        { "stereo/mono", Set::stereo(), Set::mono(), false },
        { "disabled/disabled", Set::disabled(), Set::disabled(), false },
        { "mono/disabled", Set::mono(), Set::disabled(), false },
        { "5.1/5.1", Set::create5point1(), Set::create5point1(), false },
        { "Ls Rs/Ls Rs", Set::channelSetWithChannels ({ Set::leftSurround, Set::rightSurround }),
          Set::channelSetWithChannels ({ Set::leftSurround, Set::rightSurround }), false },
    };

    VUMeterAudioProcessor processor;

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.supported) << c.name;
    }
}

TEST (ProcessorQueries, ConstantAnswers)
{
    VUMeterAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "Tarnwell");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor.getBypassParameter(), nullptr);

    // There is a single program: a request for program 5 leaves the current one at 0, renaming is
    // ignored, and every name, even for an index out of range, is empty.
    EXPECT_EQ (processor.getNumPrograms(), 1);
    processor.setCurrentProgram (5);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    processor.changeProgramName (0, "renamed");
    EXPECT_EQ (processor.getProgramName (0), "");
    EXPECT_EQ (processor.getProgramName (7), "");

    EXPECT_EQ (processor.getBusCount (true), 1);
    EXPECT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    // Both buses start as stereo when nothing has set a layout.
    EXPECT_EQ (processor.getBus (true, 0)->getCurrentLayout(), Set::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), Set::stereo());
}

TEST (ProcessorQueries, UnprocessedProcessorShowsRestAndSentinels)
{
    VUMeterAudioProcessor processor;
    // Matches what a newly prepared processor reads: needles at rest, peaks floored at -100,
    // loudness sentinels of -300 and a range of -1.
    const Readings expected { 0.0f, 0.0f, -100.0f, -100.0f, -100.0f, -100.0f, -300.0f, -300.0f, -1.0f };
    EXPECT_EQ (readingsOf (processor), expected);
}

TEST (ProcessorQueries, ParametersInLayoutOrderWithTheirRangesAndDefaults)
{
    VUMeterAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    // Exactly two parameters are registered, with no bypass parameter among them.
    ASSERT_EQ (parameters.size(), 2);

    auto* reference = processor.apvts.getParameter ("reference");
    auto* target = processor.apvts.getParameter ("target");
    ASSERT_NE (reference, nullptr);
    ASSERT_NE (target, nullptr);
    EXPECT_EQ (parameters[0], reference);
    EXPECT_EQ (parameters[1], target);
    // Lookups by id are case-sensitive.
    EXPECT_EQ (processor.apvts.getParameter ("Reference"), nullptr);
    EXPECT_EQ (processor.apvts.getParameter ("bypass"), nullptr);

    EXPECT_EQ (reference->getName (100), "Reference");
    EXPECT_EQ (target->getName (100), "Target");
    EXPECT_TRUE (reference->isAutomatable());
    EXPECT_FALSE (target->isAutomatable());
    // The reference runs linearly from -24 to -6 dB, so the default 1/3 gives -24 + 18/3 = -18.
    EXPECT_FLOAT_EQ (reference->getDefaultValue(), 1.0f / 3.0f);
    EXPECT_EQ (target->getDefaultValue(), 0.0f);
    // Four choices, with index 0 as the default.
    EXPECT_EQ (target->getAllValueStrings(),
               juce::StringArray ({ "Off", "Streaming -14", "Apple Music -16", "EBU -23" }));

    struct Case { juce::RangedAudioParameter* parameter; float normalised; float plain; const char* text; };
    // A choice's normalised value maps to round (v x 3): 0.4 gives 1.2, so index 1, and 0.9 gives
    // 2.7, so index 3. The -17.96 case shows that the reference snaps to -18.0.
    const Case cases[] = {
        { reference, 0.0f, -24.0f, "-24.0" },
        { reference, 0.5f, -15.0f, "-15.0" },
        { reference, 1.0f / 3.0f, -18.0f, "-18.0" },
        { reference, 1.0f, -6.0f, "-6.0" },
        { reference, reference->convertTo0to1 (-17.96f), -18.0f, "-18.0" },
        { target, 0.0f, 0.0f, "Off" },
        { target, 0.4f, 1.0f, "Streaming -14" },
        { target, 0.9f, 3.0f, "EBU -23" },
    };

    for (const auto& c : cases)
    {
        // Setting through the host path applies the parameter's own snapping before the value is
        // read back and shown as text.
        c.parameter->setValueNotifyingHost (c.normalised);
        EXPECT_NEAR (c.parameter->convertFrom0to1 (c.parameter->getValue()), c.plain, 1.0e-5f) << c.text;
        EXPECT_EQ (c.parameter->getCurrentValueAsText(), c.text);
    }
}
} // namespace
