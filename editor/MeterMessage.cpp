#include "editor/MeterMessage.h"

#include "plugin/PluginProcessor.h"

MeterReadings takeMeterReadings (VUMeterAudioProcessor& processor)
{
    constexpr auto relaxed = std::memory_order_relaxed;
    constexpr auto floor = VUMeterAudioProcessor::meterFloorDb;
    MeterReadings readings {};
    readings.vuL = processor.vuL.load (relaxed);
    readings.vuR = processor.vuR.load (relaxed);
    readings.pkL = processor.pkL.exchange (floor, relaxed);
    readings.pkR = processor.pkR.exchange (floor, relaxed);
    readings.tpL = processor.tpL.exchange (floor, relaxed);
    readings.tpR = processor.tpR.exchange (floor, relaxed);
    readings.lufsST = processor.loudnessMeter.lufsST.load (relaxed);
    readings.lufsI = processor.loudnessMeter.lufsI.load (relaxed);
    readings.lra = processor.loudnessMeter.lra.load (relaxed);
    return readings;
}

namespace
{
juce::String fixed (float value, int decimals)
{
    return juce::String (static_cast<double> (value), decimals, false);
}
} // namespace

juce::String formatMeterMessage (const MeterReadings& r)
{
    return "{\"vuL\":" + fixed (r.vuL, 6)
         + ",\"vuR\":" + fixed (r.vuR, 6)
         + ",\"pkL\":" + fixed (r.pkL, 2)
         + ",\"pkR\":" + fixed (r.pkR, 2)
         + ",\"lufsST\":" + fixed (r.lufsST, 2)
         + ",\"lufsI\":" + fixed (r.lufsI, 2)
         + ",\"tpL\":" + fixed (r.tpL, 2)
         + ",\"tpR\":" + fixed (r.tpR, 2)
         + ",\"lra\":" + fixed (r.lra, 2)
         + "}";
}
