/*
 * Decodes a FLAC file in one pass through libFLAC's file interface. decodeFlac builds a Decoding
 * holding the consumer and per-channel buffers, passes it as the callbacks' client data and runs
 * the decoder to the stream's end. write converts each frame to floats and hands it on. error only
 * counts damage.
 */
#include "FlacDecoder.h"

#include <FLAC/stream_decoder.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct Decoding
{
    int fileChannels;
    // Held by reference, so a Decoding must not outlive the consumer given to decodeFlac.
    const std::function<void (const float* const*, int)>& consume;
    std::vector<std::vector<float>> samples;
    std::vector<const float*> pointers;
    FlacDecoding result;
};

FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                      const FLAC__int32* const buffer[], void* data)
{
    auto& d = *static_cast<Decoding*> (data);
    const auto& header = frame->header;

    // A frame with another channel count is skipped whole and counted as damaged.
    if (static_cast<int> (header.channels) != d.fileChannels)
    {
        ++d.result.damagedFrames;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    const auto frames = static_cast<int> (header.blocksize);
    // The scale is 2^(1 − bits): a 16-bit frame scales by 1/32768, so −32768 becomes −1.0.
    const auto scale = std::ldexp (1.0f, 1 - static_cast<int> (header.bits_per_sample));

    // Only the channels wanted are converted, into buffers reused from frame to frame and resized
    // to each block.
    for (size_t channel = 0; channel < d.samples.size(); ++channel)
    {
        auto& out = d.samples[channel];
        out.resize (static_cast<size_t> (frames));
        for (int i = 0; i < frames; ++i)
            out[static_cast<size_t> (i)] = static_cast<float> (buffer[channel][i]) * scale;
        d.pointers[channel] = out.data();
    }

    d.consume (d.pointers.data(), frames);
    d.result.frames += static_cast<std::uint64_t> (frames);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// A lost sync, a bad header or a failed checksum: libFLAC goes on with the next frame it finds,
// and hands a frame whose checksum failed on as silence.
void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data)
{
    ++static_cast<Decoding*> (data)->result.damagedFrames;
}
} // namespace

FlacDecoding decodeFlac (int descriptor, int fileChannels, int channels,
                         const std::function<void (const float* const*, int)>& consume)
{
    Decoding decoding { fileChannels, consume, std::vector<std::vector<float>> (static_cast<size_t> (channels)),
                        std::vector<const float*> (static_cast<size_t> (channels)), {} };

    const std::unique_ptr<FLAC__StreamDecoder, decltype (&FLAC__stream_decoder_delete)> decoder (
        FLAC__stream_decoder_new(), &FLAC__stream_decoder_delete);

    // The same file, opened again with a read position of its own.
    const auto sameFile = "/proc/self/fd/" + std::to_string (descriptor);
    if (decoder == nullptr
        || FLAC__stream_decoder_init_file (decoder.get(), sameFile.c_str(), write, nullptr, error, &decoding)
               != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return decoding.result;

    // Set before decoding, so a file that opens and then fails to decode still reports opened.
    decoding.result.opened = true;
    FLAC__stream_decoder_process_until_end_of_stream (decoder.get());
    return decoding.result;
}
