/*
 * Replaces malloc, calloc, realloc, free, operator new and delete, and pthread_mutex_lock and
 * trylock with versions that bump a thread-local tally and then pass the call on. Memory calls go
 * straight to the C library's __libc_ entry points. The mutex calls go to the next definition
 * found by dlsym. RealtimeGuard copies the tally when it is built, and violations() subtracts that
 * copy from the current tally. So only the building thread's calls made between the two are
 * counted.
 */
#include "RealtimeGuard.h"

#include <atomic>
#include <cstddef>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

// The glibc internal entry points are called directly, because calling malloc or free from inside
// the replacements would call the replacements again.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);
}

namespace
{
// Constant-initialised, so reaching it never runs code that could allocate or lock.
thread_local tarnwell::test::RealtimeViolations counts {};

// The count comes before the call, so a failed allocation is still counted.
void* allocate (std::size_t size)
{
    ++counts.allocations;
    return __libc_malloc (size);
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    ++counts.allocations;
    return __libc_memalign (static_cast<std::size_t> (alignment), size);
}

// A null free is passed on but not counted, so free(nullptr) reads as no violation.
void release (void* pointer)
{
    if (pointer != nullptr)
        ++counts.frees;

    __libc_free (pointer);
}

// A zero-size request becomes 1 byte so that operator new gets a non-null pointer; only a null
// result throws.
void* allocateOrThrow (std::size_t size)
{
    if (void* pointer = allocate (size == 0 ? 1 : size))
        return pointer;

    throw std::bad_alloc();
}

void* allocateAlignedOrThrow (std::size_t size, std::align_val_t alignment)
{
    if (void* pointer = allocateAligned (size == 0 ? 1 : size, alignment))
        return pointer;

    throw std::bad_alloc();
}

using MutexFunction = int (*) (pthread_mutex_t*);

// Resolved on first use without a guard variable: a guarded static would lock.
MutexFunction nextMutexFunction (std::atomic<MutexFunction>& slot, const char* name)
{
    // Two threads may both find the slot empty on first use; each resolves the same address and
    // stores it, so either store is fine.
    auto function = slot.load (std::memory_order_acquire);

    if (function == nullptr)
    {
        // RTLD_NEXT skips this definition and finds the library's, so the wrapper never calls
        // itself.
        function = reinterpret_cast<MutexFunction> (dlsym (RTLD_NEXT, name));
        slot.store (function, std::memory_order_release);
    }

    return function;
}

std::atomic<MutexFunction> nextLock { nullptr };
std::atomic<MutexFunction> nextTryLock { nullptr };
} // namespace

extern "C"
{
    void* malloc (std::size_t size) { return allocate (size); }
    void free (void* pointer) { release (pointer); }

    void* calloc (std::size_t count, std::size_t size)
    {
        ++counts.allocations;
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, std::size_t size)
    {
        // Every realloc counts as one allocation, even when it shrinks or frees the block.
        ++counts.allocations;
        return __libc_realloc (pointer, size);
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        // The lock is counted before it is taken, whether or not it then succeeds.
        ++counts.mutexLocks;
        return nextMutexFunction (nextLock, "pthread_mutex_lock") (mutex);
    }

    int pthread_mutex_trylock (pthread_mutex_t* mutex)
    {
        // A trylock counts the same as a lock.
        ++counts.mutexLocks;
        return nextMutexFunction (nextTryLock, "pthread_mutex_trylock") (mutex);
    }
}

// Each form of new counts one allocation; for example, make_unique<double[]> (8) counts 1.
void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size == 0 ? 1 : size); }
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAlignedOrThrow (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAlignedOrThrow (size, alignment); }

// The sized and aligned forms below ignore size and alignment, since __libc_free releases memalign
// blocks as well.
void operator delete (void* pointer) noexcept { release (pointer); }
void operator delete[] (void* pointer) noexcept { release (pointer); }
void operator delete (void* pointer, std::size_t) noexcept { release (pointer); }
void operator delete[] (void* pointer, std::size_t) noexcept { release (pointer); }
void operator delete (void* pointer, std::align_val_t) noexcept { release (pointer); }
void operator delete[] (void* pointer, std::align_val_t) noexcept { release (pointer); }
void operator delete (void* pointer, std::size_t, std::align_val_t) noexcept { release (pointer); }
void operator delete[] (void* pointer, std::size_t, std::align_val_t) noexcept { release (pointer); }

namespace tarnwell::test
{
// Because counts is thread_local, the copy taken here only means something when violations() is
// read on the same thread.
RealtimeGuard::RealtimeGuard() noexcept : start (counts) {}

RealtimeViolations RealtimeGuard::violations() const noexcept
{
    // For example, 10 allocations at construction and 13 now gives 3.
    return { counts.allocations - start.allocations, counts.frees - start.frees, counts.mutexLocks - start.mutexLocks };
}
} // namespace tarnwell::test
