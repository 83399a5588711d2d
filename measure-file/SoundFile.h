#pragma once

#include "FileReader.h"

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

// An open file descriptor, closed with its owner.
class OwnedDescriptor
{
public:
    explicit OwnedDescriptor (int descriptor = -1) noexcept : value (descriptor) {}
    OwnedDescriptor (OwnedDescriptor&& other) noexcept : value (std::exchange (other.value, -1)) {}
    OwnedDescriptor& operator= (OwnedDescriptor&&) = delete;
    ~OwnedDescriptor();

    int get() const noexcept { return value; }

private:
    int value;
};

// An audio file opened for measuring through libsndfile: a regular file in one of the formats
// that measure-file reads (WAV, RF64, AIFF, FLAC or Ogg). libsndfile reads it through a
// FileReader, so that a read that fails is seen as one.
struct SoundFile
{
    OwnedDescriptor descriptor;
    std::unique_ptr<FileReader> reader;
    std::unique_ptr<SNDFILE, int (*) (SNDFILE*)> handle { nullptr, &sf_close };
    SF_INFO info {};
};

// Opens path for reading. When the returned file has no handle, problem says what is wrong.
SoundFile openSoundFile (const std::string& path, std::string& problem);

// Reads the file from byte `start` on as bare samples of the encoding, rate and channels that
// its header gave, in the given byte order (an SF_ENDIAN value). Returns false, and leaves the
// file as it was, where libsndfile cannot read that encoding without a header.
bool reopenAsRaw (SoundFile& file, std::int64_t start, int endian);
