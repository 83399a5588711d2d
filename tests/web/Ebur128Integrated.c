/* Integrated loudness of raw interleaved 32-bit float samples on stdin, by libebur128.
   usage: ebur128_integrated <channels> <sample rate> */
#include <ebur128.h>
#include <stdio.h>
#include <stdlib.h>

int main (int argc, char** argv)
{
    if (argc != 3)
        return 2;

    const unsigned channels = (unsigned) atoi (argv[1]);
    const unsigned long rate = strtoul (argv[2], NULL, 10);
    ebur128_state* state = ebur128_init (channels, rate, EBUR128_MODE_I);
    if (state == NULL)
        return 1;

    float buffer[4096];
    const size_t frameCount = sizeof buffer / sizeof buffer[0] / channels;
    size_t frames;
    while ((frames = fread (buffer, sizeof (float) * channels, frameCount, stdin)) > 0)
        ebur128_add_frames_float (state, buffer, frames);

    double loudness;
    if (ebur128_loudness_global (state, &loudness) != EBUR128_SUCCESS)
        return 1;
    printf ("%.4f\n", loudness);
    ebur128_destroy (&state);
    return 0;
}
