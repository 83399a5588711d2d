/*
 * Checks the VU needle model, which steps a position and a velocity through a block at a fixed
 * time step and leaves both in the caller's variables for the next block. One test traces a 1 kHz
 * tone switched on and then off, sample by sample, and measures settling time, overshoot and when
 * the overshoot peaks. One test checks the state a block leaves after silence, non-finite input
 * and empty blocks. One test requires that block boundaries and the stereo entry point change no
 * bit of the result.
 */
#include "TestSignals.h"

#include "engine/VuBallistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <limits>
#include <random>
#include <vector>

using tarnwell::test::bitsOf;

namespace
{
constexpr float rate = 48000.0f;
// Each input sample advances the needle by one sample period at 48 kHz.
constexpr float timeStep = 1.0f / rate;

std::vector<float> sine (int numSamples, float amplitude)
{
    std::vector<float> samples (static_cast<size_t> (numSamples));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float> (amplitude * std::sin (2.0 * std::numbers::pi * 1000.0 * static_cast<double> (i) / rate));
    return samples;
}

// The needle position after every sample, from one-sample blocks.
std::vector<float> trace (const std::vector<float>& samples, float& position, float& velocity)
{
    std::vector<float> positions;
    for (const float& x : samples)
    {
        // Single-sample blocks let the position be read after every sample.
        runVuBallistics (&x, 1, timeStep, position, velocity);
        positions.push_back (position);
    }
    return positions;
}

float secondsOf (size_t sampleIndex)
{
    return static_cast<float> (sampleIndex) / rate;
}
} // namespace

// A 1 kHz sine of peak 0.5 switched on from rest, then switched off.
TEST (VuBallistics, SettlingAndOvershootFigures)
{
    float position = 0.0f, velocity = 0.0f;
    const auto rise = trace (sine (48000 * 2, 0.5f), position, velocity);
    // The position after two seconds of tone serves as the target of the rise and as the level the
    // fall starts from.
    const float settled = rise.back();
    EXPECT_NEAR (settled, 0.3530f, 0.00005f);

    // The fall starts from the position and velocity the rise left, as the needle would when the
    // tone stops.
    const auto fall = trace (std::vector<float> (48000 * 2, 0.0f), position, velocity);

    const struct
    {
        const char* name;
        const std::vector<float>& positions;
        float sign;
    } cases[] = { { "switched on", rise, 1.0f }, { "switched off", fall, -1.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The distance still to go, as a share of the step; negative past the target.
        auto remaining = [&] (float p) { return c.sign > 0 ? (settled - p) / settled : p / settled; };

        // This finds the first index where less than 1 % of the step remains; 0.295 s is sample
        // 14160 at 48 kHz.
        size_t within1Percent = 0;
        while (remaining (c.positions[within1Percent]) > 0.01f)
            ++within1Percent;
        EXPECT_NEAR (secondsOf (within1Percent), 0.295f, 0.001f);

        // The smallest remaining share is the furthest swing past the target: about 1.1 % beyond
        // it, reached at 0.392 s, near sample 18816.
        const auto extreme = std::min_element (c.positions.begin(), c.positions.end(),
                                               [&] (float a, float b) { return remaining (a) < remaining (b); });
        EXPECT_NEAR (remaining (*extreme), -0.011f, 0.0005f);
        EXPECT_NEAR (secondsOf (static_cast<size_t> (extreme - c.positions.begin())), 0.392f, 0.001f);
    }

    // Two seconds after switch-off, the needle is back within a millionth of rest.
    EXPECT_NEAR (fall.back(), 0.0f, 1e-6f);
}

TEST (VuBallistics, StateAtTheEndOfABlock)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    const struct
    {
        const char* name;
        std::vector<float> block;
        float position, velocity;
        float expectedPosition, expectedVelocity;
    } cases[] = {
        { "silence from rest", std::vector<float> (4096, 0.0f), 0.0f, 0.0f, 0.0f, 0.0f },
        { "not a number", { 0.3f, nan, 0.3f }, 0.4f, 2.0f, 0.0f, 0.0f },
        { "infinity", { inf }, 0.4f, 2.0f, 0.0f, 0.0f },
        { "no samples", {}, 0.4f, 2.0f, 0.4f, 2.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        float position = c.position, velocity = c.velocity;
        // A block that holds a non-finite sample must leave position and velocity at exactly zero,
        // even with finite samples after it. An empty block must leave both untouched.
        runVuBallistics (c.block.data(), static_cast<int> (c.block.size()), timeStep, position, velocity);
        // Comparing bits makes a negative zero fail where positive zero is expected.
        EXPECT_EQ (bitsOf (position), bitsOf (c.expectedPosition));
        EXPECT_EQ (bitsOf (velocity), bitsOf (c.expectedVelocity));
    }
}

// Splitting into blocks, or stepping both needles together, changes no bit.
TEST (VuBallistics, StereoAndAnyBlockingGiveTheSameNeedles)
{
    std::mt19937 random (3);
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);
    // Zero-length blocks are included and must leave the state as it was.
    std::uniform_int_distribution<int> blockLength (0, 600);
    std::vector<float> left (48000), right (48000);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = sample (random);
        right[i] = 0.25f * sample (random);
    }
    // Only the right channel gets a NaN, which checks that resetting one needle leaves the other
    // alone.
    right[20000] = std::numeric_limits<float>::quiet_NaN();

    float wholeL = 0, wholeVL = 0;
    runVuBallistics (left.data(), 48000, timeStep, wholeL, wholeVL);

    float monoL = 0, monoVL = 0, monoR = 0, monoVR = 0, posL = 0, velL = 0, posR = 0, velR = 0;

    // Each pass feeds the same random-length slice to two mono runs and one stereo run, and all
    // four state values must match bit for bit.
    for (int start = 0; start < 48000;)
    {
        const int n = std::min (blockLength (random), 48000 - start);
        runVuBallistics (left.data() + start, n, timeStep, monoL, monoVL);
        runVuBallistics (right.data() + start, n, timeStep, monoR, monoVR);
        runVuBallisticsStereo (left.data() + start, right.data() + start, n, timeStep, posL, velL, posR, velR);
        ASSERT_EQ (bitsOf (posL), bitsOf (monoL));
        ASSERT_EQ (bitsOf (velL), bitsOf (monoVL));
        ASSERT_EQ (bitsOf (posR), bitsOf (monoR));
        ASSERT_EQ (bitsOf (velR), bitsOf (monoVR));
        start += n;
    }

    // The left mono run fed in pieces must end exactly where one call over the whole second ended.
    EXPECT_EQ (bitsOf (monoL), bitsOf (wholeL));
    EXPECT_EQ (bitsOf (monoVL), bitsOf (wholeVL));
}
