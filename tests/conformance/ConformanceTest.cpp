// Synthesised EBU loudness and true-peak test cases, measured by the plug-in's callback
// work and by libebur128. Prints both side by side and saves the table to the path given
// as the first argument after the test framework's own.

#include "ResultsTable.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>

namespace
{
// Filled by main with every case's readings before RUN_ALL_TESTS. Each test below only reads it,
// walks all cases and skips those with no expected value for its quantity.
std::vector<MeasuredCase> measuredCases;

constexpr double integratedTolerance = 0.1;
constexpr double loudnessRangeTolerance = 1.0;
// True peak may read up to 0.2 dB above the expected value or 0.4 dB below it. For an expected
// -6.0 dBTP, anything from -6.4 to -5.8 passes.
constexpr double truePeakAbove = 0.2;
constexpr double truePeakBelow = 0.4;
// How far the engine's integrated loudness may sit from libebur128's, in LU, on the same two
// channels.
constexpr double agreementTolerance = 0.05;
// libebur128 files a short-term value for the range once a second, the engine every 100 ms: on
// varied material the two percentiles fall on slightly different values.
constexpr double rangeAgreementTolerance = 0.3;

// Both checks carry the meter's name, so a failure says which implementation missed.
void expectTruePeakWithin (double measured, double expected, const char* meter)
{
    EXPECT_LE (measured, expected + truePeakAbove) << meter;
    EXPECT_GE (measured, expected - truePeakBelow) << meter;
}
} // namespace

TEST (Tech3341, IntegratedLoudnessWithinTolerance)
{
    for (const auto& [definition, result] : measuredCases)
    {
        SCOPED_TRACE (definition.name);
        if (definition.integratedLufs)
        {
            EXPECT_NEAR (result.engine.integratedLufs, *definition.integratedLufs, integratedTolerance);
            EXPECT_NEAR (result.libebur128.integratedLufs, *definition.integratedLufs, integratedTolerance);
        }
        if (definition.allChannelsIntegratedLufs)
        {
            // An ASSERT ends this whole test when libebur128 gave no all-channel reading for a
            // case that expects one, and later cases go unchecked.
            ASSERT_TRUE (result.libebur128AllChannelsLufs.has_value());
            EXPECT_NEAR (*result.libebur128AllChannelsLufs, *definition.allChannelsIntegratedLufs, integratedTolerance);
        }
    }
}

TEST (Tech3341, TruePeakWithinTolerance)
{
    for (const auto& [definition, result] : measuredCases)
    {
        SCOPED_TRACE (definition.name);
        if (definition.truePeakDbtp)
        {
            expectTruePeakWithin (result.engine.truePeakDbtp, *definition.truePeakDbtp, "engine");
            expectTruePeakWithin (result.libebur128.truePeakDbtp, *definition.truePeakDbtp, "libebur128");
        }
    }
}

TEST (Tech3342, LoudnessRangeWithinTolerance)
{
    for (const auto& [definition, result] : measuredCases)
    {
        SCOPED_TRACE (definition.name);
        if (definition.loudnessRangeLu)
        {
            EXPECT_NEAR (result.engine.loudnessRangeLu, *definition.loudnessRangeLu, loudnessRangeTolerance);
            EXPECT_NEAR (result.libebur128.loudnessRangeLu, *definition.loudnessRangeLu, loudnessRangeTolerance);
        }
    }
}

TEST (EngineAgainstLibebur128, IntegratedLoudnessAgrees)
{
    for (const auto& [definition, result] : measuredCases)
    {
        SCOPED_TRACE (definition.name);
        // Cases with an expected true peak are left out of both agreement checks. Only their peak
        // is tested, against the expected value.
        if (! definition.truePeakDbtp)
        {
            EXPECT_NEAR (result.engine.integratedLufs, result.libebur128.integratedLufs, agreementTolerance);
        }
    }
}

TEST (EngineAgainstLibebur128, LoudnessRangeAgrees)
{
    for (const auto& [definition, result] : measuredCases)
    {
        SCOPED_TRACE (definition.name);
        if (! definition.truePeakDbtp)
        {
            EXPECT_NEAR (result.engine.loudnessRangeLu, result.libebur128.loudnessRangeLu, rangeAgreementTolerance);
        }
    }
}

int main (int argc, char** argv)
{
    // InitGoogleTest strips the framework's own flags from argv first, so argv[1] below is the
    // first argument left over.
    testing::InitGoogleTest (&argc, argv);

    // Every case is measured here, once, before any test runs. The table is therefore printed and
    // saved even if tests later fail, and RUN_ALL_TESTS's result becomes the exit status.
    for (auto& definition : makeConformanceCases())
    {
        auto result = measureCase (definition);
        measuredCases.push_back ({ std::move (definition), result });
    }

    const auto table = formatResultsTable (measuredCases);
    std::cout << table << std::endl;
    if (argc > 1)
    {
        std::ofstream (argv[1]) << table;
        std::cout << "saved to " << argv[1] << std::endl;
    }

    return RUN_ALL_TESTS();
}
