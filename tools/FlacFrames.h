#pragma once

#include <sndfile.h>

// The frames that libFLAC decodes from the FLAC file behind an open descriptor, however many
// its STREAMINFO announces: libsndfile stops reading at that count.
sf_count_t decodableFlacFrames (int descriptor);
