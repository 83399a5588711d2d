#pragma once

#include "HostedPlugin.h"

#include <atomic>
#include <mutex>

namespace tarnwell::host
{
// Stands in for a host's audio device: a stereo sine through the plug-in block by block, paced
// to real time while it runs, or a given number of blocks at once while it is paused. Clicks,
// where asked for, are single full-scale samples on both channels in place of the sine's.
class ToneFeed final : private juce::Thread
{
public:
    ToneFeed (HostedPlugin& pluginToFeed, double sampleRate, int blockSize);
    ~ToneFeed() override;

    // A 1 kHz sine with the given peak level; below -200 dBFS it is silence.
    void setLevel (float peakDbfs);

    // Frames per block, as a host's buffer size; at most the size the plug-in was prepared for.
    void setBlockSize (int frames);

    // Clicks, one every so many frames (0 for none), the first that many frames from now, and
    // only so many of them.
    void setClicks (int intervalFrames, int count);

    void pause();
    void resume();

    // Only while paused: processes the blocks on the calling thread before it returns.
    void step (int blocks);

private:
    void run() override;
    int processOneBlock(); // the frames it processed

    HostedPlugin& plugin;
    std::mutex processing;
    std::atomic<float> amplitude { 0.0f };
    std::atomic<bool> running { true };
    const double sampleRate;
    juce::AudioBuffer<float> block;
    double phase = 0.0;
    int clickInterval = 0;
    int clicksLeft = 0;
    int framesSinceClick = 0;
};
} // namespace tarnwell::host
