#pragma once

#include <cstdint>

// Counts what real-time code must never do on its thread: heap allocations and frees
// (operator new/delete, malloc, calloc, realloc, free) and mutex locks (pthread_mutex_lock
// and trylock, which std::mutex and juce::CriticalSection use). Linking this library into
// a test executable replaces those functions there; each thread counts only its own calls.
namespace tarnwell::test
{
struct RealtimeViolations
{
    std::int64_t allocations;
    std::int64_t frees;
    std::int64_t mutexLocks;

    bool operator== (const RealtimeViolations&) const = default;
};

// What the calling thread did between construction and violations().
class RealtimeGuard
{
public:
    RealtimeGuard() noexcept;
    RealtimeViolations violations() const noexcept;

private:
    RealtimeViolations start;
};

template <typename Function>
RealtimeViolations countRealtimeViolations (Function&& function)
{
    const RealtimeGuard guard;
    function();
    return guard.violations();
}

constexpr RealtimeViolations noRealtimeViolations { 0, 0, 0 };
} // namespace tarnwell::test
