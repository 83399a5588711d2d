#pragma once

#include <juce_events/juce_events.h>

#include <chrono>

// The framework's message pump without its modal-loop switch, which the plug-in's code is built without.
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

// Runs the message thread's queue for a while, as a host's event loop would.
inline void pumpMessages (std::chrono::milliseconds span)
{
    const auto end = std::chrono::steady_clock::now() + span;

    while (std::chrono::steady_clock::now() < end)
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}
