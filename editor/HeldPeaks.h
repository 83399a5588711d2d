#pragma once

#include "editor/MeterMessage.h"

#include <chrono>
#include <optional>

// The page's peak holds and true-peak maximum, kept by the editor from every read it takes,
// also while its page is down: a page that starts inside an open editor (brought back after its
// web engine ended) asks for them and goes on from there. Message thread only.
class HeldPeaks
{
public:
    using Clock = std::chrono::steady_clock;

    // The page's rule for a peak readout: a peak at or above the held one is held this long,
    // then the held one falls at this rate, never below the current peak. A step between two
    // reads counts for at most maxStepSeconds, as a frame does in the page.
    static constexpr double holdSeconds = 1.2;
    static constexpr double fallDbPerSecond = 12.0;
    static constexpr double maxStepSeconds = 0.1;

    struct Hold
    {
        double peakDb;
        double secondsOfHoldLeft;
    };

    HeldPeaks();

    void add (const MeterReadings& readings, Clock::time_point readAt);

    // The page's clicks: on the true-peak field, and on either dial.
    void resetTruePeak();
    void resetHolds();

    double truePeakDb() const { return truePeak; }
    Hold leftHold() const { return left; }
    Hold rightHold() const { return right; }

    // The answer to the page, one JSON object without white space:
    // {"truePeak":…,"left":{"peak":…,"holdSeconds":…},"right":{…}}, the peaks with two
    // decimals as the "meter" message writes them, so that the page shows what it showed.
    juce::String toJson() const;

private:
    double truePeak;
    Hold left, right;
    std::optional<Clock::time_point> previousRead;
};
