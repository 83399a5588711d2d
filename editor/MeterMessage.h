#pragma once

#include <juce_core/juce_core.h>

class VUMeterAudioProcessor;

// The nine readings as one timer tick sees them.
struct MeterReadings
{
    float vuL, vuR, pkL, pkR, tpL, tpR, lufsST, lufsI, lra;
};

// One relaxed access to each reading, the processor's six first, then the meter's three. The four
// peaks are taken: each is the highest since the previous take, and the floor goes back in its place.
MeterReadings takeMeterReadings (VUMeterAudioProcessor& processor);

// A number as the editor's messages to the page write it: fixed notation without exponent,
// rounded from the exact value to the given decimals.
juce::String fixedDecimals (double value, int decimals);

// The "meter" message: one JSON object without white space, the needles with six decimals and
// everything else with two, in fixed notation from the exact stored float.
juce::String formatMeterMessage (const MeterReadings& readings);
