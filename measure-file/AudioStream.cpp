/*
 * Chooses a decoder from a libsndfile format code. FLAC, Ogg Vorbis and Ogg Opus get their own
 * streams; any other format, including Ogg with another codec, goes to the generic libsndfile
 * stream.
 */
#include "AudioStream.h"

#include "Decoders.h"

std::unique_ptr<AudioStream> openAudioStream (SoundFile file, std::string& problem)
{
    const auto format = file.info.format;
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC)
        return openFlacStream (std::move (file), problem);

    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG)
    {
        if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS)
            return openVorbisStream (std::move (file), problem);
        if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS)
            return openOpusStream (std::move (file), problem);
    }

    return openSndfileStream (std::move (file));
}

// Example: countOf(1, "frame") gives "1 frame" and countOf(0, "frame") gives "0 frames".
std::string countOf (std::uint64_t count, const char* noun)
{
    return std::to_string (count) + " " + noun + (count == 1 ? "" : "s");
}
