#pragma once

#include "ConformanceCases.h"

#include <optional>

struct LoudnessReadings
{
    double integratedLufs;
    double loudnessRangeLu;
    double truePeakDbtp; // the larger of the two channels
};

struct CaseResult
{
    LoudnessReadings engine;     // the plug-in's callback work, on the first two channels
    LoudnessReadings libebur128; // the same two channels
    std::optional<double> libebur128AllChannelsLufs; // every channel, for a wider case
};

// Synthesises the case's signal and feeds it, block by block as a host would, to the
// plug-in's measurement and to libebur128.
CaseResult measureCase (const ConformanceCase& conformanceCase);
