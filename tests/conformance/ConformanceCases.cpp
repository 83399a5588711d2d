#include "ConformanceCases.h"

#include <cmath>
#include <cstdint>
#include <random>

namespace
{
constexpr double toneHz = 1000.0;

TestSignal stereoTone (std::vector<std::pair<double, double>> secondsAndDbfs)
{
    TestSignal signal { toneHz, 0.0, {} };
    for (const auto& [seconds, dbfs] : secondsAndDbfs)
        signal.segments.push_back ({ seconds, { dbfs, dbfs } });
    return signal;
}

// The true-peak cases: a sine whose samples miss its crests by the given phase. Switched
// on and off abruptly, its edges would ring above the crest in any interpolator.
TestSignal stereoPeakTone (double fractionOfRate, double phaseDegrees, double peakDbfs)
{
    return { conformanceSampleRate * fractionOfRate, phaseDegrees, { { 2.0, { peakDbfs, peakDbfs } } }, 0.02 };
}

// Programme-like material: a sine whose level steps every 1 to 4 s, uniformly spread over
// -40 to -14 dBFS, with one step in every `pauseEvery` falling silent (0 for none). Seeded, so
// both meters see the same three minutes in every run.
TestSignal steppedProgramme (std::uint32_t seed, int pauseEvery)
{
    std::mt19937 random (seed);
    const auto uniform = [&random] { return static_cast<double> (random()) / 4294967296.0; };
    TestSignal signal { toneHz, 0.0, {} };

    for (double total = 0.0; total < 180.0;)
    {
        const double seconds = 1.0 + std::floor (uniform() * 31.0) / 10.0;
        const bool pause = pauseEvery > 0 && signal.segments.size() % static_cast<size_t> (pauseEvery) == 0;
        const double dbfs = pause ? -200.0 : -40.0 + 26.0 * uniform();
        signal.segments.push_back ({ seconds, { dbfs, dbfs } });
        total += seconds;
    }
    return signal;
}

ConformanceCase programmeCase (std::string name, std::string description, TestSignal signal)
{
    return { std::move (name), std::move (description), std::move (signal), {}, {}, {}, {} };
}

ConformanceCase loudnessCase (std::string name, std::string description, TestSignal signal, double integratedLufs)
{
    return { std::move (name), std::move (description), std::move (signal), integratedLufs, {}, {}, {} };
}

ConformanceCase rangeCase (std::string name, std::string description, TestSignal signal, double loudnessRangeLu)
{
    return { std::move (name), std::move (description), std::move (signal), {}, loudnessRangeLu, {}, {} };
}

ConformanceCase peakCase (std::string name, std::string description, TestSignal signal, double truePeakDbtp)
{
    return { std::move (name), std::move (description), std::move (signal), {}, {}, truePeakDbtp, {} };
}
} // namespace

std::vector<ConformanceCase> makeConformanceCases()
{
    // L, R, C, Ls, Rs. The plug-in's stereo bus carries L and R, two -28 dBFS sines that
    // read -28.0 LUFS; all five, the surround channels weighted by 1.41, read -23.0.
    ConformanceCase fiveChannels = loudnessCase (
        "3341-6", "5.0: L, R -28, C -24, Ls, Rs -30 dBFS, 20 s",
        { toneHz, 0.0, { { 20.0, { -28.0, -28.0, -24.0, -30.0, -30.0 } } } }, -28.0);
    fiveChannels.allChannelsIntegratedLufs = -23.0;

    return {
        loudnessCase ("3341-1", "-23 dBFS, 20 s", stereoTone ({ { 20.0, -23.0 } }), -23.0),
        loudnessCase ("3341-2", "-33 dBFS, 20 s", stereoTone ({ { 20.0, -33.0 } }), -33.0),
        loudnessCase ("3341-3", "-36/-23/-36 dBFS, 10/60/10 s",
                      stereoTone ({ { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 } }), -23.0),
        loudnessCase ("3341-4", "-72/-36/-23/-36/-72 dBFS, 10/10/60/10/10 s",
                      stereoTone ({ { 10.0, -72.0 }, { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 }, { 10.0, -72.0 } }),
                      -23.0),
        loudnessCase ("3341-5", "-26/-20/-26 dBFS, 20/20.1/20 s",
                      stereoTone ({ { 20.0, -26.0 }, { 20.1, -20.0 }, { 20.0, -26.0 } }), -23.0),
        fiveChannels,
        peakCase ("3341-15", "fs/4, 0 deg, -6 dBFS", stereoPeakTone (1.0 / 4.0, 0.0, -6.0), -6.0),
        peakCase ("3341-16", "fs/4, 45 deg, -6 dBFS", stereoPeakTone (1.0 / 4.0, 45.0, -6.0), -6.0),
        peakCase ("3341-17", "fs/6, 60 deg, -6 dBFS", stereoPeakTone (1.0 / 6.0, 60.0, -6.0), -6.0),
        peakCase ("3341-18", "fs/8, 67.5 deg, -6 dBFS", stereoPeakTone (1.0 / 8.0, 67.5, -6.0), -6.0),
        peakCase ("3341-19", "fs/4, 45 deg, +3 dBFS", stereoPeakTone (1.0 / 4.0, 45.0, 3.0), 3.0),
        rangeCase ("3342-1", "-20/-30 dBFS, 20/20 s", stereoTone ({ { 20.0, -20.0 }, { 20.0, -30.0 } }), 10.0),
        rangeCase ("3342-2", "-20/-15 dBFS, 20/20 s", stereoTone ({ { 20.0, -20.0 }, { 20.0, -15.0 } }), 5.0),
        rangeCase ("3342-3", "-40/-20 dBFS, 20/20 s", stereoTone ({ { 20.0, -40.0 }, { 20.0, -20.0 } }), 20.0),
        rangeCase ("3342-4", "-50/-35/-20/-35/-50 dBFS, 20 s each",
                   stereoTone ({ { 20.0, -50.0 }, { 20.0, -35.0 }, { 20.0, -20.0 }, { 20.0, -35.0 }, { 20.0, -50.0 } }),
                   15.0),
        programmeCase ("programme-1", "steps of 1-4 s within -40..-14 dBFS, 180 s", steppedProgramme (1, 0)),
        programmeCase ("programme-2", "as programme-1, every 4th step silent", steppedProgramme (2, 4)),
    };
}
