#include "FramesHeld.h"

#include <FLAC/stream_decoder.h>

#include <memory>

namespace
{
// A FLAC stream's length comes from its header; count what libFLAC can really decode.
juce::int64 decodableFlacFrames (const juce::File& file)
{
    FLAC__uint64 frames = 0;
    const auto count = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[], void* sum)
    {
        *static_cast<FLAC__uint64*> (sum) += frame->header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    const auto ignore = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};

    const std::unique_ptr<FLAC__StreamDecoder, decltype (&FLAC__stream_decoder_delete)> decoder (
        FLAC__stream_decoder_new(), &FLAC__stream_decoder_delete);

    if (decoder == nullptr
        || FLAC__stream_decoder_init_file (decoder.get(), file.getFullPathName().toRawUTF8(), count, nullptr, ignore, &frames)
               != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return 0;

    FLAC__stream_decoder_process_until_end_of_stream (decoder.get());
    return static_cast<juce::int64> (frames);
}
} // namespace

juce::int64 framesHeld (const juce::AudioFormatManager& formats, const juce::File& file,
                        const juce::AudioFormatReader& reader)
{
    if (reader.getFormatName() == juce::FlacAudioFormat().getFormatName())
        return juce::jmin (reader.lengthInSamples, decodableFlacFrames (file));

    for (auto* format : formats)
    {
        if (format->getFormatName() != reader.getFormatName())
            continue;

        // WAV and AIFF keep their samples in one run at a known offset: map it to see how much is there.
        const std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped (format->createMemoryMappedReader (file));
        if (mapped == nullptr)
            break;

        // Mapping only fails when not one byte of audio follows the header.
        return mapped->mapEntireFile() ? mapped->getMappedSection().getEnd() : 0;
    }

    return reader.lengthInSamples;
}
