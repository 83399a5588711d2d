#pragma once

#include <sndfile.h>

#include <memory>
#include <string>

// An audio file opened for measuring through libsndfile: a regular file in one of the formats
// that measure-file reads (WAV, RF64, AIFF, FLAC or Ogg).
struct SoundFile
{
    std::unique_ptr<SNDFILE, int (*) (SNDFILE*)> handle { nullptr, &sf_close };
    SF_INFO info {};
    int descriptor = -1; // libsndfile's, closed with the handle
};

// Opens path for reading. When the returned file has no handle, problem says what is wrong.
SoundFile openSoundFile (const std::string& path, std::string& problem);
