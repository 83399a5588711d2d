#pragma once

#include "ConformanceMeasurement.h"

#include <string>
#include <vector>

struct MeasuredCase
{
    ConformanceCase definition;
    CaseResult result;
};

// A Markdown table of both implementations' readings side by side, one row per reading.
std::string formatResultsTable (const std::vector<MeasuredCase>& cases);
