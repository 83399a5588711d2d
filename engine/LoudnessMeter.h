#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

// One second-order section in transposed direct form II; the default passes samples unchanged.
struct KWeightingBiquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0, z1 = 0.0, z2 = 0.0;
};

// K-weighted loudness after ITU-R BS.1770 / EBU R128: short-term, gated integrated
// loudness and loudness range, for up to two channels. Runs on the audio thread;
// holds all of its state in fixed arrays and never allocates.
class LoudnessMeter
{
public:
    static constexpr double meterDefaultSampleRate = 48000.0;
    static constexpr double subBlockSeconds = 0.1;
    static constexpr int shortTermSubBlocks = 30;
    static constexpr int gatingSubBlocks = 4;
    static constexpr double loudnessOffset = 0.691;
    static constexpr double noLoudness = -300.0;
    static constexpr double noLoudnessRange = -1.0;

    static constexpr double preFilterPiF0 = 5284.078578647624;
    static constexpr double preFilterGainExponent = 0.1999921926985;
    static constexpr double preFilterVbExponent = 0.499666774155;
    static constexpr double preFilterQ = 0.7071752369554196;
    static constexpr double rlbPiF0 = 119.8061151453059;
    static constexpr double rlbQ = 0.5003270373238773;

    static constexpr double histogramFloorLufs = -70.0;
    static constexpr double histogramBinWidth = 0.1;
    static constexpr int integratedBins = 1000;
    static constexpr int lraBins = 750;
    static constexpr double integratedRelativeGate = 10.0;
    static constexpr double lraRelativeGate = 20.0;
    static constexpr double lraLowPercentile = 0.10;
    static constexpr double lraHighPercentile = 0.95;

    LoudnessMeter();

    void prepare (double newSampleRate, int numInputChannels);
    void process (const juce::AudioBuffer<float>& buffer);
    void reset();
    void resetMeasurement();
    void requestReset() noexcept;

    const KWeightingBiquad& getPreFilterDesign() const noexcept { return preFilterDesign; }
    const KWeightingBiquad& getRlbFilterDesign() const noexcept { return rlbFilterDesign; }

    // A channel's two sections and its sum in the sub-block in progress, for checks (channel 0 or 1).
    const KWeightingBiquad& getPreFilter (int channel) const noexcept { return preFilter[channel]; }
    const KWeightingBiquad& getRlbFilter (int channel) const noexcept { return rlbFilter[channel]; }
    double getRunningSumSquares (int channel) const noexcept { return runningSumSquares[channel]; }

private:
    void resetIntegrated();
    void finishSubBlock (int numChannelsMeasured);
    void feedLoudnessRange (double shortTermEnergy);
    void updateIntegrated();
    void updateLoudnessRange();
    double percentile (double p, double gate, std::int64_t n) const;

    double sampleRate;
    std::int32_t numChannels;
    std::int32_t samplesPerSubBlock;
    KWeightingBiquad preFilterDesign;
    KWeightingBiquad rlbFilterDesign;
    KWeightingBiquad preFilter[2];
    KWeightingBiquad rlbFilter[2];
    double subBlockEnergy[2][shortTermSubBlocks];
    std::int32_t subBlockSamples[shortTermSubBlocks];
    std::int32_t ringWriteIndex;
    std::int32_t ringFill;
    std::int32_t momentaryFill;
    double runningSumSquares[2];
    std::int32_t samplesInSubBlock;
    double integratedEnergy[integratedBins];
    std::int64_t integratedCount[integratedBins];
    double lraEnergy[lraBins];
    std::int64_t lraCount[lraBins];

public:
    // Published readings: one relaxed 32-bit store each, read without a lock by other threads.
    std::atomic<float> lufsST;
    std::atomic<float> lufsI;
    std::atomic<float> lra;

private:
    std::atomic<bool> resetRequested;
};

// The readings and the request cross threads without locks: one 32-bit word and one byte.
static_assert (std::atomic<float>::is_always_lock_free && sizeof (std::atomic<float>) == 4);
static_assert (std::atomic<bool>::is_always_lock_free && sizeof (std::atomic<bool>) == 1);
