/*
 * Runs every path through processBlock that a host can drive inside countRealtimeViolations and
 * expects its result to equal noRealtimeViolations. It covers stereo and mono, a transport start,
 * a pending reset request, blocks without samples and non-finite samples.
 */
#include "ProcessorFixture.h"
#include "support/RealtimeGuard.h"

using namespace tarnwell::test;

// Every way through processBlock that a host can drive: stereo and mono, a transport start,
// a pending reset request, blocks without samples, non-finite samples.
TEST (ProcessorRealtimeSafety, ProcessBlockNeitherAllocatesNorLocks)
{
    for (int channels : { 2, 1 })
    {
        auto processor = makePreparedProcessor (channels);
        FakePlayHead playHead;
        processor->setPlayHead (&playHead);

        // Four seconds of tone with an infinity on the first channel and a NaN on the last, which
        // is the same channel in mono.
        auto audio = makeTone (channels, 48000 * 4, 0.5f);
        audio.setSample (0, 1000, std::numeric_limits<float>::infinity());
        audio.setSample (channels - 1, 2000, std::numeric_limits<float>::quiet_NaN());
        // Both buffers are made outside the measured lambda, so only the copy and processBlock run
        // inside it.
        juce::AudioBuffer<float> block (channels, 480);
        juce::AudioBuffer<float> empty (channels, 0);
        juce::MidiBuffer midi;

        const auto seen = countRealtimeViolations ([&] {
            for (int start = 0; start < audio.getNumSamples(); start += 480)
            {
                // Playing from 1 s to 3 s gives one stopped-to-playing start. The reset request at
                // 2 s falls inside that stretch.
                playHead.isPlaying = start >= 48000 && start < 48000 * 3;

                if (start == 48000 * 2)
                    processor->loudnessMeter.requestReset();

                for (int channel = 0; channel < channels; ++channel)
                    block.copyFrom (channel, 0, audio, channel, start, 480);

                processor->processBlock (empty, midi);
                processor->processBlock (block, midi);
            }
        });

        EXPECT_EQ (seen, noRealtimeViolations) << channels << " channels";
        // Integrated loudness above its sentinel shows the blocks were really measured after the
        // reset.
        EXPECT_GT (processor->loudnessMeter.lufsI.load(), -300.0f);
    }
}
