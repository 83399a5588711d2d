#include "Decoders.h"

#include <vorbis/vorbisfile.h>

namespace
{
// An Ogg Vorbis file decoded by libvorbisfile, which reads every stream of a chain (one stream
// after another, as a stream recording or joined files have them) and the whole of each, however
// many samples the granule position of its last page claims. It reads the file as a stream, from
// start to end: given the means to seek, libvorbisfile 1.3.7 leaves out the audio of a first
// stream that fits on one page.
class VorbisStream final : public AudioStream
{
public:
    explicit VorbisStream (SoundFile fileToRead) : file (std::move (fileToRead)), reader (file.descriptor.get()) {}

    ~VorbisStream() override
    {
        if (opened)
            ov_clear (&vorbis);
    }

    bool open (std::string& problem)
    {
        const ov_callbacks callbacks { read, nullptr, nullptr, nullptr };
        if (const auto result = ov_open_callbacks (&reader, &vorbis, nullptr, 0, callbacks); result != 0)
        {
            problem = reader.failed() ? reader.failure()
                                      : "libvorbisfile cannot open it (error " + std::to_string (result) + ")";
            return false;
        }
        opened = true;

        // Reading a stream, libvorbisfile keeps one info for the stream it is in: a copy keeps the
        // first stream's rate and channels.
        first = *ov_info (&vorbis, -1);
        streamFormat.sampleRate = static_cast<double> (first.rate);
        streamFormat.channels = first.channels;
        return true;
    }

    // libvorbisfile's planar samples hand on the first channels as they are.
    Decoded decode (int, const AudioSink& sink) override
    {
        Decoded decoded;
        std::uint64_t holes = 0;
        bool holeBefore = false;
        for (int stream = 0;;)
        {
            float** pcm = nullptr;
            int link = stream;
            const auto frames = ov_read_float (&vorbis, &pcm, 4096, &link);
            if (frames == OV_HOLE)
            {
                holeBefore = true;
                continue;
            }
            if (frames < 0)
                decoded.failure = "libvorbisfile cannot decode it past frame " + std::to_string (decoded.frames)
                                  + " (error " + std::to_string (frames) + ")";
            if (frames <= 0)
                break;

            // Reading on into the next stream of a chain, libvorbisfile reports a hole that is none.
            if (link != stream)
            {
                stream = link;
                holeBefore = false;
                const auto& next = *ov_info (&vorbis, -1);
                if (next.rate != first.rate || next.channels != first.channels)
                {
                    decoded.failure = "the streams of its chain differ: the first has " + describe (first) + ", stream "
                                      + std::to_string (link + 1) + " " + describe (next);
                    break;
                }
            }
            holes += holeBefore ? 1 : 0;
            holeBefore = false;

            sink (pcm, static_cast<int> (frames));
            decoded.frames += static_cast<std::uint64_t> (frames);
        }

        if (reader.failed())
            decoded.failure = reader.failure();
        if (holes > 0)
            decoded.damage.push_back ("libvorbisfile found " + countOf (holes, "hole")
                                      + " in its stream, where pages are damaged or missing");
        return decoded;
    }

private:
    static std::string describe (const vorbis_info& info)
    {
        return std::to_string (info.rate) + " Hz and "
               + countOf (static_cast<std::uint64_t> (info.channels), "channel");
    }

    static FileReader& of (void* reader) { return *static_cast<FileReader*> (reader); }

    static size_t read (void* destination, size_t size, size_t count, void* reader)
    {
        return size == 0 ? 0 : of (reader).read (destination, size * count) / size;
    }

    SoundFile file;
    FileReader reader;
    OggVorbis_File vorbis {};
    bool opened = false;
    vorbis_info first {};
};
} // namespace

std::unique_ptr<AudioStream> openVorbisStream (SoundFile file, std::string& problem)
{
    auto stream = std::make_unique<VorbisStream> (std::move (file));
    if (! stream->open (problem))
        return nullptr;
    return stream;
}
