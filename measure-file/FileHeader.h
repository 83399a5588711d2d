#pragma once

#include "SoundFile.h"

#include <cstdint>
#include <optional>
#include <string>

// What a file's header claims beside the audio that libsndfile reads from it. libsndfile reads
// what a file really holds and sets aside what its header claims beyond that.

// The frames that the header announces, where the format counts them: a WAV's data chunk, an
// RF64's ds64 chunk, an AIFF's COMM chunk (for samples of a fixed size), a FLAC's STREAMINFO,
// the last page of an Ogg stream.
std::optional<std::uint64_t> framesAnnounced (const SoundFile& file);

// Where the header contradicts itself about the samples, and libsndfile reads them one way all
// the same: an AIFF with more than one COMM chunk, an AIFF-C float encoding beside a sample size
// that is not the float's.
std::optional<std::string> headerContradiction (const SoundFile& file);

// Where the audio of a RIFF WAV file begins whose data chunk's size is 0, as a recorder leaves it
// until it finishes the file, when bytes follow that chunk's header.
std::optional<std::int64_t> unfinishedDataStart (const SoundFile& file);
