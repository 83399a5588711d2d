// measure-file FILE: measures an audio file as the plug-in's audio callback would and
// prints the readings as one line of JSON.

#include "AudioCallbackMeter.h"
#include "AudioStream.h"
#include "FileHeader.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

namespace
{
// Shortest text that reads back as the same float, so comparisons see every bit.
std::string toJsonNumber (float value)
{
    char text[32];
    const auto result = std::to_chars (std::begin (text), std::end (text), value);
    return { text, result.ptr };
}

std::string toJson (const ProgrammeReadings& r)
{
    const std::pair<const char*, float> fields[] = {
        { "lufsI", r.lufsI }, { "lra", r.lra }, { "lufsST", r.lufsST }, { "maxST", r.maxST },
        { "pkL", r.pkL },     { "pkR", r.pkR }, { "tpL", r.tpL },       { "tpR", r.tpR },
        { "vuL", r.vuL },     { "vuR", r.vuR },
    };

    std::string json = "{";
    for (const auto& [key, value] : fields)
        json += (json.size() > 1 ? ",\"" : "\"") + std::string (key) + "\":" + toJsonNumber (value);

    return json + "}";
}

int fail (const std::string& path, const std::string& problem)
{
    std::cerr << "measure-file: " << path << ": " << problem << std::endl;
    return 1;
}

void warn (const std::string& path, const std::string& warning)
{
    std::cerr << "measure-file: " << path << " " << warning << std::endl;
}

// The argument as a path from the current directory, as the shell gave it: a "~" in it is a
// name like any other.
std::string absolutePath (const char* argument)
{
    std::error_code noCurrentDirectory;
    const auto path = std::filesystem::absolute (argument, noCurrentDirectory);
    return noCurrentDirectory ? std::string (argument) : path.string();
}

// Hands audio on to the meter in blocks of its own size, however it arrives, so that every
// format is measured in the same blocks.
class BlockFeed
{
public:
    BlockFeed (AudioCallbackMeter& meterToFeed, int channels)
        : meter (meterToFeed), block (channels, meterToFeed.getBlockSize())
    {
    }

    void add (const float* const* samples, int frames)
    {
        for (int done = 0; done < frames;)
        {
            const int count = std::min (frames - done, block.getNumSamples() - filled);
            for (int channel = 0; channel < block.getNumChannels(); ++channel)
                std::copy_n (samples[channel] + done, count, block.getWritePointer (channel) + filled);

            filled += count;
            done += count;
            if (filled == block.getNumSamples())
                flush();
        }
    }

    // Measures what is left, a shorter last block.
    void flush()
    {
        if (filled == 0)
            return;

        juce::AudioBuffer<float> span (block.getArrayOfWritePointers(), block.getNumChannels(), filled);
        meter.process (span);
        filled = 0;
    }

private:
    AudioCallbackMeter& meter;
    juce::AudioBuffer<float> block;
    int filled = 0;
};

// The K-weighting's high shelf must lie below half the sample rate for its filter to exist.
constexpr double lowestSampleRate = 2.0 * LoudnessMeter::preFilterPiF0 / juce::MathConstants<double>::pi;

// Above this the VU needle's single-precision steps drift (0.5 % at twice the rate) while the
// K-weighting and the true peak still agree with ffmpeg's.
constexpr int highestSampleRate = 768000;

std::string hertz (double sampleRate) { return std::to_string (std::llround (sampleRate)) + " Hz"; }
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: measure-file FILE" << std::endl;
        return 2;
    }

    const auto path = absolutePath (argv[1]);

    std::string problem;
    auto file = openSoundFile (path, problem);
    if (file.handle == nullptr)
        return fail (path, problem);

    if (const auto contradiction = headerContradiction (file))
        return fail (path, *contradiction);

    const auto stream = openAudioStream (std::move (file), problem);
    if (stream == nullptr)
        return fail (path, problem);

    const auto& format = stream->format();
    if (format.sampleRate <= lowestSampleRate)
        return fail (path, "its sample rate of " + hertz (format.sampleRate)
                               + " is too low for the K-weighting, which needs more than "
                               + juce::String (lowestSampleRate, 2).toStdString() + " Hz");
    if (format.sampleRate > highestSampleRate)
        return fail (path, "its sample rate of " + hertz (format.sampleRate) + " is above the highest measured, "
                               + hertz (highestSampleRate));

    // The plug-in's bus is mono or stereo: a wider file is measured on its first two channels.
    const auto channels = std::clamp (format.channels, 1, 2);
    AudioCallbackMeter meter (format.sampleRate, channels);
    BlockFeed feed (meter, channels);
    const auto decoded = stream->decode (channels, [&feed] (const float* const* samples, int frames)
                                         { feed.add (samples, frames); });
    feed.flush();

    if (! decoded.failure.empty())
        return fail (path, decoded.failure);

    const auto announced = format.framesAnnounced.value_or (0);
    if (decoded.frames == 0)
        return fail (path, announced > 0
                               ? "holds none of the " + std::to_string (announced) + " frames its header announces"
                               : "holds no audio");

    if (! decoded.damage.empty())
    {
        std::string clauses;
        for (const auto& clause : decoded.damage)
            clauses += (clauses.empty() ? "" : "; ") + clause;
        warn (path, "is damaged: " + clauses);
    }

    if (format.framesAnnounced && (decoded.frames < announced || announced == 0))
        warn (path, std::string (announced == 0 ? "is unfinished" : "is truncated") + ": its header announces "
                        + std::to_string (announced) + " frames and it holds " + std::to_string (decoded.frames)
                        + "; measuring those");

    // A reading that cannot be written must not pass for one that was.
    const auto line = toJson (meter.getReadings()) + "\n";
    if (std::fputs (line.c_str(), stdout) < 0 || std::fflush (stdout) != 0)
        return fail (path, std::string ("its reading cannot be written: ") + std::strerror (errno));
    return 0;
}
