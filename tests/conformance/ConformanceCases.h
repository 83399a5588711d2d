#pragma once

#include <optional>
#include <string>
#include <vector>

// Every test signal of the EBU loudness and true-peak test sets used here runs at 48 kHz.
constexpr double conformanceSampleRate = 48000.0;

// A stretch of the signal: its length and the peak level of each channel in dBFS.
struct SignalSegment
{
    double seconds;
    std::vector<double> channelDbfs;
};

// A sine, phase continuous across its segments; every segment has the same channels.
// A fade at both ends, where given, keeps a switched sine's splatter out of its true peak.
struct TestSignal
{
    double frequencyHz;
    double startPhaseDegrees;
    std::vector<SignalSegment> segments;
    double fadeSeconds = 0.0;

    int getNumChannels() const { return static_cast<int> (segments.front().channelDbfs.size()); }
};

// A published test case and the readings it must give on its first two channels (the
// plug-in's bus). A wider case also gives the reading of a meter that weights every channel.
struct ConformanceCase
{
    std::string name;
    std::string description;
    TestSignal signal;
    std::optional<double> integratedLufs;
    std::optional<double> loudnessRangeLu;
    std::optional<double> truePeakDbtp;
    std::optional<double> allChannelsIntegratedLufs;
};

// EBU Tech 3341 cases 1 to 6 and 15 to 19, Tech 3342 cases 1 to 4, in that order, then two
// varied programmes that only the comparison with libebur128 judges.
std::vector<ConformanceCase> makeConformanceCases();
