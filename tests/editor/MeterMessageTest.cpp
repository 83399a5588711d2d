/*
 * Checks the JSON text formatMeterMessage builds from a MeterReadings: the VU fields get six
 * decimals and every other field two, in a fixed key order that puts the loudness fields before
 * the true peaks, unlike the struct's own field order. Each check compares against literal text,
 * so any change in format, rounding or order shows up, including under a host locale that writes a
 * decimal comma.
 */
#include "editor/MeterMessage.h"

#include <gtest/gtest.h>

#include "support/DecimalCommaLocale.h"

#include <iomanip>
#include <sstream>

namespace
{
constexpr MeterReadings atRest { 0.0f, 0.0f, -100.0f, -100.0f, -100.0f, -100.0f, -300.0f, -300.0f, -1.0f };

TEST (MeterMessage, ReadingsAtRestGiveTheExactText)
{
    const auto text = formatMeterMessage (atRest);
    EXPECT_EQ (text, R"({"vuL":0.000000,"vuR":0.000000,"pkL":-100.00,"pkR":-100.00,"lufsST":-300.00,)"
                     R"("lufsI":-300.00,"tpL":-100.00,"tpR":-100.00,"lra":-1.00})");
    // The length is checked as well, so stray characters outside the compared text would also
    // fail.
    EXPECT_EQ (text.length(), 132);
}

// Each reading lands under its own key, rounded from the exact stored float.
TEST (MeterMessage, EachReadingIsRoundedFromItsStoredFloat)
{
    struct Case
    {
        // A pointer to member lets one loop set whichever single field a case names.
        float MeterReadings::*reading;
        float value;
        const char* expected;
    };

    // Rounding works on the stored float: -1.005f is held as about -1.0049999952, so it prints
    // -1.00, while 12.345f is held just above 12.345 and prints 12.35.
    const Case cases[] {
        { &MeterReadings::vuL, 0.12345678f, R"("vuL":0.123457,)" },
        { &MeterReadings::vuR, 1.5f, R"("vuR":1.500000,)" },
        { &MeterReadings::vuL, 123456.0f, R"("vuL":123456.000000,)" },
        { &MeterReadings::pkL, -6.0f, R"("pkL":-6.00,)" },
        { &MeterReadings::pkR, 0.125f, R"("pkR":0.12,)" }, // an exact tie goes to the even digit
        { &MeterReadings::lufsST, -23.456f, R"("lufsST":-23.46,)" },
        { &MeterReadings::lufsI, -0.004f, R"("lufsI":-0.00,)" },
        { &MeterReadings::tpL, -1.005f, R"("tpL":-1.00,)" },
        { &MeterReadings::tpR, 3.999f, R"("tpR":4.00,)" },
        { &MeterReadings::lra, 12.345f, R"("lra":12.35})" },
    };

    for (const auto& c : cases)
    {
        auto readings = atRest;
        // Each case starts from the rest readings, so only the named field differs from the known
        // text.
        readings.*(c.reading) = c.value;
        const auto text = formatMeterMessage (readings);
        EXPECT_TRUE (text.contains (c.expected)) << text;
        // Fixed notation with no padding: no spaces, exponents, plus signs or line breaks.
        EXPECT_FALSE (text.containsAnyOf (" eE+\n")) << text;
        EXPECT_TRUE (juce::JSON::parse (text).isObject()) << text;
    }
}

TEST (MeterMessage, KeysFollowTheMessageOrderNotTheReadingOrder)
{
    const auto text = formatMeterMessage ({ 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f });
    EXPECT_EQ (text, R"({"vuL":1.000000,"vuR":2.000000,"pkL":3.00,"pkR":4.00,"lufsST":7.00,"lufsI":8.00,)"
                     R"("tpL":5.00,"tpR":6.00,"lra":9.00})");
}

TEST (MeterMessage, DecimalPointStaysAPointUnderAHostsDecimalCommaLocale)
{
    const ScopedDecimalCommaLocale decimalComma;
    std::ostringstream stream;
    stream << std::fixed << std::setprecision (2) << 1234.5;
    // Confirms the locale really took effect, so the checks that follow prove something.
    ASSERT_EQ (stream.str(), "1.234,50"); // what a new stream now writes

    // 1234.5 would gain a grouping separator and a comma under this locale if the formatter used
    // it.
    const auto text = formatMeterMessage ({ 0.5f, 1234.5f, -6.25f, -100.0f, -1.005f, -0.5f, -23.456f, -300.0f, 12.345f });
    EXPECT_EQ (text, R"({"vuL":0.500000,"vuR":1234.500000,"pkL":-6.25,"pkR":-100.00,"lufsST":-23.46,"lufsI":-300.00,)"
                     R"("tpL":-1.00,"tpR":-0.50,"lra":12.35})");
    EXPECT_TRUE (juce::JSON::parse (text).isObject()) << text;
}
} // namespace
