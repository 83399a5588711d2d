/*
 * Runs every call the audio thread makes, inside countRealtimeViolations, over five seconds of
 * noise in 480-frame blocks: stereo and mono VU ballistics, true peak for each channel, and the
 * loudness meter. The test expects no allocation or lock among them.
 */
#include "TestSignals.h"
#include "support/RealtimeGuard.h"

#include "engine/LoudnessMeter.h"
#include "engine/TruePeak.h"
#include "engine/VuBallistics.h"

#include <gtest/gtest.h>

#include <memory>

using namespace tarnwell::test;

// Everything the audio thread calls, over enough audio to close sub-blocks and fill both
// histograms, with a restart request on the way.
TEST (RealtimeSafety, AudioThreadCallsNeitherAllocateNorLock)
{
    auto meter = std::make_unique<LoudnessMeter>();
    // Setup happens before the guarded lambda, so preparing the meter is not counted.
    meter->prepare (48000.0, 2);
    auto audio = makeNoise (2, 48000 * 5, 1, 0.5f);
    float truePeakHistory[2][12] {};
    float position[2] {}, velocity[2] {};

    const auto seen = countRealtimeViolations ([&] {
        for (int start = 0; start < audio.getNumSamples(); start += 480)
        {
            const auto block = framesOf (audio, start, 480);

            // The request at four seconds sends the restart path through the guard too.
            if (start == 48000 * 4)
                meter->requestReset();

            runVuBallisticsStereo (block.getReadPointer (0), block.getReadPointer (1), 480, 1.0f / 48000.0f,
                                   position[0], velocity[0], position[1], velocity[1]);
            runVuBallistics (block.getReadPointer (0), 480, 1.0f / 48000.0f, position[0], velocity[0]);

            for (int c = 0; c < 2; ++c)
                measureTruePeak (block.getReadPointer (c), 480, truePeakHistory[c]);

            meter->process (block);
        }
    });

    EXPECT_EQ (seen, noRealtimeViolations);
    // A range above the -1 sentinel shows that the histograms really filled.
    EXPECT_GT (meter->lra.load(), -1.0f);
}
