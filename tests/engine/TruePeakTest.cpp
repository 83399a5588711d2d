/*
 * Checks the true-peak detector in three ways: against its coefficient table, against hand-worked
 * figures, and against a literal per-sample reading of the same four-phase, twelve-tap filter. The
 * history holds the last twelve samples, newest first, and carries over between calls, so each
 * case either fills it with a known value first or checks what a block leaves in it. Exact results
 * are compared through bitsOf, so signed zeros and NaNs count as differences.
 */
#include "TestSignals.h"

#include "engine/TruePeak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using tarnwell::test::bitsOf;

namespace
{
using History = std::array<float, 12>;

// The detector read literally: one sample, one phase and one tap at a time.
float plainTruePeak (const float* samples, int numSamples, History& history)
{
    // The peak starts from zero on each call, so the result covers only this block, while the
    // history brings in the earlier samples.
    float peak = 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        // A non-finite sample enters the history as zero, so it cannot spoil the next twelve
        // outputs.
        const float x = std::isfinite (samples[i]) ? samples[i] : 0.0f;

        // Shifting from the top down keeps each value from being overwritten before it moves;
        // index 0 ends up holding the newest sample.
        for (int k = 11; k > 0; --k)
            history[static_cast<size_t> (k)] = history[static_cast<size_t> (k - 1)];
        history[0] = x;

        if (std::abs (x) > peak)
            peak = std::abs (x);

        // Each input sample yields four interpolated outputs, one per coefficient row, and each
        // output is a dot product of that row with the history.
        for (int p = 0; p < 4; ++p)
        {
            float y = 0.0f;
            for (size_t k = 0; k < 12; ++k)
                y += truePeakCoefficients[p][k] * history[k];

            if (std::abs (y) > peak)
                peak = std::abs (y);
        }
    }

    // When a sum overflows, the peak becomes infinite, and that case is reported as zero.
    return std::isfinite (peak) ? peak : 0.0f;
}

float rowSum (int row)
{
    float sum = 0.0f;
    for (float c : truePeakCoefficients[row])
        sum += c;
    return sum;
}
} // namespace

TEST (TruePeak, CoefficientsAreTheStandardsPhasesInTapOrder)
{
    EXPECT_EQ (truePeakCoefficients[0][0], 0.0017089843750f);
    EXPECT_EQ (truePeakCoefficients[0][1], 0.0109863281250f);
    EXPECT_EQ (std::max_element (std::begin (truePeakCoefficients[0]), std::end (truePeakCoefficients[0])) - truePeakCoefficients[0], 6);

    for (int k = 0; k < 12; ++k)
    {
        // Phase 3 is phase 0 reversed and phase 2 is phase 1 reversed, so only two rows hold
        // independent figures.
        EXPECT_EQ (truePeakCoefficients[3][k], truePeakCoefficients[0][11 - k]) << k;
        EXPECT_EQ (truePeakCoefficients[2][k], truePeakCoefficients[1][11 - k]) << k;
    }

    // A row sum is that phase's gain on a constant signal. Phases 0 and 3 give 1.0015869140625,
    // and phases 1 and 2 give 0.9730224609375.
    EXPECT_EQ (rowSum (0), 1.0015869140625f);
    EXPECT_EQ (rowSum (1), 0.9730224609375f);
}

TEST (TruePeak, PublishedFigures)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float s = 0.70710677f;

    const struct
    {
        const char* name;
        float historyValue;
        std::vector<float> block;
        float expected;
        bool settles;
    } cases[] = {
        { "constant 1.0 after a full history", 1.0f, std::vector<float> (16, 1.0f), 1.0015869140625f, false },
        { "unit step from a zero history", 0.0f, std::vector<float> (16, 1.0f), 1.1158447265625f, false },
        { "single 1.0 in silence", 0.0f, { 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, 1.0f, false },
        { "quarter-rate sine at 45 degrees", 0.0f, { s, s, -s, -s, s, s, -s, -s, s, s, -s, -s, s, s, -s, -s, s, s, -s, -s, s, s, -s, -s }, 1.0051585f, true },
        { "not a number in silence", 0.0f, { 0, 0, nan, 0, 0 }, 0.0f, false },
        { "interpolation overflows", std::numeric_limits<float>::max(), { std::numeric_limits<float>::max() }, 0.0f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        History history;
        // The filled history decides what the first outputs see. With 1.0 everywhere, every tap
        // meets 1.0 and the peak equals rowSum (0). From zero, a step brings in the taps one at a
        // time, and a running sum of leading taps overshoots to 1.1158447265625.
        history.fill (c.historyValue);
        const float peak = measureTruePeak (c.block.data(), static_cast<int> (c.block.size()), history.data());

        // Cases that settle are judged on a second pass over the same block; the first pass only
        // fills the history.
        if (! c.settles)
        {
            EXPECT_EQ (peak, c.expected);
        }
        else
        {
            // The figure holds once the history is full of the sine.
            const float settled = measureTruePeak (c.block.data(), static_cast<int> (c.block.size()), history.data());
            EXPECT_NEAR (settled, c.expected, 1e-6f);
        }
    }
}

TEST (TruePeak, HistoryCarriesAcrossBlocks)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    History history {};
    const float block[] = { 0.5f, nan, -0.25f };
    // 0.5, NaN and -0.25 leave the history, newest first, as -0.25, then 0 where the NaN was, then
    // 0.5, with the nine older slots still zero.
    measureTruePeak (block, 3, history.data());
    EXPECT_EQ (history, (History { -0.25f, 0.0f, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));

    const auto before = history;
    // A zero-length block reports a zero peak and moves nothing in the history.
    EXPECT_EQ (measureTruePeak (block, 0, history.data()), 0.0f);
    EXPECT_EQ (history, before);
}

// The side-by-side evaluation must give exactly the literal one, whatever the block length.
TEST (TruePeak, EqualsPlainReadingOnRandomAudio)
{
    std::mt19937 random (5);
    std::uniform_int_distribution<int> blockLength (0, 700);
    std::uniform_real_distribution<float> sample (-1.5f, 1.5f);
    History fast {}, plain {};

    for (int blockIndex = 0; blockIndex < 400; ++blockIndex)
    {
        // Lengths run from 0 to 700, so both empty blocks and blocks shorter than the
        // twelve-sample history occur.
        std::vector<float> block (static_cast<size_t> (blockLength (random)));
        for (auto& x : block)
            x = sample (random);

        // Every ninth non-empty block gets a NaN or a negative infinity in its middle. Every
        // thirteenth block is scaled by 1e38 so that interpolation overflows. Blocks such as 117
        // get both.
        if (blockIndex % 9 == 0 && ! block.empty())
            block[block.size() / 2] = blockIndex % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : -std::numeric_limits<float>::infinity();
        if (blockIndex % 13 == 0)
            for (auto& x : block)
                x *= 1.0e38f;

        const int n = static_cast<int> (block.size());
        const float expected = plainTruePeak (block.data(), n, plain);
        ASSERT_EQ (bitsOf (measureTruePeak (block.data(), n, fast.data())), bitsOf (expected)) << "block " << blockIndex;
        // The histories are compared too, so a difference in what a block leaves behind is caught
        // at that block.
        ASSERT_EQ (fast, plain) << "block " << blockIndex;
    }
}
