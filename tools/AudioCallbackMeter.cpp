/*
 * Runs the plug-in's per-block measurements outside a host. The constructor uses 44100 Hz when the
 * given rate is not positive, prepares the loudness meter and picks a block size of at most 512
 * frames and at most one loudness sub-block. Each process call advances the VU ballistics,
 * true-peak histories and loudness meter held in CallbackState, then folds the block's results
 * into readings. Callers are expected to feed blocks no longer than getBlockSize().
 */
#include "AudioCallbackMeter.h"

#include "engine/TruePeak.h"
#include "engine/VuBallistics.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int hostBlockSize = 512;
constexpr double fallbackSampleRate = 44100.0;
constexpr float meterFloorDb = -100.0f;
constexpr float peakThreshold = 1.0e-6f;

// Converts a linear level to dB and clamps it at -100. A 0.5 peak gives 20·log10(0.5) = -6.02,
// while NaN, infinity or anything at or below 1e-6 (-120 dB) gives the floor.
float toMeterDecibels (float level) noexcept
{
    if (std::isfinite (level) && level > peakThreshold)
        return std::max (20.0f * std::log10 (level), meterFloorDb);

    return meterFloorDb;
}
} // namespace

// The processor's measurement members, prepared as its prepareToPlay leaves them.
struct AudioCallbackMeter::CallbackState
{
    LoudnessMeter loudnessMeter;
    float secondsPerSample = 0.0f;
    float vuPosL = 0.0f, vuVelL = 0.0f, vuPosR = 0.0f, vuVelR = 0.0f;
    float tpHistoryL[12] {};
    float tpHistoryR[12] {};
};

AudioCallbackMeter::AudioCallbackMeter (double sampleRate, int numChannels)
    : state (std::make_unique<CallbackState>())
{
    const double rate = sampleRate > 0.0 ? sampleRate : fallbackSampleRate;
    state->secondsPerSample = static_cast<float> (1.0 / rate);
    state->loudnessMeter.prepare (rate, numChannels);

    // Frames in one loudness sub-block, rounded and kept at least 1. blockSize is this or 512,
    // whichever is smaller, so blocks sized by it never run past a sub-block.
    const auto framesPerSubBlock = std::max (1L, std::lround (rate * LoudnessMeter::subBlockSeconds));
    blockSize = static_cast<int> (std::min (static_cast<long> (hostBlockSize), framesPerSubBlock));
}

AudioCallbackMeter::~AudioCallbackMeter() = default;

void AudioCallbackMeter::process (juce::AudioBuffer<float>& block)
{
    juce::ScopedNoDenormals noDenormals;
    auto& s = *state;
    const int n = block.getNumSamples();
    const int c = block.getNumChannels();

    if (n <= 0 || c <= 0)
        return;

    const bool stereo = c >= 2;

    runVuBallistics (block.getReadPointer (0), n, s.secondsPerSample, s.vuPosL, s.vuVelL);
    if (stereo)
        runVuBallistics (block.getReadPointer (1), n, s.secondsPerSample, s.vuPosR, s.vuVelR);
    else
    {
        // On a mono bus the right ballistics state mirrors the left, so vuR, pkR and tpR below
        // repeat the left readings.
        s.vuPosR = s.vuPosL;
        s.vuVelR = s.vuVelL;
    }

    const float magnitudeL = block.getMagnitude (0, 0, n);
    const float magnitudeR = stereo ? block.getMagnitude (1, 0, n) : magnitudeL;

    const float truePeakL = measureTruePeak (block.getReadPointer (0), n, s.tpHistoryL);
    const float truePeakR = stereo ? measureTruePeak (block.getReadPointer (1), n, s.tpHistoryR) : truePeakL;

    s.loudnessMeter.process (block);

    // VU and loudness readings take the latest value, with a negative VU position shown as 0. The
    // four peaks and maxST keep the largest value over every call so far.
    readings.vuL = s.vuPosL > 0.0f ? s.vuPosL : 0.0f;
    readings.vuR = s.vuPosR > 0.0f ? s.vuPosR : 0.0f;
    readings.pkL = std::max (readings.pkL, toMeterDecibels (magnitudeL));
    readings.pkR = std::max (readings.pkR, toMeterDecibels (magnitudeR));
    readings.tpL = std::max (readings.tpL, toMeterDecibels (truePeakL));
    readings.tpR = std::max (readings.tpR, toMeterDecibels (truePeakR));

    readings.lufsST = s.loudnessMeter.lufsST.load (std::memory_order_relaxed);
    readings.lufsI = s.loudnessMeter.lufsI.load (std::memory_order_relaxed);
    readings.lra = s.loudnessMeter.lra.load (std::memory_order_relaxed);
    readings.maxST = std::max (readings.maxST, readings.lufsST);
}
