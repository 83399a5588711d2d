/*
 * Takes one snapshot of the processor's readings and writes it as the "meter" JSON message. The
 * four peaks are exchanged for the floor, so each take resets them. The VU and loudness values are
 * only loaded. fixedDecimals formats every number the same way for this message and for HeldPeaks.
 */
#include "editor/MeterMessage.h"

#include "plugin/PluginProcessor.h"

MeterReadings takeMeterReadings (VUMeterAudioProcessor& processor)
{
    constexpr auto relaxed = std::memory_order_relaxed;
    constexpr auto floor = VUMeterAudioProcessor::meterFloorDb;
    MeterReadings readings {};
    readings.vuL = processor.vuL.load (relaxed);
    readings.vuR = processor.vuR.load (relaxed);
    // The exchange returns the stored peak and puts the floor back in one step, so no peak is lost
    // between the read and the reset.
    readings.pkL = processor.pkL.exchange (floor, relaxed);
    readings.pkR = processor.pkR.exchange (floor, relaxed);
    readings.tpL = processor.tpL.exchange (floor, relaxed);
    readings.tpR = processor.tpR.exchange (floor, relaxed);
    readings.lufsST = processor.loudnessMeter.lufsST.load (relaxed);
    readings.lufsI = processor.loudnessMeter.lufsI.load (relaxed);
    readings.lra = processor.loudnessMeter.lra.load (relaxed);
    return readings;
}

juce::String fixedDecimals (double value, int decimals)
{
    // The false argument turns scientific notation off.
    return juce::String (value, decimals, false);
}

juce::String formatMeterMessage (const MeterReadings& r)
{
    // A vuL of 0.5 is written as 0.500000, and a pkL of -3.256 as -3.26.
    return "{\"vuL\":" + fixedDecimals (r.vuL, 6)
         + ",\"vuR\":" + fixedDecimals (r.vuR, 6)
         + ",\"pkL\":" + fixedDecimals (r.pkL, 2)
         + ",\"pkR\":" + fixedDecimals (r.pkR, 2)
         + ",\"lufsST\":" + fixedDecimals (r.lufsST, 2)
         + ",\"lufsI\":" + fixedDecimals (r.lufsI, 2)
         + ",\"tpL\":" + fixedDecimals (r.tpL, 2)
         + ",\"tpR\":" + fixedDecimals (r.tpR, 2)
         + ",\"lra\":" + fixedDecimals (r.lra, 2)
         + "}";
}
