/*
 * Drives HeldPeaks with reads stamped at chosen seconds. It checks the per-channel hold and fall,
 * the cap on the step between reads, the true-peak maximum with its resets, and the JSON answer.
 * add turns a Read into MeterReadings plus a clock time, and addReads repeats add every 1/64 s.
 */
#include "editor/HeldPeaks.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using namespace std::chrono_literals;

// A read at the given time in seconds since the first, of a tone with these peaks.
struct Read
{
    double seconds;
    float pkL, pkR, tpL = -100.0f, tpR = -100.0f;
};

void add (HeldPeaks& held, const Read& read)
{
    // VU is zero, loudness is at rest (-300) and range is -1, so only the four peaks vary between
    // reads.
    MeterReadings readings { 0.0f, 0.0f, read.pkL, read.pkR, read.tpL, read.tpR, -300.0f, -300.0f, -1.0f };
    // Times count from the clock's zero point, so equal seconds give equal instants in every
    // record.
    held.add (readings, HeldPeaks::Clock::time_point {} + std::chrono::duration_cast<HeldPeaks::Clock::duration> (
                                                             std::chrono::duration<double> (read.seconds)));
}

// Reads every 1/64 s from `from` up to and including `to`, of the same peaks.
void addReads (HeldPeaks& held, double from, double to, float pkL, float pkR)
{
    // 1/64 is exact in binary, so the steps add up exactly, and the small slack keeps the end
    // inclusive.
    for (auto seconds = from; seconds <= to + 1e-9; seconds += 1.0 / 64.0)
        add (held, { seconds, pkL, pkR });
}

TEST (HeldPeaks, AFreshRecordHoldsNothing)
{
    EXPECT_EQ (HeldPeaks().toJson(), R"({"truePeak":-100.00,"left":{"peak":-100.00,"holdSeconds":0.000},)"
                                     R"("right":{"peak":-100.00,"holdSeconds":0.000}})");
}

// A peak at 0 s, then a quieter tone read every 1/64 s: held for 1.2 s, then falling at 12 dB/s
// down to the tone's peak, each channel on its own.
TEST (HeldPeaks, AHoldKeepsItsPeakFor1Point2SecondsThenFallsAt12DbPerSecondToTheCurrentPeak)
{
    HeldPeaks held;
    add (held, { 0.0, -3.0f, 0.5f });
    addReads (held, 1.0 / 64.0, 1.1875, -40.0f, -60.0f);
    EXPECT_EQ (held.leftHold().peakDb, -3.0);
    EXPECT_EQ (held.rightHold().peakDb, 0.5);
    // The last read is at 1.1875 s, 76 steps of 1/64 s, so 1.2 - 1.1875 leaves 0.0125 s of hold.
    EXPECT_NEAR (held.leftHold().secondsOfHoldLeft, 0.0125, 1e-9);

    addReads (held, 1.203125, 1.5, -40.0f, -60.0f);
    const auto leftAt1Point5 = held.leftHold().peakDb;
    EXPECT_LT (leftAt1Point5, -3.0);
    // The hold ended at 1.2 s, so by 1.5 s the fall has run under 0.3 s at 12 dB/s, less than 3.6
    // dB.
    EXPECT_GT (leftAt1Point5, -3.0 - 12.0 * 0.3);
    EXPECT_EQ (held.leftHold().secondsOfHoldLeft, 0.0);

    addReads (held, 1.515625, 2.0, -40.0f, -60.0f);
    // From 1.5 s to 2.0 s the peak falls throughout: 0.5 s at 12 dB/s is 6 dB.
    EXPECT_NEAR (leftAt1Point5 - held.leftHold().peakDb, 6.0, 1e-9);
    EXPECT_NEAR (0.5 - held.rightHold().peakDb, -3.0 - held.leftHold().peakDb, 1e-9) << "the same fall on the right";

    auto lowestLeft = held.leftHold().peakDb;
    for (auto seconds = 2.015625; seconds <= 8.0; seconds += 1.0 / 64.0)
    {
        add (held, { seconds, -40.0f, -60.0f });
        lowestLeft = std::min (lowestLeft, held.leftHold().peakDb);
    }
    // The fall stops at the tone's own peak and never goes below it.
    EXPECT_EQ (lowestLeft, -40.0);
    EXPECT_EQ (held.rightHold().peakDb, -60.0);
}

TEST (HeldPeaks, APeakAtOrAboveTheHeldOneHoldsAgainFromItsRead)
{
    for (const auto peak : { -6.0f, -5.0f })
    {
        SCOPED_TRACE (peak);
        HeldPeaks held;
        add (held, { 0.0, -6.0f, -6.0f });
        addReads (held, 1.0 / 64.0, 1.0, -40.0f, -40.0f);
        add (held, { 1.015625, peak, -40.0f });
        addReads (held, 1.03125, 2.0, -40.0f, -40.0f);
        EXPECT_EQ (held.leftHold().peakDb, peak);
        // The renewed hold started at 1.015625 s, so at 2.0 s 1.2 - 0.984375 = 0.215625 s remain.
        // The right channel was not renewed and has fallen.
        EXPECT_NEAR (held.leftHold().secondsOfHoldLeft, 1.2 - (2.0 - 1.015625), 1e-9);
        EXPECT_LT (held.rightHold().peakDb, -6.0);
    }
}

// A host that stalls the editor: the late read counts as one frame's longest step.
TEST (HeldPeaks, AStepBetweenTwoReadsCountsForAtMostATenthOfASecond)
{
    HeldPeaks held;
    add (held, { 0.0, -3.0f, -3.0f });
    add (held, { 5.0, -40.0f, -40.0f });
    // The 5 s gap counts as 0.1 s, leaving 1.1 s of hold and the peak unchanged.
    EXPECT_NEAR (held.leftHold().secondsOfHoldLeft, 1.1, 1e-9);
    EXPECT_EQ (held.leftHold().peakDb, -3.0);
}

TEST (HeldPeaks, TheTruePeakMaximumIsTheHighestOfEitherChannelSinceItsReset)
{
    HeldPeaks held;
    add (held, { 0.0, -40.0f, -40.0f, -12.0f, -0.7f });
    add (held, { 0.016, -40.0f, -40.0f, -0.9f, -30.0f });
    add (held, { 0.032, -40.0f, -40.0f, -40.0f, -40.0f });
    // The expected value is the float -0.7 widened to double, matching the read's precision.
    EXPECT_EQ (held.truePeakDb(), (double) -0.7f);

    held.resetTruePeak();
    EXPECT_EQ (held.truePeakDb(), -100.0);
    add (held, { 0.048, -40.0f, -40.0f, -20.0f, -25.0f });
    EXPECT_EQ (held.truePeakDb(), -20.0);
}

TEST (HeldPeaks, EachResetClearsItsOwnPartOnly)
{
    HeldPeaks held;
    add (held, { 0.0, -3.0f, -4.0f, -1.0f, -2.0f });

    held.resetHolds();
    EXPECT_EQ (held.leftHold().peakDb, -100.0);
    EXPECT_EQ (held.rightHold().peakDb, -100.0);
    EXPECT_EQ (held.leftHold().secondsOfHoldLeft, 0.0);
    // Clearing the holds leaves the true-peak maximum of -1.0 in place.
    EXPECT_EQ (held.truePeakDb(), -1.0);

    add (held, { 0.016, -30.0f, -20.0f, -50.0f, -50.0f });
    held.resetTruePeak();
    EXPECT_EQ (held.truePeakDb(), -100.0);
    // After resetHolds, the next read's peaks are held again, and resetTruePeak leaves them
    // untouched.
    EXPECT_EQ (held.leftHold().peakDb, -30.0);
    EXPECT_EQ (held.rightHold().peakDb, -20.0);
}

// The page gets the peaks as the "meter" message writes them, so that it shows what it showed.
TEST (HeldPeaks, TheAnswerWritesThePeaksAsTheMeterMessageDoes)
{
    HeldPeaks held;
    add (held, { 0.0, -3.004f, 0.125f, -1.005f, 0.996f });
    add (held, { 0.05, -40.0f, -40.0f, -40.0f, -40.0f });
    const auto answer = held.toJson();
    // 0.05 s later, 1.15 s of hold remain. With two decimals, 0.996 becomes 1.00 and 0.125 becomes
    // 0.12.
    EXPECT_EQ (answer, R"({"truePeak":1.00,"left":{"peak":-3.00,"holdSeconds":1.150},)"
                       R"("right":{"peak":0.12,"holdSeconds":1.150}})");

    const auto message = formatMeterMessage ({ 0.0f, 0.0f, -3.004f, 0.125f, -1.005f, 0.996f, -300.0f, -300.0f, -1.0f });
    for (const auto* written : { R"("pkL":-3.00,)", R"("pkR":0.12,)", R"("tpR":1.00,)" })
        EXPECT_TRUE (message.contains (written)) << message;
}
} // namespace
