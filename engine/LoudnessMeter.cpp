/*
 * Measures K-weighted loudness for one or two channels. process runs each channel through two
 * second-order sections and sums the squared output for each sub-block. finishSubBlock files each
 * closed sub-block into a 30-slot ring and publishes short-term loudness from the whole ring. It
 * also feeds two energy histograms: one of blocks of up to four sub-blocks for gated integrated
 * loudness, and one of short-term values for loudness range. prepare sets the rate and the filter
 * designs; requestReset lets another thread ask for a reset, which the next process call carries
 * out.
 */
#include "LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Zeroes only the two delay values; the coefficients stay, so a restarted section keeps its
// design.
void clearState (KWeightingBiquad& section) noexcept
{
    section.z1 = 0.0;
    section.z2 = 0.0;
}

// One channel's two sections, held in locals across a run of frames so that the
// compiler keeps them in registers; written back when the run ends.
struct ChannelFilter
{
    explicit ChannelFilter (const KWeightingBiquad& pre, const KWeightingBiquad& rlb, double sum) noexcept
        : pb0 (pre.b0), pb1 (pre.b1), pb2 (pre.b2), pa1 (pre.a1), pa2 (pre.a2), pz1 (pre.z1), pz2 (pre.z2),
          rb0 (rlb.b0), rb1 (rlb.b1), rb2 (rlb.b2), ra1 (rlb.a1), ra2 (rlb.a2), rz1 (rlb.z1), rz2 (rlb.z2),
          sumSquares (sum)
    {
    }

    void store (KWeightingBiquad& pre, KWeightingBiquad& rlb, double& sum) const noexcept
    {
        pre.z1 = pz1;
        pre.z2 = pz2;
        rlb.z1 = rz1;
        rlb.z2 = rz2;
        sum = sumSquares;
    }

    // A sample that is not finite is measured as silence and restarts both sections.
    inline void step (float sample) noexcept
    {
        double x = sample;

        // Clearing the delays keeps a non-finite value out of the feedback path. The frame still
        // counts toward the sub-block's length, so it lowers the mean exactly as a silent frame
        // would.
        if (! std::isfinite (x))
        {
            pz1 = pz2 = rz1 = rz2 = 0.0;
            x = 0.0;
        }

        // The pre-filter's output p is the second section's input. Each section takes its output
        // from b0 and the first delay, then updates both delays, assuming a leading denominator
        // coefficient of 1.
        const double p = pb0 * x + pz1;
        pz1 = (pb1 * x - pa1 * p) + pz2;
        pz2 = pb2 * x - pa2 * p;

        const double y = rb0 * p + rz1;
        rz1 = (rb1 * p - ra1 * y) + rz2;
        rz2 = rb2 * p - ra2 * y;

        sumSquares += y * y;
    }

    double pb0, pb1, pb2, pa1, pa2, pz1, pz2;
    double rb0, rb1, rb2, ra1, ra2, rz1, rz2;
    double sumSquares;
};

// Callers pass only positive energy, since log10 of zero is minus infinity; an energy of 1.0 gives
// -0.691.
double loudnessOf (double energy) noexcept
{
    return 10.0 * std::log10 (energy) - LoudnessMeter::loudnessOffset;
}

// q is truncated to a bin index. Callers drop values under the floor, so q is never negative, and
// anything past the top lands in the last bin, which for 750 bins starts at +4.9.
int binOf (double loudness, int numBins) noexcept
{
    const double q = (loudness - LoudnessMeter::histogramFloorLufs) / LoudnessMeter::histogramBinWidth;
    return q >= static_cast<double> (numBins) ? numBins - 1 : static_cast<int> (q);
}

double binCentre (int bin) noexcept
{
    return (static_cast<double> (bin) + 0.5) * LoudnessMeter::histogramBinWidth + LoudnessMeter::histogramFloorLufs;
}

// The loudness at which the relative gates see a bin: its centre. The top bin also takes every
// louder value, so its centre can lie far below what it holds; they see it at the loudness of
// its mean energy when that is higher. As a gate lies below the mean of everything filed, it
// then never shuts out the loudest values.
double gatedLoudnessOf (int bin, const double* energy, const std::int64_t* count, int numBins) noexcept
{
    const double centre = binCentre (bin);

    if (bin < numBins - 1 || count[bin] == 0)
        return centre;

    return std::max (centre, loudnessOf (energy[bin] / static_cast<double> (count[bin])));
}
} // namespace

LoudnessMeter::LoudnessMeter()
    : sampleRate (meterDefaultSampleRate),
      numChannels (2),
      samplesPerSubBlock (4800),
      subBlockEnergy {},
      subBlockSamples {},
      ringWriteIndex (0),
      ringFill (0),
      momentaryFill (0),
      runningSumSquares {},
      samplesInSubBlock (0),
      integratedEnergy {},
      integratedCount {},
      lraEnergy {},
      lraCount {},
      lufsST (static_cast<float> (noLoudness)),
      lufsI (static_cast<float> (noLoudness)),
      lra (static_cast<float> (noLoudnessRange)),
      resetRequested (false)
{
}

void LoudnessMeter::prepare (double newSampleRate, int numInputChannels)
{
    // A rate of zero or less falls back to 48000, and the width is kept to one or two channels.
    const double rate = newSampleRate > 0.0 ? newSampleRate : meterDefaultSampleRate;
    sampleRate = rate;
    numChannels = std::clamp (numInputChannels, 1, 2);

    // At 44100 Hz this is 4410 frames; the clamp keeps at least one frame per sub-block and keeps
    // the count within int32.
    const long frames = std::lround (rate * subBlockSeconds);
    samplesPerSubBlock = static_cast<std::int32_t> (std::clamp (frames, 1L, static_cast<long> (std::numeric_limits<std::int32_t>::max())));

    {
        // Both sections use K = tan of the constant over the rate, and every coefficient is
        // divided by a0, so step can take the leading denominator coefficient as 1.
        const double K = std::tan (preFilterPiF0 / rate);
        const double Vh = std::pow (10.0, preFilterGainExponent);
        const double Vb = std::pow (Vh, preFilterVbExponent);
        const double Q = preFilterQ;
        const double a0 = (K / Q + 1.0) + K * K;

        preFilterDesign.b0 = (((Vb * K) / Q + Vh) + K * K) / a0;
        preFilterDesign.b1 = 2.0 * (K * K - Vh) / a0;
        preFilterDesign.b2 = ((Vh - (Vb * K) / Q) + K * K) / a0;
        preFilterDesign.a1 = 2.0 * (K * K - 1.0) / a0;
        preFilterDesign.a2 = ((1.0 - K / Q) + K * K) / a0;
    }

    {
        const double K = std::tan (rlbPiF0 / rate);
        const double Q = rlbQ;
        const double d = (K / Q + 1.0) + K * K;

        // The numerator 1, -2, 1 has a double zero at DC, so constant input dies out of the second
        // section; only the denominator is normalised by d.
        rlbFilterDesign.b0 = 1.0;
        rlbFilterDesign.b1 = -2.0;
        rlbFilterDesign.b2 = 1.0;
        rlbFilterDesign.a1 = 2.0 * (K * K - 1.0) / d;
        rlbFilterDesign.a2 = ((1.0 - K / Q) + K * K) / d;
    }

    for (int c = 0; c < 2; ++c)
    {
        preFilter[c] = preFilterDesign;
        rlbFilter[c] = rlbFilterDesign;
        clearState (preFilter[c]);
        clearState (rlbFilter[c]);
    }

    resetMeasurement();
}

void LoudnessMeter::reset()
{
    for (int c = 0; c < 2; ++c)
    {
        clearState (preFilter[c]);
        clearState (rlbFilter[c]);
    }

    resetMeasurement();
}

// Clears the ring, the running sums and both histograms, and publishes the no-reading values: -300
// for loudness and -1 for range. Filter delays are left as they are. It writes the same plain
// arrays as process, so other threads reach a reset through requestReset.
void LoudnessMeter::resetMeasurement()
{
    std::fill (&subBlockEnergy[0][0], &subBlockEnergy[0][0] + 2 * shortTermSubBlocks, 0.0);
    std::fill (std::begin (runningSumSquares), std::end (runningSumSquares), 0.0);
    std::fill (std::begin (subBlockSamples), std::end (subBlockSamples), 0);
    ringWriteIndex = 0;
    ringFill = 0;
    std::fill (std::begin (integratedEnergy), std::end (integratedEnergy), 0.0);
    std::fill (std::begin (integratedCount), std::end (integratedCount), std::int64_t { 0 });
    momentaryFill = 0;
    samplesInSubBlock = 0;
    std::fill (std::begin (lraEnergy), std::end (lraEnergy), 0.0);
    std::fill (std::begin (lraCount), std::end (lraCount), std::int64_t { 0 });

    lufsI.store (static_cast<float> (noLoudness), std::memory_order_relaxed);
    lra.store (static_cast<float> (noLoudnessRange), std::memory_order_relaxed);
    lufsST.store (static_cast<float> (noLoudness), std::memory_order_relaxed);
}

void LoudnessMeter::requestReset() noexcept
{
    // The release store pairs with the acquire exchange in process, which does the clearing on the
    // audio thread.
    resetRequested.store (true, std::memory_order_release);
}

// Drops the filed blocks and the sub-block in progress but keeps the ring and the filters, so
// short-term readings carry on. With momentaryFill at zero, the next blocks use only sub-blocks
// closed after this point, growing from one sub-block to four.
void LoudnessMeter::resetIntegrated()
{
    std::fill (std::begin (integratedEnergy), std::end (integratedEnergy), 0.0);
    std::fill (std::begin (integratedCount), std::end (integratedCount), std::int64_t { 0 });
    momentaryFill = 0;
    std::fill (std::begin (runningSumSquares), std::end (runningSumSquares), 0.0);
    samplesInSubBlock = 0;
    lufsI.store (static_cast<float> (noLoudness), std::memory_order_relaxed);
}

void LoudnessMeter::process (const juce::AudioBuffer<float>& buffer)
{
    // exchange consumes the flag, so any number of requests before a block give a single reset.
    // The loudness-range histogram is cleared along with the integrated one, while the ring
    // survives.
    if (resetRequested.exchange (false, std::memory_order_acquire))
    {
        resetIntegrated();
        std::fill (std::begin (lraEnergy), std::end (lraEnergy), 0.0);
        std::fill (std::begin (lraCount), std::end (lraCount), std::int64_t { 0 });
        lra.store (static_cast<float> (noLoudnessRange), std::memory_order_relaxed);
    }

    // Measures the fewer of the prepared and supplied channels, so a mono buffer on a stereo meter
    // measures only the left channel. The reset above still happens for an empty buffer.
    const int nCh = std::min (static_cast<int> (numChannels), buffer.getNumChannels());
    const int numFrames = buffer.getNumSamples();

    if (nCh <= 0 || numFrames <= 0)
        return;

    const float* const* channels = buffer.getArrayOfReadPointers();
    const float* const left = channels[0];
    const float* const right = nCh > 1 ? channels[1] : nullptr;

    // Runs of frames up to the next sub-block close; within a run the two channels are
    // filtered side by side, each in its own order of operations.
    for (int frame = 0; frame < numFrames;)
    {
        // A run ends at the sub-block boundary. Example: with 4800 frames per sub-block, 4500
        // already summed and a 512-frame block, a 300-frame run closes the sub-block and a
        // 212-frame run opens the next.
        const int run = std::min (numFrames - frame, samplesPerSubBlock - samplesInSubBlock);

        ChannelFilter l (preFilter[0], rlbFilter[0], runningSumSquares[0]);

        if (right != nullptr)
        {
            ChannelFilter r (preFilter[1], rlbFilter[1], runningSumSquares[1]);

            for (int i = frame; i < frame + run; ++i)
            {
                l.step (left[i]);
                r.step (right[i]);
            }

            r.store (preFilter[1], rlbFilter[1], runningSumSquares[1]);
        }
        else
        {
            for (int i = frame; i < frame + run; ++i)
                l.step (left[i]);
        }

        l.store (preFilter[0], rlbFilter[0], runningSumSquares[0]);

        frame += run;
        samplesInSubBlock += run;

        // The nCh of this call decides which channels' sums are filed; a channel not measured in
        // this call files zero energy.
        if (samplesInSubBlock >= samplesPerSubBlock)
            finishSubBlock (nCh);
    }
}

void LoudnessMeter::finishSubBlock (int numChannelsMeasured)
{
    for (int c = 0; c < 2; ++c)
    {
        // A sum that is no longer finite is filed as zero, and that channel's sections restart.
        if (! std::isfinite (runningSumSquares[c]))
        {
            runningSumSquares[c] = 0.0;
            clearState (preFilter[c]);
            clearState (rlbFilter[c]);
        }
    }

    const int w = ringWriteIndex;

    for (int c = 0; c < 2; ++c)
        subBlockEnergy[c][w] = c < numChannelsMeasured ? runningSumSquares[c] : 0.0;

    // Unfilled slots hold zero frames and zero energy, so before the ring fills the short-term
    // value averages only what exists: after one sub-block at 48 kHz, n is 4800.
    subBlockSamples[w] = samplesInSubBlock;

    ringWriteIndex = (w + 1) % shortTermSubBlocks;

    if (ringFill < shortTermSubBlocks)
        ++ringFill;

    // Each integrated block spans up to four sub-blocks and a new one starts with every sub-block,
    // so consecutive blocks overlap by three.
    if (momentaryFill < gatingSubBlocks)
        ++momentaryFill;

    runningSumSquares[0] = runningSumSquares[1] = 0.0;
    samplesInSubBlock = 0;

    double s0 = 0.0, s1 = 0.0;
    std::int64_t n = 0;

    for (int k = 0; k < shortTermSubBlocks; ++k)
    {
        s0 += subBlockEnergy[0][k];
        s1 += subBlockEnergy[1][k];
        n += subBlockSamples[k];
    }

    double energy = 0.0;

    if (n <= 0)
    {
        lufsST.store (static_cast<float> (noLoudness), std::memory_order_relaxed);
    }
    else
    {
        const auto frames = static_cast<double> (n);
        // Takes the mean square per channel and sums the channels with equal weight: 0.005 on each
        // channel gives 0.01, which is -20.691 LUFS.
        energy = (0.0 + s0 / frames) + s1 / frames;
        lufsST.store (static_cast<float> (energy > 0.0 ? loudnessOf (energy) : noLoudness), std::memory_order_relaxed);
    }

    feedLoudnessRange (energy);
    updateIntegrated();
}

void LoudnessMeter::feedLoudnessRange (double shortTermEnergy)
{
    // Only full 3-second windows count, and only positive, finite energies at or above the -70
    // floor of the histogram.
    if (ringFill < shortTermSubBlocks || ! (shortTermEnergy > 0.0) || ! std::isfinite (shortTermEnergy))
        return;

    const double loudness = loudnessOf (shortTermEnergy);

    if (loudness < histogramFloorLufs)
        return;

    const int bin = binOf (loudness, lraBins);
    lraEnergy[bin] += shortTermEnergy;
    lraCount[bin] += 1;

    updateLoudnessRange();
}

void LoudnessMeter::updateIntegrated()
{
    double s0 = 0.0, s1 = 0.0;
    std::int64_t n = 0;

    for (int t = 0; t < momentaryFill; ++t)
    {
        // Walks back from the newest slot: with ringWriteIndex 2 and four blocks, the slots are 1,
        // 0, 29 and 28.
        const int slot = (ringWriteIndex + shortTermSubBlocks - 1 - t) % shortTermSubBlocks;
        s0 += subBlockEnergy[0][slot];
        s1 += subBlockEnergy[1][slot];
        n += subBlockSamples[slot];
    }

    if (n > 0)
    {
        const auto frames = static_cast<double> (n);
        const double blockEnergy = (0.0 + s0 / frames) + s1 / frames;

        if (blockEnergy > 0.0)
        {
            const double blockLoudness = loudnessOf (blockEnergy);

            if (blockLoudness >= histogramFloorLufs)
            {
                const int bin = binOf (blockLoudness, integratedBins);
                integratedEnergy[bin] += blockEnergy;
                integratedCount[bin] += 1;
            }
        }
    }

    double sum = 0.0;
    std::int64_t count = 0;

    for (int i = 0; i < integratedBins; ++i)
    {
        sum += integratedEnergy[i];
        count += integratedCount[i];
    }

    if (count == 0)
    {
        lufsI.store (static_cast<float> (noLoudness), std::memory_order_relaxed);
        return;
    }

    // The relative gate lies 10 LU below the loudness of the mean energy of every filed block, so
    // a mean at -20.691 puts it at -30.691.
    const double gate = loudnessOf (sum / static_cast<double> (count)) - integratedRelativeGate;

    double gatedSum = 0.0;
    std::int64_t gatedCount = 0;

    for (int i = 0; i < integratedBins; ++i)
    {
        // Whole bins pass or fail as judged by gatedLoudnessOf, so the gate's resolution is the
        // 0.1 LU bin width.
        if (gatedLoudnessOf (i, integratedEnergy, integratedCount, integratedBins) >= gate)
        {
            gatedSum += integratedEnergy[i];
            gatedCount += integratedCount[i];
        }
    }

    const double integrated = gatedCount > 0 ? loudnessOf (gatedSum / static_cast<double> (gatedCount)) : noLoudness;
    lufsI.store (static_cast<float> (integrated), std::memory_order_relaxed);
}

void LoudnessMeter::updateLoudnessRange()
{
    double sum = 0.0;
    std::int64_t count = 0;

    for (int i = 0; i < lraBins; ++i)
    {
        sum += lraEnergy[i];
        count += lraCount[i];
    }

    // Fewer than two short-term values, either before or after the 20 LU relative gate, give no
    // range.
    if (count < 2)
    {
        lra.store (static_cast<float> (noLoudnessRange), std::memory_order_relaxed);
        return;
    }

    const double gate = loudnessOf (sum / static_cast<double> (count)) - lraRelativeGate;

    std::int64_t gatedCount = 0;

    for (int i = 0; i < lraBins; ++i)
        if (gatedLoudnessOf (i, lraEnergy, lraCount, lraBins) >= gate)
            gatedCount += lraCount[i];

    if (gatedCount < 2)
    {
        lra.store (static_cast<float> (noLoudnessRange), std::memory_order_relaxed);
        return;
    }

    const double lo = percentile (lraLowPercentile, gate, gatedCount);
    const double hi = percentile (lraHighPercentile, gate, gatedCount);
    lra.store (static_cast<float> (std::max (hi - lo, 0.0)), std::memory_order_relaxed);
}

double LoudnessMeter::percentile (double p, double gate, std::int64_t n) const
{
    // The rank is (n - 1)p + 1, rounded and kept within 1..n: with n = 101, the 10th percentile is
    // rank 11 and the 95th is rank 96.
    const std::int64_t target = std::clamp (static_cast<std::int64_t> (std::lround ((static_cast<double> (n) - 1.0) * p + 1.0)),
                                            std::int64_t { 1 }, n);
    std::int64_t cumulative = 0;

    for (int i = 0; i < lraBins; ++i)
    {
        // Bins are walked from the quietest up, skipping those the gate excludes, until the
        // running count reaches the rank.
        if (gatedLoudnessOf (i, lraEnergy, lraCount, lraBins) < gate)
            continue;

        cumulative += lraCount[i];

        if (cumulative >= target)
            return binCentre (i);
    }

    return histogramFloorLufs;
}
