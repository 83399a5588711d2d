/*
 * Decodes an Ogg Opus file with libopusfile, which pulls its bytes from the file's descriptor
 * through a FileReader and the static read, seek and tell callbacks. openOpusStream builds the
 * stream and calls open, which opens the decoder, refuses a chain whose streams differ in channel
 * count, and fills streamFormat at 48 kHz. decode uses the handle that open stored, so it may only
 * follow a successful open. It reads interleaved float frames until the end or an error, copies
 * the wanted channels into planar buffers and hands each block to the sink. Holes are counted as
 * damage, and a failed read replaces any decoder message.
 */
#include "Decoders.h"

#include <opusfile.h>

#include <cstdio>

namespace
{
// An Ogg Opus file decoded by libopusfile, which reads every stream of a chain and decodes each
// at 48 kHz, the rate that Opus codes at whatever rate its input had.
class OpusStream final : public AudioStream
{
public:
    // file is declared before reader, so the descriptor has already been moved in when reader
    // takes it.
    explicit OpusStream (SoundFile fileToRead) : file (std::move (fileToRead)), reader (file.descriptor.get()) {}

    bool open (std::string& problem)
    {
        // The close callback is null: the descriptor stays with file, which closes it, and op_free
        // does not.
        const OpusFileCallbacks callbacks { read, seek, tell, nullptr };
        int result = 0;
        opus.reset (op_open_callbacks (&reader, &callbacks, nullptr, 0, &result));
        if (opus == nullptr)
        {
            // A failed read is reported ahead of libopusfile's code, since that code then only
            // reflects the cut-short input.
            problem = reader.failed() ? reader.failure()
                                      : "libopusfile cannot open it (error " + std::to_string (result) + ")";
            return false;
        }

        const auto channels = op_channel_count (opus.get(), 0);
        // Link 0 gave channels, so only links 1 onward are compared; a stereo stream followed by a
        // mono one fails naming stream 2.
        for (int link = 1; link < op_link_count (opus.get()); ++link)
        {
            if (const auto next = op_channel_count (opus.get(), link); next != channels)
            {
                problem = "the streams of its chain differ: the first has "
                          + countOf (static_cast<std::uint64_t> (channels), "channel") + ", stream "
                          + std::to_string (link + 1) + " " + countOf (static_cast<std::uint64_t> (next), "channel");
                return false;
            }
        }

        streamFormat.sampleRate = 48000.0;
        streamFormat.channels = channels;
        // Link -1 asks for the whole chain's total; a zero or negative answer leaves
        // framesAnnounced as it was.
        if (const auto total = op_pcm_total (opus.get(), -1); total > 0) // 0: a last page without a granule position
            streamFormat.framesAnnounced = static_cast<std::uint64_t> (total);
        return true;
    }

    Decoded decode (int channelsWanted, const AudioSink& sink) override
    {
        // The longest packet that Opus codes: 120 ms.
        constexpr int maximumFrames = 5760;
        const auto channels = static_cast<size_t> (streamFormat.channels);
        // op_read_float's size counts floats over all channels, so a stereo file gets 11520 floats
        // and at most 5760 frames per call.
        std::vector<float> interleaved (maximumFrames * channels);
        std::vector<std::vector<float>> planar (static_cast<size_t> (channelsWanted),
                                                std::vector<float> (maximumFrames));
        // The pointers stay valid because the planar vectors are never resized after this.
        std::vector<const float*> pointers;
        for (const auto& samples : planar)
            pointers.push_back (samples.data());

        Decoded decoded;
        std::uint64_t holes = 0;
        for (;;)
        {
            const auto frames =
                op_read_float (opus.get(), interleaved.data(), static_cast<int> (interleaved.size()), nullptr);
            // A hole is counted and reading goes on past it.
            if (frames == OP_HOLE)
            {
                ++holes;
                continue;
            }
            // Any other negative answer ends decoding with a failure; zero is the plain end of the
            // stream.
            if (frames < 0)
                decoded.failure = "libopusfile cannot decode it past frame " + std::to_string (decoded.frames)
                                  + " (error " + std::to_string (frames) + ")";
            if (frames <= 0)
                break;

            for (size_t channel = 0; channel < planar.size(); ++channel)
                for (size_t frame = 0; frame < static_cast<size_t> (frames); ++frame)
                    planar[channel][frame] = interleaved[frame * channels + channel];

            sink (pointers.data(), frames);
            decoded.frames += static_cast<std::uint64_t> (frames);
        }

        // A failed read overrides a decoder failure, since the decoder error then only follows
        // from it.
        if (reader.failed())
            decoded.failure = reader.failure();
        if (holes > 0)
            decoded.damage.push_back ("libopusfile found " + countOf (holes, "hole")
                                      + " in its stream, where pages are damaged or missing");
        return decoded;
    }

private:
    static FileReader& of (void* reader) { return *static_cast<FileReader*> (reader); }

    static int read (void* reader, unsigned char* destination, int bytes)
    {
        const auto count = of (reader).read (destination, static_cast<size_t> (bytes));
        // A short read with data is returned as a count, so bytes already read are not lost; -1
        // comes only when the read failed and gave nothing.
        return of (reader).failed() && count == 0 ? -1 : static_cast<int> (count);
    }

    static int seek (void* reader, opus_int64 offset, int whence)
    {
        // libopusfile expects 0 for success, so the reader's new position is dropped.
        return of (reader).seek (offset, whence) < 0 ? -1 : 0;
    }

    static opus_int64 tell (void* reader) { return of (reader).tell(); }

    SoundFile file;
    FileReader reader;
    std::unique_ptr<OggOpusFile, decltype (&op_free)> opus { nullptr, &op_free };
};
} // namespace

// Returns null, with problem set by open, when libopusfile cannot open the file.
std::unique_ptr<AudioStream> openOpusStream (SoundFile file, std::string& problem)
{
    auto stream = std::make_unique<OpusStream> (std::move (file));
    if (! stream->open (problem))
        return nullptr;
    return stream;
}
