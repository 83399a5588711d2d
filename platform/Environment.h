#pragma once

#include <cstddef>

namespace platform
{
// The process environment, answering as the Windows calls do. Names and values are
// UTF-16 text ending in a zero unit.
class Environment
{
public:
    virtual ~Environment() = default;

    // A missing variable answers 0. When `capacity` units cannot hold the value and its
    // terminating zero (capacity 0 asks for the size), the answer is the units needed
    // including that zero. Otherwise the value and its zero are copied into `buffer` and
    // the answer is the value's length without the zero.
    virtual std::size_t getVariable (const char16_t* name, char16_t* buffer, std::size_t capacity) = 0;

    // Both answer false when the system refuses.
    virtual bool setVariable (const char16_t* name, const char16_t* value) = 0;
    virtual bool removeVariable (const char16_t* name) = 0;
};

// The environment of this process.
Environment& processEnvironment();
} // namespace platform
