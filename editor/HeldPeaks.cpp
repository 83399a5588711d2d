/*
 * Advances the left and right holds and the true-peak maximum on each read. It also resets them on
 * the page's clicks and writes them as JSON.
 */
#include "editor/HeldPeaks.h"

#include "plugin/PluginProcessor.h"

#include <algorithm>

namespace
{
constexpr double floorDb = VUMeterAudioProcessor::meterFloorDb;

void advance (HeldPeaks::Hold& hold, double peakDb, double stepSeconds)
{
    // With a hold at -6 dB, a -3 dB peak holds for 1.2 s. After that, each 0.1 s step drops it 1.2
    // dB, though never below the current peak.
    if (peakDb >= hold.peakDb)
        hold = { peakDb, HeldPeaks::holdSeconds };
    else if (hold.secondsOfHoldLeft > 0.0)
        hold.secondsOfHoldLeft = std::max (0.0, hold.secondsOfHoldLeft - stepSeconds);
    else
        hold.peakDb = std::max (peakDb, hold.peakDb - HeldPeaks::fallDbPerSecond * stepSeconds);
}

juce::String holdJson (const HeldPeaks::Hold& hold)
{
    return "{\"peak\":" + fixedDecimals (hold.peakDb, 2) + ",\"holdSeconds\":" + fixedDecimals (hold.secondsOfHoldLeft, 3) + "}";
}
} // namespace

HeldPeaks::HeldPeaks()
{
    resetTruePeak();
    resetHolds();
}

void HeldPeaks::add (const MeterReadings& readings, Clock::time_point readAt)
{
    // The first read gets a step of zero; a 2 s stall between reads counts as 0.1 s.
    const auto step = previousRead ? std::min (maxStepSeconds, std::chrono::duration<double> (readAt - *previousRead).count())
                                   : 0.0;
    previousRead = readAt;
    advance (left, readings.pkL, step);
    advance (right, readings.pkR, step);
    // The true-peak maximum only rises; resetTruePeak alone lowers it.
    truePeak = std::max ({ truePeak, (double) readings.tpL, (double) readings.tpR });
}

void HeldPeaks::resetTruePeak()
{
    truePeak = floorDb;
}

void HeldPeaks::resetHolds()
{
    // Holds start at the floor with no hold time, so the first read at or above the floor is
    // taken.
    left = right = { floorDb, 0.0 };
}

juce::String HeldPeaks::toJson() const
{
    return "{\"truePeak\":" + fixedDecimals (truePeak, 2) + ",\"left\":" + holdJson (left) + ",\"right\":" + holdJson (right) + "}";
}
