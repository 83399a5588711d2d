#pragma once

#include "HostedPlugin.h"

#include <atomic>
#include <mutex>

namespace tarnwell::host
{
// Stands in for a host's audio device: a stereo sine through the plug-in block by block, paced
// to real time while it runs, or a given number of blocks at once while it is paused.
class ToneFeed final : private juce::Thread
{
public:
    ToneFeed (HostedPlugin& pluginToFeed, double sampleRate, int blockSize);
    ~ToneFeed() override;

    // A 1 kHz sine with the given peak level; below -200 dBFS it is silence.
    void setLevel (float peakDbfs);

    void pause();
    void resume();

    // Only while paused: processes the blocks on the calling thread before it returns.
    void step (int blocks);

private:
    void run() override;
    void processOneBlock();

    HostedPlugin& plugin;
    std::mutex processing;
    std::atomic<float> amplitude { 0.0f };
    std::atomic<bool> running { true };
    const double sampleRate;
    juce::AudioBuffer<float> block;
    double phase = 0.0;
};
} // namespace tarnwell::host
