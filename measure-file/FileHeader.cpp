#include "FileHeader.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
// Bytes per sample of the encodings that store every sample in the same size; 0 for the others.
int bytesPerSample (int format)
{
    switch (format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            return 1;
        case SF_FORMAT_PCM_16:
            return 2;
        case SF_FORMAT_PCM_24:
            return 3;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            return 4;
        case SF_FORMAT_DOUBLE:
            return 8;
        default:
            return 0;
    }
}

std::uint64_t readUnsigned (const unsigned char* bytes, int count, bool bigEndian)
{
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value |= static_cast<std::uint64_t> (bytes[bigEndian ? count - 1 - i : i]) << (8 * i);
    return value;
}

struct Chunk
{
    sf_count_t size = 0;
    std::array<unsigned char, 8> start {};
};

// The declared size and first bytes of every chunk with this id, in the list that libsndfile
// kept while it read the header.
std::vector<Chunk> chunksNamed (const SoundFile& file, const char* id)
{
    SF_CHUNK_INFO wanted {};
    std::strncpy (wanted.id, id, sizeof (wanted.id) - 1);
    wanted.id_size = static_cast<unsigned> (std::strlen (id));

    std::vector<Chunk> chunks;
    for (auto* chunk = sf_get_chunk_iterator (file.handle.get(), &wanted); chunk != nullptr;
         chunk = sf_next_chunk_iterator (chunk))
    {
        Chunk found;
        SF_CHUNK_INFO info {};
        if (sf_get_chunk_size (chunk, &info) != SF_ERR_NO_ERROR)
            break;

        // Reading through callbacks, libsndfile divides by the length it reads: 0 for an empty chunk.
        found.size = info.datalen;
        info.data = found.start.data();
        info.datalen = found.start.size();
        if (found.size > 0 && sf_get_chunk_data (chunk, &info) != SF_ERR_NO_ERROR)
            break;

        chunks.push_back (found);
    }
    return chunks;
}

// libsndfile lists no chunks of an RF64 file; its ds64 chunk, which holds the data chunk's
// size, comes first.
std::optional<std::uint64_t> rf64DataBytes (const SoundFile& file)
{
    std::array<unsigned char, 36> header {};
    FileReader reader (file.descriptor.get());
    if (reader.read (header.data(), header.size()) != header.size() || std::memcmp (header.data() + 12, "ds64", 4) != 0)
        return {};

    return readUnsigned (header.data() + 28, 8, false);
}
} // namespace

std::optional<std::uint64_t> framesAnnounced (const SoundFile& file)
{
    const auto bytesPerFrame = static_cast<std::uint64_t> (bytesPerSample (file.info.format) * file.info.channels);

    switch (file.info.format & SF_FORMAT_TYPEMASK)
    {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
            if (const auto data = chunksNamed (file, "data"); ! data.empty() && bytesPerFrame > 0)
                return static_cast<std::uint64_t> (data.front().size) / bytesPerFrame;
            return {};

        case SF_FORMAT_RF64:
            if (const auto bytes = rf64DataBytes (file); bytes && bytesPerFrame > 0)
                return *bytes / bytesPerFrame;
            return {};

        case SF_FORMAT_AIFF:
            if (const auto comm = chunksNamed (file, "COMM"); ! comm.empty() && bytesPerFrame > 0)
                return readUnsigned (comm.front().start.data() + 2, 4, true);
            return {};

        default:
            // libsndfile's own count, from the header; its largest value when there is none.
            if (file.info.frames != SF_COUNT_MAX)
                return static_cast<std::uint64_t> (file.info.frames);
            return {};
    }
}

std::optional<std::string> headerContradiction (const SoundFile& file)
{
    if ((file.info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_AIFF)
        return {};

    // libsndfile takes the last of several COMM chunks.
    const auto comm = chunksNamed (file, "COMM");
    if (comm.size() > 1)
        return "its header holds " + std::to_string (comm.size()) + " COMM chunks";

    const auto encoding = file.info.format & SF_FORMAT_SUBMASK;
    if (comm.empty() || (encoding != SF_FORMAT_FLOAT && encoding != SF_FORMAT_DOUBLE))
        return {};

    const auto floatBits = encoding == SF_FORMAT_FLOAT ? 32u : 64u;
    const auto sampleBits = readUnsigned (comm.front().start.data() + 6, 2, true);
    if (sampleBits == floatBits)
        return {};

    return "its COMM chunk gives " + std::to_string (sampleBits) + "-bit samples a " + std::to_string (floatBits)
           + "-bit float encoding";
}

std::optional<std::int64_t> unfinishedDataStart (const SoundFile& file)
{
    const auto container = file.info.format & SF_FORMAT_TYPEMASK;
    if (container != SF_FORMAT_WAV && container != SF_FORMAT_WAVEX)
        return {};

    const auto data = chunksNamed (file, "data");
    if (data.empty() || data.front().size != 0)
        return {};

    // libsndfile keeps no chunk's place: the chunks are walked again from the RIFF header on.
    FileReader reader (file.descriptor.get());
    std::array<unsigned char, 12> riff {};
    if (reader.read (riff.data(), riff.size()) != riff.size() || std::memcmp (riff.data(), "RIFF", 4) != 0)
        return {};

    for (std::int64_t at = riff.size();; )
    {
        std::array<unsigned char, 8> header {};
        reader.seek (at, SEEK_SET);
        if (reader.read (header.data(), header.size()) != header.size())
            return {};

        const auto size = static_cast<std::int64_t> (readUnsigned (header.data() + 4, 4, false));
        at += static_cast<std::int64_t> (header.size());
        if (std::memcmp (header.data(), "data", 4) == 0)
            return size == 0 && at < reader.length() ? std::optional (at) : std::nullopt;

        at += size + (size & 1);
    }
}
