#include "TestSignals.h"

#include "engine/LoudnessMeter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace tarnwell::test;

namespace
{
struct Readings
{
    float shortTerm, integrated, range;
};

Readings readingsOf (const LoudnessMeter& meter)
{
    return { meter.lufsST.load(), meter.lufsI.load(), meter.lra.load() };
}

void expectIdentical (const Readings& a, const Readings& b)
{
    EXPECT_EQ (bitsOf (a.shortTerm), bitsOf (b.shortTerm));
    EXPECT_EQ (bitsOf (a.integrated), bitsOf (b.integrated));
    EXPECT_EQ (bitsOf (a.range), bitsOf (b.range));
}

LoudnessMeter& preparedMeter (LoudnessMeter& meter, double rate, int channels)
{
    meter.prepare (rate, channels);
    return meter;
}

// The K-weighting, sub-blocks and short-term value read literally, one frame and one
// channel at a time, to hold the meter's faster inner loop against.
class PlainShortTerm
{
public:
    PlainShortTerm (const LoudnessMeter& meter, int framesPerSubBlock) : samplesPerSubBlock (framesPerSubBlock)
    {
        for (int c = 0; c < 2; ++c)
        {
            pre[c] = meter.getPreFilterDesign();
            rlb[c] = meter.getRlbFilterDesign();
        }
    }

    void process (const juce::AudioBuffer<float>& block, int meterChannels)
    {
        const int nCh = std::min (meterChannels, block.getNumChannels());

        if (nCh <= 0)
            return;

        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            for (int c = 0; c < nCh; ++c)
            {
                double x = block.getSample (c, i);

                if (! std::isfinite (x))
                {
                    pre[c].z1 = pre[c].z2 = rlb[c].z1 = rlb[c].z2 = 0.0;
                    x = 0.0;
                }

                const double y = step (rlb[c], step (pre[c], x));
                running[c] += y * y;
            }

            if (++inSubBlock == samplesPerSubBlock)
                close (nCh);
        }
    }

    // Every state word and running sum, bit for bit.
    void expectSameStateAs (const LoudnessMeter& meter) const
    {
        for (int c = 0; c < 2; ++c)
        {
            const auto& p = meter.getPreFilter (c);
            const auto& r = meter.getRlbFilter (c);
            const double seen[] = { p.z1, p.z2, r.z1, r.z2, meter.getRunningSumSquares (c) };
            const double expected[] = { pre[c].z1, pre[c].z2, rlb[c].z1, rlb[c].z2, running[c] };

            for (size_t i = 0; i < std::size (seen); ++i)
                ASSERT_EQ (std::bit_cast<std::uint64_t> (seen[i]), std::bit_cast<std::uint64_t> (expected[i]))
                    << "channel " << c << ", value " << i;
        }
    }

    float shortTerm = -300.0f;

private:
    static double step (KWeightingBiquad& f, double x)
    {
        const double y = f.b0 * x + f.z1;
        f.z1 = (f.b1 * x - f.a1 * y) + f.z2;
        f.z2 = f.b2 * x - f.a2 * y;
        return y;
    }

    void close (int nCh)
    {
        for (int c = 0; c < 2; ++c)
            energy[c][write] = c < nCh ? running[c] : 0.0;

        frames[write] = inSubBlock;
        write = (write + 1) % 30;
        running[0] = running[1] = 0.0;
        inSubBlock = 0;

        double s0 = 0.0, s1 = 0.0;
        std::int64_t n = 0;

        for (int k = 0; k < 30; ++k)
        {
            s0 += energy[0][k];
            s1 += energy[1][k];
            n += frames[k];
        }

        const double e = (0.0 + s0 / static_cast<double> (n)) + s1 / static_cast<double> (n);
        shortTerm = e > 0.0 ? static_cast<float> (10.0 * std::log10 (e) - 0.691) : -300.0f;
    }

    int samplesPerSubBlock;
    KWeightingBiquad pre[2], rlb[2];
    double energy[2][30] {};
    int frames[30] {};
    int write = 0;
    double running[2] {};
    int inSubBlock = 0;
};
} // namespace

TEST (LoudnessMeter, DesignAt48kHzMatchesPublishedTables)
{
    LoudnessMeter meter;
    meter.prepare (48000.0, 2);

    const auto& pre = meter.getPreFilterDesign();
    const auto& rlb = meter.getRlbFilterDesign();
    const double designed[] = { pre.b0, pre.b1, pre.b2, pre.a1, pre.a2, rlb.b0, rlb.b1, rlb.b2, rlb.a1, rlb.a2 };
    const double published[] = { 1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585,
                                 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621 };

    for (size_t i = 0; i < std::size (published); ++i)
        EXPECT_NEAR (designed[i], published[i], 1e-11) << "coefficient " << i;
}

TEST (LoudnessMeter, PrepareGuardsRateAndChannelCount)
{
    LoudnessMeter reference, zeroRate, nanRate;
    reference.prepare (48000.0, 1);
    zeroRate.prepare (0.0, 0);
    nanRate.prepare (std::nan (""), -3);

    for (const auto* meter : { &zeroRate, &nanRate })
    {
        EXPECT_EQ (meter->getPreFilterDesign().b0, reference.getPreFilterDesign().b0);
        EXPECT_EQ (meter->getRlbFilterDesign().a1, reference.getRlbFilterDesign().a1);
    }

    // A signal only on the second channel: one channel is measured for 0 channels, two for 6.
    auto audio = makeSine (6, 48000, 48000.0, 997.0, 0.1);
    audio.clear (0, 0, audio.getNumSamples());

    LoudnessMeter six;
    six.prepare (48000.0, 6);
    feedInBlocks (zeroRate, audio, 512);
    feedInBlocks (six, audio, 512);

    EXPECT_EQ (zeroRate.lufsST.load(), -300.0f);
    EXPECT_NEAR (six.lufsST.load(), -23.01f, 0.01f);
}

TEST (LoudnessMeter, ReferenceSinesReadTheirLoudness)
{
    const struct
    {
        double rate;
        int channels;
        double amplitude;
        float expected;
    } cases[] = {
        { 48000.0, 2, 1.0, 0.00f }, { 48000.0, 2, 0.5, -6.02f }, { 48000.0, 2, 0.1, -20.00f }, { 48000.0, 1, 0.1, -23.01f },
        { 44100.0, 2, 1.0, 0.00f }, { 44100.0, 2, 0.5, -6.02f }, { 44100.0, 2, 0.1, -20.00f }, { 44100.0, 1, 0.1, -23.01f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.channels << " ch, amplitude " << c.amplitude);
        auto audio = makeSine (c.channels, static_cast<int> (4.0 * c.rate), c.rate, 997.0, c.amplitude);
        LoudnessMeter meter;
        feedInBlocks (preparedMeter (meter, c.rate, c.channels), audio, 512);

        EXPECT_NEAR (meter.lufsST.load(), c.expected, 0.005f);
        EXPECT_NEAR (meter.lufsI.load(), c.expected, 0.005f);
        EXPECT_EQ (meter.lra.load(), 0.0f);
    }
}

TEST (LoudnessMeter, QuietProgrammesKeepTheirSentinels)
{
    const struct
    {
        const char* name;
        double amplitude;
        bool hasShortTerm;
    } cases[] = {
        { "digital silence", 0.0, false },
        { "-75 LUFS", 0.1 * std::pow (10.0, -55.0 / 20.0), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto audio = makeSine (2, 48000 * 5, 48000.0, 997.0, c.amplitude);
        LoudnessMeter meter;
        feedInBlocks (preparedMeter (meter, 48000.0, 2), audio, 512);

        if (c.hasShortTerm)
            EXPECT_NEAR (meter.lufsST.load(), -75.0f, 0.01f);
        else
            EXPECT_EQ (meter.lufsST.load(), -300.0f);

        EXPECT_EQ (meter.lufsI.load(), -300.0f);
        EXPECT_EQ (meter.lra.load(), -1.0f);
    }
}

TEST (LoudnessMeter, ReadingsDoNotDependOnBlockSize)
{
    auto audio = makeNoise (2, 44100 * 7 + 123, 7, 0.3f);
    audio.applyGainRamp (0, 44100 * 3, 0.05f, 1.0f);
    audio.setSample (1, 44100 * 2, std::numeric_limits<float>::quiet_NaN());

    LoudnessMeter byFrame;
    feedInBlocks (preparedMeter (byFrame, 44100.0, 2), audio, 1);
    const auto expected = readingsOf (byFrame);
    EXPECT_GT (expected.range, 0.0f);

    for (int blockSize : { 37, 512, 8192 })
    {
        SCOPED_TRACE (blockSize);
        LoudnessMeter meter;
        feedInBlocks (preparedMeter (meter, 44100.0, 2), audio, blockSize);
        expectIdentical (readingsOf (meter), expected);
    }
}

TEST (LoudnessMeter, FilteringEqualsPlainReadingOnRandomAudio)
{
    std::mt19937 random (11);
    std::uniform_int_distribution<int> blockLength (0, 3000);
    std::uniform_int_distribution<int> channelCount (0, 3);

    for (const int meterChannels : { 1, 2 })
    {
        SCOPED_TRACE (meterChannels);
        LoudnessMeter meter;
        meter.prepare (44100.0, meterChannels);
        PlainShortTerm plain (meter, 4410);

        for (int blockIndex = 0; blockIndex < 200; ++blockIndex)
        {
            const int frames = blockLength (random);
            auto block = makeNoise (channelCount (random), frames, random(), blockIndex % 7 == 0 ? 1.0e30f : 1.0f);

            for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
                if (block.getNumChannels() > 0 && frames > 10 && blockIndex % 5 == 0)
                    block.setSample (blockIndex % block.getNumChannels(), frames / 3, bad);

            meter.process (block);
            plain.process (block, meterChannels);
            SCOPED_TRACE (testing::Message() << "block " << blockIndex);
            ASSERT_EQ (bitsOf (meter.lufsST.load()), bitsOf (plain.shortTerm));
            plain.expectSameStateAs (meter);
            ASSERT_FALSE (HasFatalFailure());
        }
    }
}

TEST (LoudnessMeter, NotANumberInAToneCountsAsSilenceAndRestartsThatChannel)
{
    auto audio = makeSine (2, 48000 * 4, 48000.0, 997.0, 0.1);
    audio.setSample (0, 48000 * 2 + 17, std::numeric_limits<float>::quiet_NaN());

    LoudnessMeter meter;
    feedInBlocks (preparedMeter (meter, 48000.0, 2), audio, 512);

    EXPECT_NEAR (meter.lufsST.load(), -20.0f, 0.005f);
    EXPECT_NEAR (meter.lufsI.load(), -20.0f, 0.005f);
    EXPECT_EQ (meter.lra.load(), 0.0f);
}

// A steady -6.02 LUFS tone fills the ring; each restart comes 2000 frames into a sub-block.
TEST (LoudnessMeter, RestartsClearExactlyWhatTheyOwn)
{
    constexpr int subBlock = 4800;
    auto tone = makeSine (2, 48000 * 10, 48000.0, 997.0, 0.5);
    const float toneLoudness = -6.02f;

    enum class Restart { request, reset, prepare, requestThenReset };

    const struct
    {
        const char* name;
        Restart restart;
        bool keepsShortTerm;
    } cases[] = {
        { "request", Restart::request, true },
        { "reset", Restart::reset, false },
        { "prepare", Restart::prepare, false },
        { "request pending at reset", Restart::requestThenReset, false },
    };

    Readings finals[std::size (cases)];

    for (size_t caseIndex = 0; caseIndex < std::size (cases); ++caseIndex)
    {
        const auto& c = cases[caseIndex];
        SCOPED_TRACE (c.name);
        LoudnessMeter meter;
        preparedMeter (meter, 48000.0, 2);

        int position = 0;
        auto feed = [&] (int frames) {
            meter.process (framesOf (tone, position, frames));
            position += frames;
        };

        for (int i = 0; i < 50; ++i)
            feed (subBlock);
        feed (2000);
        const auto before = readingsOf (meter);
        ASSERT_EQ (before.range, 0.0f);

        switch (c.restart)
        {
            case Restart::request: meter.requestReset(); break;
            case Restart::reset: meter.reset(); break;
            case Restart::prepare: meter.prepare (48000.0, 2); break;
            case Restart::requestThenReset: meter.requestReset(); meter.reset(); break;
        }

        feed (subBlock - 1);
        const auto beforeClose = readingsOf (meter);
        EXPECT_EQ (beforeClose.integrated, -300.0f);
        EXPECT_EQ (beforeClose.range, -1.0f);
        EXPECT_EQ (beforeClose.shortTerm, c.keepsShortTerm ? before.shortTerm : -300.0f);

        // The first close comes a whole sub-block after the restart: the one in progress was dropped.
        feed (1);
        const auto firstClose = readingsOf (meter);
        EXPECT_NEAR (firstClose.shortTerm, toneLoudness, 0.01f);
        EXPECT_NEAR (firstClose.integrated, toneLoudness, 0.01f);
        EXPECT_EQ (firstClose.range, -1.0f);

        // A kept ring feeds the range again at once; a cleared one only once it is full again.
        feed (subBlock);
        EXPECT_EQ (meter.lra.load(), c.keepsShortTerm ? 0.0f : -1.0f);

        for (int i = 0; i < 28; ++i)
            feed (subBlock);
        EXPECT_EQ (meter.lra.load(), c.keepsShortTerm ? 0.0f : -1.0f);
        feed (subBlock);
        EXPECT_EQ (meter.lra.load(), 0.0f);
        finals[caseIndex] = readingsOf (meter);
    }

    // prepare for the same rate, and a request taken right after reset, change nothing beyond reset.
    expectIdentical (finals[2], finals[1]);
    expectIdentical (finals[3], finals[1]);
}

// The level changes across a request, which comes 2000 frames into a sub-block: it fades over
// those frames, which the request drops, so that no switching transient reaches the blocks
// after it. Every gating block filed afterwards, the short first three included, holds only
// sub-blocks of the new level.
TEST (LoudnessMeter, GatingBlocksAfterARequestHoldNothingFromBeforeIt)
{
    constexpr int subBlock = 4800;
    constexpr int fade = 2000;
    constexpr int lead = 20 * subBlock + fade;
    constexpr int closes = 6;

    // A 997 Hz sine of peak amplitude a on both channels reads 20 log10 (a) LUFS; a 100 ms
    // block of it holds 99.7 periods, which moves its reading by up to 0.005 LU.
    const struct
    {
        double before, after;
    } cases[] = { { 0.01, 0.5 }, { 0.5, 0.01 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.before << " then " << c.after);
        auto audio = makeSine (2, lead + closes * subBlock, 48000.0, 997.0, 1.0);
        audio.applyGain (0, lead - fade, static_cast<float> (c.before));
        audio.applyGainRamp (lead - fade, fade, static_cast<float> (c.before), static_cast<float> (c.after));
        audio.applyGain (lead, closes * subBlock, static_cast<float> (c.after));

        LoudnessMeter meter;
        preparedMeter (meter, 48000.0, 2).process (framesOf (audio, 0, lead));
        meter.requestReset();

        for (int close = 0; close < closes; ++close)
        {
            meter.process (framesOf (audio, lead + close * subBlock, subBlock));
            EXPECT_NEAR (meter.lufsI.load(), 20.0 * std::log10 (c.after), 0.01) << "close " << close + 1;
        }
    }
}

TEST (LoudnessMeter, RequestIsCarriedOutByABlockWithoutSamples)
{
    auto tone = makeSine (2, 48000 * 4, 48000.0, 997.0, 0.5);
    LoudnessMeter meter;
    feedInBlocks (preparedMeter (meter, 48000.0, 2), tone, 512);
    const float shortTerm = meter.lufsST.load();

    meter.requestReset();
    meter.requestReset();
    meter.process (juce::AudioBuffer<float> (2, 0));

    EXPECT_EQ (meter.lufsST.load(), shortTerm);
    EXPECT_EQ (meter.lufsI.load(), -300.0f);
    EXPECT_EQ (meter.lra.load(), -1.0f);

    // Both requests merged into the one just taken: the meter now runs as after any restart.
    feedInBlocks (meter, tone, 4800);
    EXPECT_NEAR (meter.lufsI.load(), -6.02f, 0.005f);
    EXPECT_EQ (meter.lra.load(), 0.0f);
}

// However loud, the only block filed is never shut out by the relative gate: far above the
// top bin (one sample of 1e30 from a blown-up filter upstream) as well as below it.
TEST (LoudnessMeter, FirstGatingBlockAloneGivesItsOwnLoudness)
{
    juce::AudioBuffer<float> blownUp (2, 4800);
    blownUp.clear();
    blownUp.setSample (0, 2400, 1.0e30f);

    const struct
    {
        const char* name;
        juce::AudioBuffer<float> audio;
    } cases[] = {
        { "noise at 0.2", makeNoise (2, 4800, 3, 0.2f) },
        { "noise at 1000", makeNoise (2, 4800, 3, 1000.0f) },
        { "one sample of 1e30", blownUp },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto audio = c.audio;
        LoudnessMeter meter;
        feedInBlocks (preparedMeter (meter, 48000.0, 2), audio, 4800);

        EXPECT_NE (meter.lufsI.load(), -300.0f);
        EXPECT_EQ (bitsOf (meter.lufsI.load()), bitsOf (meter.lufsST.load()));
    }
}

// Loud values land in the top bin of each histogram with their full energy. The relative
// gates see that bin at the loudness of what it holds, so loud material keeps its readings
// however far above the top it lies, while the loudness range cannot tell its values apart.
TEST (LoudnessMeter, TopBinsTakeEveryLouderValue)
{
    struct Part
    {
        double seconds, amplitude;
    };

    const struct
    {
        const char* name;
        std::vector<Part> parts;
        float expectedIntegrated, integratedTolerance;
    } cases[] = {
        { "+6 then +10 LUFS", { { 5.0, 2.0 }, { 5.0, 3.2 } }, 8.6f, 0.2f },
        { "+32 LUFS", { { 10.0, 40.0 } }, 32.04f, 0.005f },
        { "+60 LUFS", { { 10.0, 1000.0 } }, 60.0f, 0.005f },
        // The eight gating blocks that overlap the burst hold 1, 2, 3, 4, 4, 3, 2 and 1 of its
        // five sub-blocks: their mean is 20/32 of its energy, and the tone's blocks fall below the gate.
        { "0.5 s at +60 LUFS in a -20 LUFS tone", { { 5.0, 0.1 }, { 0.5, 1000.0 }, { 4.5, 0.1 } },
          static_cast<float> (60.0 + 10.0 * std::log10 (20.0 / 32.0)), 0.005f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        int frames = 0;
        for (const auto& part : c.parts)
            frames += static_cast<int> (part.seconds * 48000.0);

        auto audio = makeSine (2, frames, 48000.0, 997.0, 1.0);
        int start = 0;
        for (const auto& part : c.parts)
        {
            const int length = static_cast<int> (part.seconds * 48000.0);
            audio.applyGain (start, length, static_cast<float> (part.amplitude));
            start += length;
        }

        LoudnessMeter meter;
        feedInBlocks (preparedMeter (meter, 48000.0, 2), audio, 512);

        EXPECT_NEAR (meter.lufsI.load(), c.expectedIntegrated, c.integratedTolerance);
        EXPECT_EQ (meter.lra.load(), 0.0f);
    }
}

TEST (LoudnessMeter, TwoShortTermValuesInAdjacentBinsGiveOneTenth)
{
    // 3 s at -20.02 LUFS file the first value in the bin from -20.1; 100 ms 1.3 dB louder lift
    // the window to about -19.97, into the next bin, though both would round to -20.0.
    auto quiet = makeSine (2, 48000 * 3, 48000.0, 997.0, 0.1 * std::pow (10.0, -0.02 / 20.0));
    auto louder = makeSine (2, 4800, 48000.0, 997.0, 0.1 * std::pow (10.0, 1.28 / 20.0));
    LoudnessMeter meter;
    preparedMeter (meter, 48000.0, 2);
    feedInBlocks (meter, quiet, 512);
    ASSERT_EQ (meter.lra.load(), -1.0f);
    feedInBlocks (meter, louder, 512);

    EXPECT_NEAR (meter.lra.load(), 0.1f, 1e-6f);
}

// A loud tone followed by an equally long quiet one, levels chosen so that the relative gate
// falls 0.02 LU from the quiet blocks' loudness, inside their 0.1 LU bin. The gate counts a
// bin in when its centre is at or above the gate, whatever the blocks' own loudness.
TEST (LoudnessMeter, RelativeGateIsDecidedOnBinCentres)
{
    constexpr int closes = 100;  // of each tone
    constexpr int subBlock = 4800;
    auto energyOf = [] (double loudness) { return std::pow (10.0, (loudness + 0.691) / 10.0); };
    auto loudnessOf = [] (double energy) { return 10.0 * std::log10 (energy) - 0.691; };

    auto unitTone = makeSine (2, 48000 * 4, 48000.0, 1000.0, 1.0);
    LoudnessMeter calibration;
    feedInBlocks (preparedMeter (calibration, 48000.0, 2), unitTone, 4800);
    const double unitEnergy = energyOf (calibration.lufsST.load());

    const struct
    {
        const char* name;
        double quietLoudness, gate;
        bool quietPasses;
    } cases[] = {
        { "below the gate, bin centre above it", -29.99, -29.97, true },
        { "above the gate, bin centre below it", -29.91, -29.93, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Filed blocks: `closes` loud ones, three that straddle the change (1.5 loud and 1.5
        // quiet in energy), and `closes` - 3 quiet ones; their mean sets the gate.
        const double quiet = energyOf (c.quietLoudness);
        const double mean = energyOf (c.gate + 10.0);
        const double loud = (mean * 2 * closes - (closes - 1.5) * quiet) / (closes + 1.5);

        const int lead = 10 * subBlock;
        auto audio = makeSine (2, lead + 2 * closes * subBlock, 48000.0, 1000.0, 1.0);
        audio.applyGain (0, lead + closes * subBlock, static_cast<float> (std::sqrt (loud / unitEnergy)));
        audio.applyGain (lead + closes * subBlock, closes * subBlock, static_cast<float> (std::sqrt (quiet / unitEnergy)));

        // The lead-in settles the filters; the request then starts gating on steady blocks.
        LoudnessMeter meter;
        preparedMeter (meter, 48000.0, 2).process (framesOf (audio, 0, lead));
        meter.requestReset();
        auto rest = framesOf (audio, lead, 2 * closes * subBlock);
        feedInBlocks (meter, rest, 512);

        const double expected = c.quietPasses ? c.gate + 10.0 : loudnessOf (((closes + 1.5) * loud + 1.5 * quiet) / (closes + 3));
        EXPECT_NEAR (meter.lufsI.load(), expected, 0.005);
    }
}
