#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

using tarnwell::test::countRealtimeViolations;
using tarnwell::test::noRealtimeViolations;
using tarnwell::test::RealtimeViolations;

// The guard is only worth something if it sees what it is meant to catch. Each pointer
// escapes into a volatile so that the compiler cannot leave out the allocation.
TEST (RealtimeGuard, SeesAllocationsFreesAndLocks)
{
    std::mutex mutex;
    void* volatile kept = nullptr;

    const struct
    {
        const char* name;
        void (*action) (std::mutex&, void* volatile&);
        RealtimeViolations expected;
    } cases[] = {
        { "nothing", [] (std::mutex&, void* volatile&) {}, noRealtimeViolations },
        { "vector", [] (std::mutex&, void* volatile& k) { std::vector<int> v (16); k = v.data(); }, { 1, 1, 0 } },
        { "unique_ptr", [] (std::mutex&, void* volatile& k) { auto p = std::make_unique<double[]> (8); k = p.get(); }, { 1, 1, 0 } },
        { "malloc", [] (std::mutex&, void* volatile& k) { k = std::malloc (64); }, { 1, 0, 0 } },
        { "free", [] (std::mutex&, void* volatile& k) { std::free (k); }, { 0, 1, 0 } },
        { "lock", [] (std::mutex& m, void* volatile&) { const std::lock_guard lock (m); }, { 0, 0, 1 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto seen = countRealtimeViolations ([&] { c.action (mutex, kept); });
        EXPECT_EQ (seen.allocations, c.expected.allocations);
        EXPECT_EQ (seen.frees, c.expected.frees);
        EXPECT_EQ (seen.mutexLocks, c.expected.mutexLocks);
    }
}
