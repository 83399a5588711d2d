// measure-file FILE: measures an audio file as the plug-in's audio callback would and
// prints the readings as one line of JSON.

#include "AudioCallbackMeter.h"
#include "FramesHeld.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <charconv>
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

int fail (const juce::String& message)
{
    std::cerr << "measure-file: " << message << std::endl;
    return 1;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: measure-file FILE" << std::endl;
        return 2;
    }

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    if (! file.existsAsFile())
        return fail ("no such file: " + file.getFullPathName());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return fail ("not a readable audio file: " + file.getFullPathName());

    // The plug-in's bus is mono or stereo: a wider file is measured on its first two channels.
    const int numChannels = juce::jlimit (1, 2, static_cast<int> (reader->numChannels));
    AudioCallbackMeter meter (reader->sampleRate, numChannels);
    juce::AudioBuffer<float> block (numChannels, meter.getBlockSize());

    const auto length = framesHeld (formats, file, *reader);
    if (length < reader->lengthInSamples)
        std::cerr << "measure-file: " << file.getFullPathName() << " is truncated: its header announces "
                  << reader->lengthInSamples << " frames and it holds " << length << "; measuring those"
                  << std::endl;

    for (juce::int64 start = 0; start < length; start += meter.getBlockSize())
    {
        const int frames = static_cast<int> (juce::jmin (static_cast<juce::int64> (meter.getBlockSize()),
                                                         length - start));
        if (! reader->read (block.getArrayOfWritePointers(), numChannels, start, frames))
            return fail ("read error at frame " + juce::String (start) + " of " + file.getFullPathName());

        juce::AudioBuffer<float> frameSpan (block.getArrayOfWritePointers(), numChannels, frames);
        meter.process (frameSpan);
    }

    std::cout << toJson (meter.getReadings()) << std::endl;
    return 0;
}
