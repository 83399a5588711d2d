#pragma once

// The four-phase interpolation filter of ITU-R BS.1770-4 Annex 2: row p is phase p,
// entry k multiplies the sample k steps back (entry 0 the current sample).
extern const float truePeakCoefficients[4][12];

// Highest absolute value of a block, counting the samples and the values that
// four-times oversampling reconstructs between them. history holds the channel's
// last 12 samples, newest first, and is updated in place.
float measureTruePeak (const float* samples, int numSamples, float* history) noexcept;
