/*
 * Provides the FLAC AudioStream: FlacStream drives a libFLAC stream decoder whose read, seek,
 * tell, length and end callbacks go through a FileReader of its own, and whose write callback
 * leads into take. open decodes until one frame arrives, to learn the rate the frames carry, then
 * resets the decoder to the start. decode then runs it to the end, converting frames to floats for
 * the sink while counting errors, silenced gaps, skipped and out-of-order samples, which become
 * the result's damage clauses. open must succeed before decode, and decode finishes the decoder,
 * so it runs once.
 */
#include "Decoders.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// A FLAC stream decoded by libFLAC itself, which reads every frame it can find: past a STREAMINFO
// that announces fewer, and past damaged frames, as other decoders do.
class FlacStream final : public AudioStream
{
public:
    // file is declared before reader, so its descriptor exists when reader is built from it.
    explicit FlacStream (SoundFile fileToRead) : file (std::move (fileToRead)), reader (file.descriptor.get()) {}

    bool open (std::string& problem)
    {
        // MD5 checking has to be set before init, as libFLAC refuses settings on an initialised
        // decoder.
        if (decoder == nullptr || ! FLAC__stream_decoder_set_md5_checking (decoder.get(), true)
            || FLAC__stream_decoder_init_stream (decoder.get(), read, seek, tell, length, atEnd, write, metadata, error,
                                                 this)
                   != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        {
            problem = "libFLAC cannot open it";
            return false;
        }

        // The frames' own sample rate, which each frame's header repeats: a STREAMINFO can be
        // damaged alone. The stream is read again from its start for the measurement.
        probing = true;
        // Each process_single call decodes one metadata block or frame; the loop ends once take
        // records a frame's rate, at the end of the stream, or when libFLAC fails.
        while (firstFrameRate == 0 && FLAC__stream_decoder_process_single (decoder.get())
               && FLAC__stream_decoder_get_state (decoder.get()) != FLAC__STREAM_DECODER_END_OF_STREAM)
        {
        }
        probing = false;

        if (reader.failed())
        {
            problem = reader.failure();
            return false;
        }
        // streamInfo.channels stays 0 only if no STREAMINFO reached the metadata callback; reset
        // rewinds through the seek callback so decode starts again at the first byte.
        if (streamInfo.channels == 0 || ! FLAC__stream_decoder_reset (decoder.get()))
        {
            problem = "libFLAC cannot read its STREAMINFO";
            return false;
        }

        // Errors counted while probing are dropped, since the stream is decoded again from its
        // start.
        errors = 0;
        // firstFrameRate is 0 only when probing reached no frame; STREAMINFO's rate is then used.
        rate = firstFrameRate != 0 ? firstFrameRate : streamInfo.sample_rate;
        streamFormat.sampleRate = rate;
        streamFormat.channels = static_cast<int> (streamInfo.channels);
        if (streamInfo.total_samples > 0) // 0: not known when the stream was written
            streamFormat.framesAnnounced = streamInfo.total_samples;
        return true;
    }

    Decoded decode (int channelsWanted, const AudioSink& sinkToFeed) override
    {
        sink = &sinkToFeed;
        // take converts exactly this many channels of each frame for the sink.
        samples.resize (static_cast<size_t> (channelsWanted));
        pointers.resize (static_cast<size_t> (channelsWanted));
        FLAC__stream_decoder_process_until_end_of_stream (decoder.get());

        Decoded decoded;
        decoded.frames = framesHandedOn;
        const auto state = FLAC__stream_decoder_get_state (decoder.get());
        // A read error is reported ahead of libFLAC's state, which would only show the abort it
        // caused.
        if (reader.failed())
            decoded.failure = reader.failure();
        else if (state != FLAC__STREAM_DECODER_END_OF_STREAM) // libFLAC 1.4.2 stops at some damaged frames
            decoded.failure = "libFLAC cannot decode it past frame " + std::to_string (framesHandedOn) + " ("
                              + FLAC__StreamDecoderStateString[state] + ")";

        // With MD5 checking on, finishing compares the decoded audio with the STREAMINFO's signature.
        const bool signatureMatches = FLAC__stream_decoder_finish (decoder.get());

        if (errors > 0)
            decoded.damage.push_back ("libFLAC reported " + countOf (errors, "error") + " while decoding it");
        if (silenced > 0)
            decoded.damage.push_back (countOf (silenced, "frame") + " at gaps in its stream are measured as silence");
        if (leftOut > 0)
            decoded.damage.push_back (countOf (leftOut, "frame") + " of its stream were left out");
        if (outOfOrder > 0)
            decoded.damage.push_back (countOf (outOfOrder, "frame") + " came out of order");
        if (! signatureMatches)
            decoded.damage.push_back ("its audio does not match the MD5 signature in its STREAMINFO");
        // rate differs only where the first frame disagreed with STREAMINFO; frames not at that
        // rate are then left out by take.
        if (rate != streamInfo.sample_rate)
            decoded.damage.push_back ("its STREAMINFO gives a sample rate of " + std::to_string (streamInfo.sample_rate)
                                      + " Hz and its frames " + std::to_string (rate) + " Hz, at which it is measured");
        return decoded;
    }

private:
    // Recovers the stream from libFLAC's client data, the this passed at init.
    static FlacStream& of (void* stream) { return *static_cast<FlacStream*> (stream); }

    static FLAC__StreamDecoderReadStatus read (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                               void* stream)
    {
        auto& reader = of (stream).reader;
        *bytes = reader.read (buffer, *bytes);
        // Zero bytes is the end of the stream unless the reader kept an error; libFLAC then
        // aborts, and decode reports the reader's failure.
        if (*bytes > 0)
            return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
        return reader.failed() ? FLAC__STREAM_DECODER_READ_STATUS_ABORT
                               : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }

    static FLAC__StreamDecoderSeekStatus seek (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* stream)
    {
        // An offset beyond int64's range would wrap negative in the cast, so it fails first.
        if (offset > static_cast<FLAC__uint64> (std::numeric_limits<std::int64_t>::max())
            || of (stream).reader.seek (static_cast<std::int64_t> (offset), SEEK_SET) < 0)
            return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
        return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
    }

    static FLAC__StreamDecoderTellStatus tell (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* stream)
    {
        *offset = static_cast<FLAC__uint64> (of (stream).reader.tell());
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderLengthStatus length (const FLAC__StreamDecoder*, FLAC__uint64* bytes, void* stream)
    {
        *bytes = static_cast<FLAC__uint64> (of (stream).reader.length());
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }

    static FLAC__bool atEnd (const FLAC__StreamDecoder*, void* stream) { return of (stream).reader.atEnd(); }

    static void metadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* stream)
    {
        // Only STREAMINFO is kept; after reset it is read again with the same values.
        if (block->type == FLAC__METADATA_TYPE_STREAMINFO)
            of (stream).streamInfo = block->data.stream_info;
    }

    // A lost sync, a bad frame header or a failed checksum: libFLAC goes on with the next frame it
    // finds, and fills the gap up to it with silence.
    static void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* stream)
    {
        ++of (stream).errors;
    }

    static FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                 const FLAC__int32* const buffer[], void* stream)
    {
        of (stream).take (frame->header, buffer);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    void take (const FLAC__FrameHeader& header, const FLAC__int32* const buffer[])
    {
        // While probing, a frame only supplies its rate: nothing is counted or handed on.
        if (probing)
        {
            firstFrameRate = header.sample_rate;
            return;
        }

        // libFLAC fills a gap between frames with blocks of silence, handed on right before the
        // frame after the gap and so at the same place in the file; libFLAC 1.4.2 silences that
        // frame too.
        FLAC__uint64 position = 0;
        // Example: libFLAC writes a 4096-frame silence block at position P, then the frame after
        // the gap also at P. The second write finds atGap with lastAtGap false, so the 4096 are
        // counted, and that frame's samples too if all are zero.
        const bool atGap =
            FLAC__stream_decoder_get_decode_position (decoder.get(), &position) && position == lastPosition;
        if (atGap && ! lastAtGap)
            silenced += lastBlockSize;
        if (atGap && isSilent (header, buffer))
            silenced += header.blocksize;
        lastAtGap = atGap;
        lastPosition = position;
        lastBlockSize = header.blocksize;

        const auto first = header.number.sample_number;
        // Sample numbers should run on without a break: a frame starting at 8192 when 4096 was
        // expected adds 4096 left out; one starting before nextSample counts its whole block out
        // of order.
        if (first < nextSample)
            outOfOrder += header.blocksize;
        else
            leftOut += first - nextSample;
        nextSample = first + header.blocksize;

        // A frame whose channels or rate differ from the stream's is skipped whole, after its
        // numbering has already moved nextSample on.
        if (header.channels != streamInfo.channels || header.sample_rate != rate)
        {
            leftOut += header.blocksize;
            return;
        }

        const auto frames = static_cast<int> (header.blocksize);
        // The scale is 1/2^(bits − 1): 24-bit samples scale by 1/8388608, so full scale is ±1.
        const auto scale = std::ldexp (1.0f, 1 - static_cast<int> (header.bits_per_sample));
        for (size_t channel = 0; channel < samples.size(); ++channel)
        {
            auto& out = samples[channel];
            out.resize (static_cast<size_t> (frames));
            for (int i = 0; i < frames; ++i)
                out[static_cast<size_t> (i)] = static_cast<float> (buffer[channel][i]) * scale;
            pointers[channel] = out.data();
        }

        (*sink) (pointers.data(), frames);
        framesHandedOn += header.blocksize;
    }

    // Checks every channel of the frame, not only those handed on.
    static bool isSilent (const FLAC__FrameHeader& header, const FLAC__int32* const buffer[])
    {
        const auto isZero = [] (FLAC__int32 sample) { return sample == 0; };
        for (unsigned channel = 0; channel < header.channels; ++channel)
            if (! std::all_of (buffer[channel], buffer[channel] + header.blocksize, isZero))
                return false;
        return true;
    }

    SoundFile file;
    FileReader reader;
    std::unique_ptr<FLAC__StreamDecoder, decltype (&FLAC__stream_decoder_delete)> decoder {
        FLAC__stream_decoder_new(), &FLAC__stream_decoder_delete
    };
    FLAC__StreamMetadata_StreamInfo streamInfo {};
    bool probing = false;
    // firstFrameRate is set only while probing; rate is the one a frame must carry to be handed
    // on.
    unsigned firstFrameRate = 0, rate = 0;

    const AudioSink* sink = nullptr;
    std::vector<std::vector<float>> samples;
    std::vector<const float*> pointers;
    std::uint64_t framesHandedOn = 0, errors = 0, silenced = 0, leftOut = 0, outOfOrder = 0, nextSample = 0;
    // Starts at the largest value, so the first frame never matches a previous position as a gap.
    FLAC__uint64 lastPosition = std::numeric_limits<FLAC__uint64>::max();
    unsigned lastBlockSize = 0;
    bool lastAtGap = false;
};
} // namespace

std::unique_ptr<AudioStream> openFlacStream (SoundFile file, std::string& problem)
{
    auto stream = std::make_unique<FlacStream> (std::move (file));
    if (! stream->open (problem))
        return nullptr;
    return stream;
}
