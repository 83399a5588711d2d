// measure-file FILE: measures an audio file as the plug-in's audio callback would and
// prints the readings as one line of JSON.

#include "AudioCallbackMeter.h"
#include "FileHeader.h"
#include "FlacFrames.h"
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

// Reads the file to its end in the meter's blocks and measures them; returns the frames read.
sf_count_t measureAllFrames (const SoundFile& file, AudioCallbackMeter& meter)
{
    const int fileChannels = file.info.channels;
    const int busChannels = std::clamp (fileChannels, 1, 2);
    juce::AudioBuffer<float> block (busChannels, meter.getBlockSize());
    std::vector<float> interleaved (static_cast<size_t> (meter.getBlockSize()) * static_cast<size_t> (fileChannels));

    sf_count_t held = 0;
    for (sf_count_t frames; (frames = sf_readf_float (file.handle.get(), interleaved.data(), meter.getBlockSize())) > 0;
         held += frames)
    {
        for (int channel = 0; channel < busChannels; ++channel)
        {
            auto* samples = block.getWritePointer (channel);
            for (sf_count_t frame = 0; frame < frames; ++frame)
                samples[frame] = interleaved[static_cast<size_t> (frame * fileChannels + channel)];
        }

        juce::AudioBuffer<float> frameSpan (block.getArrayOfWritePointers(), busChannels, static_cast<int> (frames));
        meter.process (frameSpan);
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

    // libsndfile stops reading a FLAC stream where its STREAMINFO's count ends and at a damaged
    // frame; libFLAC decodes past both.
    const auto isFlac = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC;
    const auto decodable = isFlac ? decodableFlacFrames (file.descriptor) : 0;

    // The plug-in's bus is mono or stereo: a wider file is measured on its first two channels.
    AudioCallbackMeter meter (info.samplerate, std::clamp (info.channels, 1, 2));
    const auto held = measureAllFrames (file, meter);

    if (held < decodable)
        return fail (path, "reading stops after " + std::to_string (held) + " of the " + std::to_string (decodable)
                               + " frames it holds, "
                               + (announced && held == *announced ? "where its STREAMINFO's count ends" : "at a damaged frame"));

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
