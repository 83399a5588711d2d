/*
 * Counts the frames libFLAC can actually decode. It opens a second decoder on the same descriptor
 * through /proc/self/fd, so the caller's read position is left alone. Each decoded frame's block
 * size is added to a running sum, and decode errors are ignored. The function returns 0 when no
 * decoder can be created or initialised.
 */
#include "FlacFrames.h"

#include <FLAC/stream_decoder.h>

#include <memory>
#include <string>

sf_count_t decodableFlacFrames (int descriptor)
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

    // The same file, opened again with a read position of its own.
    const auto sameFile = "/proc/self/fd/" + std::to_string (descriptor);
    if (decoder == nullptr
        || FLAC__stream_decoder_init_file (decoder.get(), sameFile.c_str(), count, nullptr, ignore, &frames)
               != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return 0;

    // The result is not checked: whatever was summed before decoding stopped is the count.
    FLAC__stream_decoder_process_until_end_of_stream (decoder.get());
    return static_cast<sf_count_t> (frames);
}
