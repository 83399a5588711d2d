#include "TruePeak.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

const float truePeakCoefficients[4][12] = {
    { 0.0017089843750f, 0.0109863281250f, -0.0196533203125f, 0.0332031250000f, -0.0594482421875f, 0.1373291015625f,
      0.9721679687500f, -0.1022949218750f, 0.0476074218750f, -0.0266113281250f, 0.0148925781250f, -0.0083007812500f },
    { -0.0291748046875f, 0.0292968750000f, -0.0517578125000f, 0.0891113281250f, -0.1665039062500f, 0.4650878906250f,
      0.7797851562500f, -0.2003173828125f, 0.1015625000000f, -0.0582275390625f, 0.0330810546875f, -0.0189208984375f },
    { -0.0189208984375f, 0.0330810546875f, -0.0582275390625f, 0.1015625000000f, -0.2003173828125f, 0.7797851562500f,
      0.4650878906250f, -0.1665039062500f, 0.0891113281250f, -0.0517578125000f, 0.0292968750000f, -0.0291748046875f },
    { -0.0083007812500f, 0.0148925781250f, -0.0266113281250f, 0.0476074218750f, -0.1022949218750f, 0.9721679687500f,
      0.1373291015625f, -0.0594482421875f, 0.0332031250000f, -0.0196533203125f, 0.0109863281250f, 0.0017089843750f },
};

namespace
{
constexpr int numPhases = 4;
constexpr int numTaps = 12;
constexpr int lead = numTaps - 1;  // earlier samples that the filter reaches back to
constexpr int chunkLength = 256;

struct Taps
{
    __m128 c[numPhases][numTaps];
};

// Four consecutive output positions at a time, one phase after another; each output
// still sums its twelve products in tap order, so it equals the one-sample-at-a-time sum.
// The sum starts with the first product rather than with 0 + it: the two differ at most
// in the sign of a zero, which the magnitude drops.
inline __m128 peakOfGroup (const Taps& taps, const float* current, __m128 laneMask) noexcept
{
    const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));

    __m128 x[numTaps];
    for (int k = 0; k < numTaps; ++k)
        x[k] = _mm_loadu_ps (current - k);

    __m128 peak = _mm_and_ps (_mm_and_ps (x[0], absMask), laneMask);

    for (int p = 0; p < numPhases; ++p)
    {
        __m128 y = _mm_mul_ps (taps.c[p][0], x[0]);

        for (int k = 1; k < numTaps; ++k)
            y = _mm_add_ps (y, _mm_mul_ps (taps.c[p][k], x[k]));

        // max keeps its second operand when the first is not a number, as "greater than" would.
        peak = _mm_max_ps (_mm_and_ps (_mm_and_ps (y, absMask), laneMask), peak);
    }

    return peak;
}

float largestLane (__m128 v) noexcept
{
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, v);
    return std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
}
} // namespace

float measureTruePeak (const float* samples, int numSamples, float* history) noexcept
{
    if (numSamples <= 0)
        return 0.0f;

    Taps taps;
    for (int p = 0; p < numPhases; ++p)
        for (int k = 0; k < numTaps; ++k)
            taps.c[p][k] = _mm_set1_ps (truePeakCoefficients[p][k]);

    // The block in time order behind the eleven samples before it; the history is newest first.
    alignas (16) float line[lead + chunkLength + 3];
    for (int k = 0; k < lead; ++k)
        line[lead - 1 - k] = history[k];

    const __m128 allLanes = _mm_castsi128_ps (_mm_set1_epi32 (-1));
    __m128 peak = _mm_setzero_ps();
    int length = 0;

    for (int start = 0; start < numSamples; start += length)
    {
        if (start > 0)
            std::memmove (line, line + length, lead * sizeof (float));

        length = std::min (chunkLength, numSamples - start);

        for (int i = 0; i < length; ++i)
        {
            const float x = samples[start + i];
            line[lead + i] = std::isfinite (x) ? x : 0.0f;
        }

        const int whole = length & ~3;

        for (int i = 0; i < whole; i += 4)
            peak = _mm_max_ps (peakOfGroup (taps, line + lead + i, allLanes), peak);

        if (whole < length)
        {
            std::fill (line + lead + length, line + lead + whole + 4, 0.0f);
            const __m128 lanesInBlock = _mm_castsi128_ps (
                _mm_cmplt_epi32 (_mm_setr_epi32 (whole, whole + 1, whole + 2, whole + 3), _mm_set1_epi32 (length)));
            peak = _mm_max_ps (peakOfGroup (taps, line + lead + whole, lanesInBlock), peak);
        }
    }

    for (int k = 0; k < numTaps; ++k)
        history[k] = line[lead + length - 1 - k];

    const float result = largestLane (peak);
    return std::isfinite (result) ? result : 0.0f;
}
