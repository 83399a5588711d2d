/*
 * Implements Environment over getenv, setenv and unsetenv, converting names and values through
 * TextConversion so that bytes that are not valid UTF-8 survive the trip.
 */
#include "platform/Environment.h"
#include "platform/TextConversion.h"

#include <algorithm>
#include <cstdlib>

namespace platform
{
namespace
{
// The C library's environment, with names and values converted from and to UTF-16.
class LinuxEnvironment final : public Environment
{
public:
    std::size_t getVariable (const char16_t* name, char16_t* buffer, std::size_t capacity) override
    {
        const char* raw = std::getenv (toUtf8 (name).c_str());

        if (raw == nullptr)
            return 0;

        const auto value = toUtf16 (raw);

        // For the value "abc", capacity 3 answers 4 and copies nothing; capacity 4 copies it with
        // its zero and answers 3. A null buffer always asks for the size.
        if (buffer == nullptr || capacity < value.size() + 1)
            return value.size() + 1;

        std::copy (value.begin(), value.end(), buffer);
        buffer[value.size()] = u'\0';
        return value.size();
    }

    bool setVariable (const char16_t* name, const char16_t* value) override
    {
        return setenv (toUtf8 (name).c_str(), toUtf8 (value).c_str(), 1) == 0;
    }

    bool removeVariable (const char16_t* name) override
    {
        return unsetenv (toUtf8 (name).c_str()) == 0;
    }
};
} // namespace

Environment& processEnvironment()
{
    static LinuxEnvironment environment;
    return environment;
}
} // namespace platform
