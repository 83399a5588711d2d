#pragma once

#include "AudioStream.h"

// The stream of each kind of file that openAudioStream chooses from. Without a stream, problem
// says why.
std::unique_ptr<AudioStream> openFlacStream (SoundFile file, std::string& problem);
std::unique_ptr<AudioStream> openVorbisStream (SoundFile file, std::string& problem);
std::unique_ptr<AudioStream> openOpusStream (SoundFile file, std::string& problem);
std::unique_ptr<AudioStream> openSndfileStream (SoundFile file);
