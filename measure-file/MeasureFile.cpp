// measure-file FILE: measures an audio file as the plug-in's audio callback would and
// prints the readings as one line of JSON.

#include "AudioCallbackMeter.h"
#include "FileHeader.h"
#include "FlacDecoder.h"
#include "SoundFile.h"

#include <algorithm>
#include <charconv>
#include <iostream>
#include <string>
#include <vector>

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

// Reads the file to its end through libsndfile; returns the frames read.
sf_count_t readAllFrames (const SoundFile& file, BlockFeed& feed, int channels)
{
    const int fileChannels = file.info.channels;
    constexpr int framesPerRead = 512; // any size: the feed makes the meter's blocks
    juce::AudioBuffer<float> planar (channels, framesPerRead);
    std::vector<float> interleaved (static_cast<size_t> (framesPerRead) * static_cast<size_t> (fileChannels));

    sf_count_t held = 0;
    for (sf_count_t frames; (frames = sf_readf_float (file.handle.get(), interleaved.data(), framesPerRead)) > 0;
         held += frames)
    {
        for (int channel = 0; channel < channels; ++channel)
        {
            auto* samples = planar.getWritePointer (channel);
            for (sf_count_t frame = 0; frame < frames; ++frame)
                samples[frame] = interleaved[static_cast<size_t> (frame * fileChannels + channel)];
        }

        feed.add (planar.getArrayOfReadPointers(), static_cast<int> (frames));
    }
    return held;
}

// The K-weighting's high shelf must lie below half the sample rate for its filter to exist.
constexpr double lowestSampleRate = 2.0 * LoudnessMeter::preFilterPiF0 / juce::MathConstants<double>::pi;
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: measure-file FILE" << std::endl;
        return 2;
    }

    const auto path = juce::File::getCurrentWorkingDirectory()
                          .getChildFile (juce::String::fromUTF8 (argv[1]))
                          .getFullPathName()
                          .toStdString();

    std::string problem;
    const auto file = openSoundFile (path, problem);
    if (file.handle == nullptr)
        return fail (path, problem);

    if (const auto contradiction = headerContradiction (file))
        return fail (path, *contradiction);

    const auto& info = file.info;
    if (info.samplerate <= lowestSampleRate)
        return fail (path, "its sample rate of " + std::to_string (info.samplerate)
                               + " Hz is too low for the K-weighting, which needs more than "
                               + juce::String (lowestSampleRate, 2).toStdString() + " Hz");

    const auto announced = framesAnnounced (file);

    // The plug-in's bus is mono or stereo: a wider file is measured on its first two channels.
    const auto channels = std::clamp (info.channels, 1, 2);
    AudioCallbackMeter meter (info.samplerate, channels);
    BlockFeed feed (meter, channels);

    // libsndfile stops reading a FLAC stream where its STREAMINFO's count ends and at the first
    // damaged frame; libFLAC itself decodes past both.
    sf_count_t held = 0;
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC)
    {
        const auto flac = decodeFlac (file.descriptor, info.channels, channels,
                                      [&feed] (const float* const* samples, int frames) { feed.add (samples, frames); });
        if (! flac.opened)
            return fail (path, "libFLAC cannot open it");

        held = static_cast<sf_count_t> (flac.frames);
        if (flac.damagedFrames > 0)
            std::cerr << "measure-file: " << path << " is damaged: " << flac.damagedFrames
                      << " of its frames were left out or silenced; measuring the rest" << std::endl;
    }
    else
    {
        held = readAllFrames (file, feed, channels);
    }
    feed.flush();

    if (announced && held < *announced)
    {
        if (held == 0)
            return fail (path, "holds none of the " + std::to_string (*announced) + " frames its header announces");

        std::cerr << "measure-file: " << path << " is truncated: its header announces " << *announced
                  << " frames and it holds " << held << "; measuring those" << std::endl;
    }

    std::cout << toJson (meter.getReadings()) << std::endl;
    return 0;
}
