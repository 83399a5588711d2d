/*
 * Gives the process one shared Environment whose calls pass UTF-16 names and values straight to
 * the Windows environment-variable functions, reading char16_t text as wchar_t, which the static
 * assertion allows.
 */
#include "platform/Environment.h"

#include <windows.h>

#include <algorithm>
#include <limits>

namespace platform
{
namespace
{
static_assert (sizeof (wchar_t) == sizeof (char16_t), "Windows wide text is UTF-16");

const wchar_t* wide (const char16_t* text) { return reinterpret_cast<const wchar_t*> (text); }

// The Windows calls answer exactly as the interface promises.
class WindowsEnvironment final : public Environment
{
public:
    std::size_t getVariable (const char16_t* name, char16_t* buffer, std::size_t capacity) override
    {
        // A capacity beyond DWORD's range is clamped so the cast cannot wrap to a smaller size;
        // the result is GetEnvironmentVariableW's own count, or zero.
        const auto size = static_cast<DWORD> (std::min<std::size_t> (capacity, std::numeric_limits<DWORD>::max()));
        return GetEnvironmentVariableW (wide (name), reinterpret_cast<wchar_t*> (buffer), size);
    }

    bool setVariable (const char16_t* name, const char16_t* value) override
    {
        return SetEnvironmentVariableW (wide (name), wide (value)) != FALSE;
    }

    bool removeVariable (const char16_t* name) override
    {
        // A null value deletes the variable.
        return SetEnvironmentVariableW (wide (name), nullptr) != FALSE;
    }
};
} // namespace

Environment& processEnvironment()
{
    // Built once, on the first call, and the same object is returned to every caller.
    static WindowsEnvironment environment;
    return environment;
}
} // namespace platform
