#pragma once

#include <cstdint>
#include <functional>
#include <string>

// What libFLAC found in a FLAC file.
struct FlacDecoding
{
    bool opened = false;
    std::uint64_t frames = 0;  // handed on
    int damagedFrames = 0;     // left out, or silenced where their checksum failed
};

// Decodes the FLAC file behind an open descriptor with libFLAC: every frame it can find, past a
// STREAMINFO that announces fewer and past damaged frames, as other decoders do. Hands on the
// first `channels` of the file's `fileChannels` as full-scale floats, a FLAC block at a time; a
// frame with another number of channels counts as damaged.
FlacDecoding decodeFlac (int descriptor, int fileChannels, int channels,
                         const std::function<void (const float* const* samples, int frames)>& consume);
