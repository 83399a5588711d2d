#pragma once

#include "SoundFile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Audio handed on as it is decoded, a block at a time: the channels asked for, full scale at ±1.
using AudioSink = std::function<void (const float* const* channels, int frames)>;

// What is known of a file's audio before the first frame is decoded.
struct StreamFormat
{
    double sampleRate = 0.0;
    int channels = 0;
    std::optional<std::uint64_t> framesAnnounced; // where the header gives the length
};

// What decoding a whole stream came to.
struct Decoded
{
    std::uint64_t frames = 0;         // handed on
    std::vector<std::string> damage;  // what was left out, silenced or does not add up; a clause each
    std::string failure;              // when not empty, why no reading can be given
};

// A file's audio, opened for decoding.
class AudioStream
{
public:
    virtual ~AudioStream() = default;

    const StreamFormat& format() const noexcept { return streamFormat; }

    // Decodes the stream to its end, handing on its first `channelsWanted` channels.
    virtual Decoded decode (int channelsWanted, const AudioSink& sink) = 0;

protected:
    StreamFormat streamFormat;
};

// The decoder for the file's format: libFLAC for FLAC, libvorbisfile and libopusfile for Ogg
// Vorbis and Opus, which read every stream of a chain, and libsndfile for the rest. Without a
// stream, problem says why.
std::unique_ptr<AudioStream> openAudioStream (SoundFile file, std::string& problem);

// "1 frame", "2 frames": a count in words for the messages.
std::string countOf (std::uint64_t count, const char* noun);
