// The plug-in's per-block measurement work against libebur128 on the same audio and blocks.

#include "engine/LoudnessMeter.h"
#include "engine/TruePeak.h"
#include "engine/VuBallistics.h"

#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace
{
// sampleRate is 48 kHz, so programmeFrames is ten seconds, 480000 frames.
constexpr double sampleRate = 48000.0;
constexpr int programmeFrames = 48000 * 10;

// Ten seconds of programme-like stereo audio: a few tones under noise, with a slow swell.
struct Programme
{
    // planar holds two channels of programmeFrames each, and interleaved holds the same samples as
    // left-right pairs.
    Programme() : planar (2, programmeFrames), interleaved (2 * programmeFrames)
    {
        // The fixed seed gives both benchmarks and every run identical audio.
        std::mt19937 random (1);
        std::uniform_real_distribution<float> noise (-0.1f, 0.1f);

        for (int i = 0; i < programmeFrames; ++i)
        {
            const double t = i / sampleRate;
            // The swell moves between 0.2 and 1.0 with a five-second period.
            const double swell = 0.6 + 0.4 * std::sin (2.0 * std::numbers::pi * 0.2 * t);
            const double tones = 0.3 * std::sin (2.0 * std::numbers::pi * 220.0 * t) + 0.15 * std::sin (2.0 * std::numbers::pi * 1760.0 * t);

            for (int c = 0; c < 2; ++c)
            {
                // Each channel draws its own noise, so left and right differ, and no sample
                // exceeds 0.45 plus 0.1 in magnitude.
                const auto x = static_cast<float> (swell * tones) + noise (random);
                planar.setSample (c, i, x);
                // Frame i of channel c lands at 2i+c; frame 3 on the right is index 7.
                interleaved[static_cast<size_t> (2 * i + c)] = x;
            }
        }
    }

    juce::AudioBuffer<float> planar;
    std::vector<float> interleaved;
};

const Programme& programme()
{
    // The audio is built once, on the first call, which both benchmarks make before their timed
    // loops.
    static const Programme instance;
    return instance;
}

// What the plug-in keeps per channel besides the meter.
struct ChannelState
{
    float vuPosition = 0.0f, vuVelocity = 0.0f;
    // This history is kept across blocks and iterations, like the VU position and velocity.
    float truePeakHistory[12] {};
};

void engine (benchmark::State& state)
{
    const int blockSize = static_cast<int> (state.range (0));
    auto& audio = const_cast<juce::AudioBuffer<float>&> (programme().planar);
    LoudnessMeter meter;
    meter.prepare (sampleRate, 2);
    ChannelState left, right;
    const float secondsPerSample = static_cast<float> (1.0 / sampleRate);

    for (auto _ : state)
    {
        // Only whole blocks are processed: 480000/64 gives 7500 blocks, while 480000/512 gives 937
        // and leaves the last 256 frames unread.
        for (int start = 0; start + blockSize <= programmeFrames; start += blockSize)
        {
            const juce::ScopedNoDenormals noDenormals;
            // This buffer refers to the audio's channels from start onward without copying them.
            const juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start, blockSize);
            const float* l = block.getReadPointer (0);
            const float* r = block.getReadPointer (1);

            runVuBallisticsStereo (l, r, blockSize, secondsPerSample, left.vuPosition, left.vuVelocity,
                                   right.vuPosition, right.vuVelocity);
            // DoNotOptimize keeps each result from being discarded as unused.
            benchmark::DoNotOptimize (block.getMagnitude (0, 0, blockSize));
            benchmark::DoNotOptimize (block.getMagnitude (1, 0, blockSize));
            benchmark::DoNotOptimize (measureTruePeak (l, blockSize, left.truePeakHistory));
            benchmark::DoNotOptimize (measureTruePeak (r, blockSize, right.truePeakHistory));
            meter.process (block);
        }

        // lufsI is read once per pass over the programme, not once per block.
        benchmark::DoNotOptimize (meter.lufsI.load (std::memory_order_relaxed));
    }

    // The count covers only whole blocks; at 512 that is 937 × 512 = 479744 frames per iteration.
    state.SetItemsProcessed (state.iterations() * (programmeFrames / blockSize) * blockSize);
}

void libebur128 (benchmark::State& state)
{
    const int blockSize = static_cast<int> (state.range (0));
    const float* audio = programme().interleaved.data();
    // Integrated, range, short-term and true-peak modes give it work comparable to the engine's.
    ebur128_state* meter = ebur128_init (2, static_cast<unsigned long> (sampleRate),
                                         EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_S | EBUR128_MODE_TRUE_PEAK);

    // The same state runs on through every iteration and is never reset.
    for (auto _ : state)
        for (int start = 0; start + blockSize <= programmeFrames; start += blockSize)
            ebur128_add_frames_float (meter, audio + 2 * start, static_cast<size_t> (blockSize));

    // Global loudness is read after the timed loop, so it costs no measured time.
    double loudness = 0.0;
    ebur128_loudness_global (meter, &loudness);
    benchmark::DoNotOptimize (loudness);
    ebur128_destroy (&meter);

    state.SetItemsProcessed (state.iterations() * (programmeFrames / blockSize) * blockSize);
}
} // namespace

// Each benchmark runs at 64 and 512 frames per block, with times in milliseconds.
BENCHMARK (engine)->Arg (64)->Arg (512)->Unit (benchmark::kMillisecond);
BENCHMARK (libebur128)->Arg (64)->Arg (512)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
