#include "editor/MeterMessage.h"

#include "plugin/PluginProcessor.h"

#include <array>
#include <charconv>

MeterReadings readMeterReadings (const VUMeterAudioProcessor& processor)
{
    constexpr auto relaxed = std::memory_order_relaxed;
    MeterReadings readings {};
    readings.vuL = processor.vuL.load (relaxed);
    readings.vuR = processor.vuR.load (relaxed);
    readings.pkL = processor.pkL.load (relaxed);
    readings.pkR = processor.pkR.load (relaxed);
    readings.tpL = processor.tpL.load (relaxed);
    readings.tpR = processor.tpR.load (relaxed);
    readings.lufsST = processor.loudnessMeter.lufsST.load (relaxed);
    readings.lufsI = processor.loudnessMeter.lufsI.load (relaxed);
    readings.lra = processor.loudnessMeter.lra.load (relaxed);
    return readings;
}

namespace
{
// Fixed notation with a '.' whatever C++ locale the host has made global: the framework's
// number formatting follows that locale, and a decimal comma would make the text invalid JSON.
juce::String fixed (float value, int decimals)
{
    // Room for the widest float in fixed notation with six decimals (47 characters).
    std::array<char, 64> text;
    const auto end = std::to_chars (text.data(), text.data() + text.size(), static_cast<double> (value),
                                    std::chars_format::fixed, decimals).ptr;
    return juce::String (text.data(), static_cast<size_t> (end - text.data()));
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
