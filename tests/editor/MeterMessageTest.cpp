#include "editor/MeterMessage.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <locale>
#include <random>
#include <vector>

namespace
{
constexpr MeterReadings atRest { 0.0f, 0.0f, -100.0f, -100.0f, -100.0f, -100.0f, -300.0f, -300.0f, -1.0f };

// The process's global C++ locale, replaced while this lives.
class ScopedGlobalLocale
{
public:
    explicit ScopedGlobalLocale (const std::locale& locale) : previous (std::locale::global (locale)) {}
    ~ScopedGlobalLocale() { std::locale::global (previous); }

    ScopedGlobalLocale (const ScopedGlobalLocale&) = delete;
    ScopedGlobalLocale& operator= (const ScopedGlobalLocale&) = delete;

private:
    std::locale previous;
};

// Numbers as a host in a decimal-comma country may have them: "1.234,5".
struct DecimalCommaPunctuation final : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

std::locale decimalCommaLocale()
{
    return std::locale (std::locale::classic(), new DecimalCommaPunctuation);
}

// The message as the framework's number formatting writes it.
juce::String frameworkMessage (const MeterReadings& r)
{
    const auto fixed = [] (float value, int decimals) { return juce::String ((double) value, decimals, false); };
    return "{\"vuL\":" + fixed (r.vuL, 6) + ",\"vuR\":" + fixed (r.vuR, 6) + ",\"pkL\":" + fixed (r.pkL, 2)
         + ",\"pkR\":" + fixed (r.pkR, 2) + ",\"lufsST\":" + fixed (r.lufsST, 2) + ",\"lufsI\":" + fixed (r.lufsI, 2)
         + ",\"tpL\":" + fixed (r.tpL, 2) + ",\"tpR\":" + fixed (r.tpR, 2) + ",\"lra\":" + fixed (r.lra, 2) + "}";
}

// Sentinels, edges, the values that stand exactly halfway between two texts at six and at two
// decimals (odd multiples of 1/128 and of 1/8) with their neighbours, and random floats: any
// bit pattern, and evenly spread over the readings' ranges.
std::vector<float> sampleValues()
{
    constexpr auto inf = std::numeric_limits<float>::infinity();
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> values { 0.0f, -0.0f, -1.0f, -100.0f, -300.0f, 1.5f, 123456.0f,
                                std::numeric_limits<float>::min(), std::numeric_limits<float>::denorm_min(),
                                std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(),
                                -std::numeric_limits<float>::denorm_min(), inf, -inf, nan, -nan };

    for (const auto step : { 1.0f / 128.0f, 1.0f / 8.0f })
        for (int k = -4001; k <= 4001; k += 2)
        {
            const auto tie = (float) k * step;
            values.insert (values.end(), { tie, std::nextafter (tie, -inf), std::nextafter (tie, inf) });
        }

    std::mt19937 random (20240611);
    std::uniform_int_distribution<std::uint32_t> anyBits;
    std::uniform_real_distribution<float> needle (0.0f, 2.0f), level (-310.0f, 10.0f);

    for (int i = 0; i < 100000; ++i)
        values.insert (values.end(), { std::bit_cast<float> (anyBits (random)), needle (random), level (random) });

    return values;
}

TEST (MeterMessage, ReadingsAtRestGiveTheExactText)
{
    const auto text = formatMeterMessage (atRest);
    EXPECT_EQ (text, R"({"vuL":0.000000,"vuR":0.000000,"pkL":-100.00,"pkR":-100.00,"lufsST":-300.00,)"
                     R"("lufsI":-300.00,"tpL":-100.00,"tpR":-100.00,"lra":-1.00})");
    EXPECT_EQ (text.length(), 132);
}

// Each reading lands under its own key, rounded from the exact stored float.
TEST (MeterMessage, EachReadingIsRoundedFromItsStoredFloat)
{
    struct Case
    {
        float MeterReadings::*reading;
        float value;
        const char* expected;
    };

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
        readings.*(c.reading) = c.value;
        const auto text = formatMeterMessage (readings);
        EXPECT_TRUE (text.contains (c.expected)) << text;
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

TEST (MeterMessage, TextIsTheFrameworkFormattingOfEveryValueByteForByte)
{
    const ScopedGlobalLocale classic (std::locale::classic());
    int mismatches = 0;

    for (const auto value : sampleValues())
    {
        const MeterReadings readings { value, value, value, value, value, value, value, value, value };
        const auto expected = frameworkMessage (readings);
        const auto text = formatMeterMessage (readings);

        if (text != expected && ++mismatches <= 10)
            ADD_FAILURE() << std::bit_cast<std::uint32_t> (value) << ": " << text << " instead of " << expected;
    }

    EXPECT_EQ (mismatches, 0);
}

TEST (MeterMessage, DecimalPointStaysAPointUnderAHostsDecimalCommaLocale)
{
    const ScopedGlobalLocale decimalComma (decimalCommaLocale());
    ASSERT_EQ (juce::String (1234.5, 2, false), "1.234,50"); // the locale reaches the framework's formatting

    const auto text = formatMeterMessage ({ 0.5f, 1234.5f, -6.25f, -100.0f, -1.005f, -0.5f, -23.456f, -300.0f, 12.345f });
    EXPECT_EQ (text, R"({"vuL":0.500000,"vuR":1234.500000,"pkL":-6.25,"pkR":-100.00,"lufsST":-23.46,"lufsI":-300.00,)"
                     R"("tpL":-1.00,"tpR":-0.50,"lra":12.35})");
    EXPECT_TRUE (juce::JSON::parse (text).isObject()) << text;
}
} // namespace
