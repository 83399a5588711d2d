/*
 * Drives a HostedPlugin with a generated 1 kHz stereo sine and optional clicks, from a
 * high-priority thread started in the constructor. run paces blocks against a steady clock, and
 * step does the same work on the caller's thread. Both go through processOneBlock, which holds the
 * mutex that setBlockSize and setClicks also take, so neither changes mid-block.
 */
#include "ToneFeed.h"

#include <chrono>
#include <cmath>

namespace tarnwell::host
{
ToneFeed::ToneFeed (HostedPlugin& pluginToFeed, double rate, int blockSize)
    : juce::Thread ("Tone feed"), plugin (pluginToFeed), sampleRate (rate), block (2, blockSize)
{
    startThread (juce::Thread::Priority::high);
}

ToneFeed::~ToneFeed()
{
    stopThread (5000);
}

void ToneFeed::setLevel (float peakDbfs)
{
    // For example, -6 dBFS gives 10^(-0.3) ≈ 0.501.
    amplitude = peakDbfs < -200.0f ? 0.0f : std::pow (10.0f, peakDbfs / 20.0f);
}

void ToneFeed::setBlockSize (int frames)
{
    const std::scoped_lock lock (processing);
    block.setSize (2, frames);
}

void ToneFeed::setClicks (int intervalFrames, int count)
{
    const std::scoped_lock lock (processing);
    clickInterval = intervalFrames;
    clicksLeft = count;
    // Because the counter is pre-incremented, with an interval of 100 the first click falls on the
    // 100th frame from now.
    framesSinceClick = 0;
}

void ToneFeed::pause()
{
    running = false;
}

void ToneFeed::resume()
{
    running = true;
    notify();
}

void ToneFeed::step (int blocks)
{
    for (int i = 0; i < blocks; ++i)
        processOneBlock();
}

void ToneFeed::run()
{
    using Clock = std::chrono::steady_clock;
    auto due = Clock::now();

    while (! threadShouldExit())
    {
        if (! running)
        {
            wait (50);
            // Restarting the schedule after a pause keeps the thread from rushing through the
            // blocks it missed.
            due = Clock::now();
            continue;
        }

        const auto frames = processOneBlock();
        // 512 frames at 48000 Hz move the deadline on by about 10.67 ms; if processing falls
        // behind, no wait happens until it catches up.
        due += std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (frames / sampleRate));
        const auto ahead = std::chrono::duration_cast<std::chrono::milliseconds> (due - Clock::now()).count();

        if (ahead > 0)
            wait ((int) ahead);
    }
}

int ToneFeed::processOneBlock()
{
    const std::scoped_lock lock (processing);
    const auto a = amplitude.load();
    const auto increment = 2.0 * juce::MathConstants<double>::pi * 1000.0 / sampleRate;

    for (int i = 0; i < block.getNumSamples(); ++i)
    {
        const auto click = clickInterval > 0 && clicksLeft > 0 && ++framesSinceClick >= clickInterval;
        if (click)
        {
            framesSinceClick = 0;
            --clicksLeft;
        }

        const auto value = click ? 1.0f : a * (float) std::sin (phase);
        block.setSample (0, i, value);
        block.setSample (1, i, value);
        // Wrapping the phase keeps it small, so sin stays precise over long runs.
        phase = std::fmod (phase + increment, 2.0 * juce::MathConstants<double>::pi);
    }

    plugin.process (block);
    return block.getNumSamples();
}
} // namespace tarnwell::host
