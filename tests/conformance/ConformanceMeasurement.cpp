/*
 * Runs one conformance case through the plug-in's callback meter and through libebur128, side by
 * side. measureCase has SignalGenerator write the signal block by block into one shared buffer. It
 * feeds the first two channels to the engine and to a two-channel libebur128 meter, and for wider
 * signals it feeds every channel to a second libebur128 meter. At the end the engine's readings
 * are turned into the same LoudnessReadings shape as the libebur128 ones, and the all-channel
 * integrated loudness is added when there is one.
 */
#include "ConformanceMeasurement.h"

#include "AudioCallbackMeter.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
// libebur128 with every mode the cases compare, on the first numChannels channels of each block.
class Libebur128Meter
{
public:
    explicit Libebur128Meter (int channels)
        : numChannels (channels),
          state (ebur128_init (static_cast<unsigned int> (channels), static_cast<unsigned long> (conformanceSampleRate),
                               EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK))
    {
        // Channel c gets the c-th role, so a five-channel signal must arrive as L, R, C, Ls, Rs;
        // the surround roles give Ls and Rs their extra weight.
        static constexpr int layout[] = { EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER,
                                          EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND };
        for (int c = 0; c < numChannels; ++c)
            ebur128_set_channel (state.get(), static_cast<unsigned int> (c), layout[c]);
    }

    void add (const juce::AudioBuffer<float>& block)
    {
        const int frames = block.getNumSamples();
        // libebur128 takes frames interleaved, with the channel varying fastest. Frame i, channel
        // c lands at i*numChannels+c: with two channels, frame 3's right sample goes to index 7.
        // The vector is reused across blocks.
        interleaved.resize (static_cast<size_t> (frames * numChannels));
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < frames; ++i)
                interleaved[static_cast<size_t> (i * numChannels + c)] = block.getSample (c, i);

        ebur128_add_frames_float (state.get(), interleaved.data(), static_cast<size_t> (frames));
    }

    LoudnessReadings getReadings() const
    {
        LoudnessReadings readings {};
        ebur128_loudness_global (state.get(), &readings.integratedLufs);
        ebur128_loudness_range (state.get(), &readings.loudnessRangeLu);

        double peak = 0.0;
        for (int c = 0; c < numChannels; ++c)
        {
            double channelPeak = 0.0;
            ebur128_true_peak (state.get(), static_cast<unsigned int> (c), &channelPeak);
            peak = std::max (peak, channelPeak);
        }
        // The largest per-channel true peak over the whole run, a linear amplitude, in dBTP; a
        // silent signal gives log10(0), minus infinity.
        readings.truePeakDbtp = 20.0 * std::log10 (peak);
        return readings;
    }

private:
    struct Destroy
    {
        // The call takes the address of the pointer, so the deleter passes that of its own copy.
        void operator() (ebur128_state* s) const { ebur128_destroy (&s); }
    };

    int numChannels;
    std::unique_ptr<ebur128_state, Destroy> state;
    std::vector<float> interleaved;
};

// Produces the signal block by block, one row per channel.
class SignalGenerator
{
public:
    explicit SignalGenerator (const TestSignal& s) : signal (s)
    {
        for (const auto& each : signal.segments)
        {
            // Each segment is rounded to whole frames on its own, and segmentEnds holds cumulative
            // end frames: segments of 20 s and 20.1 s end at 960000 and 1924800.
            totalFrames += std::llround (each.seconds * conformanceSampleRate);
            segmentEnds.push_back (totalFrames);
        }
    }

    long long getTotalFrames() const noexcept { return totalFrames; }

    void fill (long long start, juce::AudioBuffer<float>& block)
    {
        constexpr double pi = juce::MathConstants<double>::pi;
        const double radiansPerFrame = 2.0 * pi * signal.frequencyHz / conformanceSampleRate;
        const double startPhase = signal.startPhaseDegrees * pi / 180.0;

        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            const long long frame = start + i;
            // The segment index only advances, so fill must be called with increasing starts.
            while (frame >= segmentEnds[segment])
                ++segment;

            // Phase comes from the absolute frame number, so the sine stays continuous across
            // segments and blocks, and a level step only scales it.
            const double wave = std::sin (startPhase + radiansPerFrame * static_cast<double> (frame)) * fadeGain (frame);
            const auto& levels = signal.segments[segment].channelDbfs;
            for (int c = 0; c < block.getNumChannels(); ++c)
                block.setSample (c, i, static_cast<float> (juce::Decibels::decibelsToGain (levels[static_cast<size_t> (c)], -1000.0) * wave));
        }
    }

private:
    // A raised-cosine rise over the first fadeSeconds and fall over the last.
    double fadeGain (long long frame) const
    {
        const double fadeFrames = signal.fadeSeconds * conformanceSampleRate;
        // The first and last frames are at distance 0 and get zero gain; with no fade, fadeFrames
        // is 0 and every frame gets 1.
        const double distanceToEdge = static_cast<double> (std::min (frame, totalFrames - 1 - frame));
        if (distanceToEdge >= fadeFrames)
            return 1.0;

        // With fadeSeconds 0.02, fadeFrames is 960; at distance 480 the gain is 0.5 -
        // 0.5*cos(pi/2) = 0.5.
        return 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * distanceToEdge / fadeFrames);
    }

    const TestSignal& signal;
    std::vector<long long> segmentEnds;
    long long totalFrames = 0;
    size_t segment = 0; // the segment of the last frame filled
};

LoudnessReadings toLoudnessReadings (const ProgrammeReadings& r)
{
    // The larger of the two channel true peaks stands for the bus, matching the channel maximum
    // taken on the libebur128 side.
    return { r.lufsI, r.lra, std::max (r.tpL, r.tpR) };
}
} // namespace

CaseResult measureCase (const ConformanceCase& conformanceCase)
{
    constexpr int busChannels = 2;
    const int signalChannels = conformanceCase.signal.getNumChannels();

    AudioCallbackMeter engine (conformanceSampleRate, busChannels);
    Libebur128Meter peerOnBus (busChannels);
    std::unique_ptr<Libebur128Meter> peerOnAllChannels;
    if (signalChannels > busChannels)
        peerOnAllChannels = std::make_unique<Libebur128Meter> (signalChannels);

    SignalGenerator generator (conformanceCase.signal);
    // One buffer with room for every signal channel; both views below borrow its memory, so each
    // meter reads the same samples.
    juce::AudioBuffer<float> block (signalChannels, engine.getBlockSize());

    for (long long start = 0; start < generator.getTotalFrames(); start += engine.getBlockSize())
    {
        // The last block is shortened to what remains: 48000 frames with a block size of 512 leave
        // a final block of 384.
        const int frames = static_cast<int> (std::min<long long> (engine.getBlockSize(), generator.getTotalFrames() - start));
        juce::AudioBuffer<float> signalBlock (block.getArrayOfWritePointers(), signalChannels, frames);
        generator.fill (start, signalBlock);

        // Only channels 0 and 1, the plug-in's stereo bus.
        juce::AudioBuffer<float> busBlock (block.getArrayOfWritePointers(), busChannels, frames);
        engine.process (busBlock);
        peerOnBus.add (busBlock);
        if (peerOnAllChannels != nullptr)
            peerOnAllChannels->add (signalBlock);
    }

    // The all-channel field stays empty for two-channel signals.
    CaseResult result { toLoudnessReadings (engine.getReadings()), peerOnBus.getReadings(), {} };
    if (peerOnAllChannels != nullptr)
        result.libebur128AllChannelsLufs = peerOnAllChannels->getReadings().integratedLufs;
    return result;
}
