/*
 * Turns the measured cases into a Markdown table. A case with an expected true peak gives a single
 * true-peak row. Any other case gives an integrated row and a range row, plus an all-channel row
 * when libebur128 produced that reading. Each row formats its numbers through format and shows a
 * dash for each absent value.
 */
#include "ResultsTable.h"

#include <cstdio>
#include <optional>

namespace
{
// snprintf cuts any output longer than 31 characters to fit the buffer.
std::string format (const char* pattern, double value)
{
    char text[32];
    std::snprintf (text, sizeof text, pattern, value);
    return text;
}

std::string row (const MeasuredCase& c, const std::string& quantity, std::optional<double> expected,
                 const std::string& tolerance, std::optional<double> engine, double peer)
{
    const auto expectedText = expected ? format ("%.1f", *expected) + " " + tolerance : std::string ("-");
    const auto engineText = engine ? format ("%.3f", *engine) : std::string ("-");
    // Signed difference: an engine reading of -23.012 against -23.000 gives -0.012. With no engine
    // reading, both this column and the engine column show a dash.
    const auto differenceText = engine ? format ("%+.3f", *engine - peer) : std::string ("-");
    return "| " + c.definition.name + " | " + c.definition.description + " | " + quantity + " | " + expectedText
           + " | " + engineText + " | " + format ("%.3f", peer) + " | " + differenceText + " |\n";
}
} // namespace

std::string formatResultsTable (const std::vector<MeasuredCase>& cases)
{
    std::string table = "| case | signal (1 kHz stereo sine unless noted) | reading | expected | engine | libebur128 | engine - libebur128 |\n"
                        "|---|---|---|---|---|---|---|\n";
    for (const auto& c : cases)
    {
        const auto& d = c.definition;
        const auto& r = c.result;
        if (d.truePeakDbtp)
        {
            table += row (c, "true peak, dBTP", d.truePeakDbtp, "+0.2/-0.4", r.engine.truePeakDbtp, r.libebur128.truePeakDbtp);
            continue;
        }

        table += row (c, "integrated, LUFS (L, R)", d.integratedLufs, d.integratedLufs ? "±0.1" : "",
                      r.engine.integratedLufs, r.libebur128.integratedLufs);
        table += row (c, "loudness range, LU", d.loudnessRangeLu, d.loudnessRangeLu ? "±1" : "",
                      r.engine.loudnessRangeLu, r.libebur128.loudnessRangeLu);
        // The engine column stays a dash here, because the engine's readings cover only the first
        // two channels.
        if (r.libebur128AllChannelsLufs)
            table += row (c, "integrated, LUFS (all channels)", d.allChannelsIntegratedLufs, "±0.1", {},
                          *r.libebur128AllChannelsLufs);
    }
    return table;
}
