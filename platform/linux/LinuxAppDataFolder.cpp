/*
 * Finds the XDG configuration folder as UTF-16: XDG_CONFIG_HOME when it is absolute, otherwise the
 * home folder with .config added. The home folder comes from HOME or else from the password entry
 * of the real user.
 */
#include "platform/AppDataFolder.h"
#include "platform/TextConversion.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace platform
{
namespace
{
// Only absolute paths count: the XDG rules ignore relative ones.
std::optional<std::string> absolutePathFromVariable (const char* name)
{
    const char* value = std::getenv (name);

    if (value == nullptr || value[0] != '/')
        return std::nullopt;

    return std::string (value);
}

std::optional<std::string> homeFolder()
{
    if (auto home = absolutePathFromVariable ("HOME"))
        return home;

    std::vector<char> buffer (16384);
    passwd entry {};
    passwd* found = nullptr;

    // If 16384 bytes cannot hold the entry, getpwuid_r fails and no folder is found.
    if (getpwuid_r (getuid(), &entry, buffer.data(), buffer.size(), &found) != 0
        || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/')
        return std::nullopt;

    return std::string (found->pw_dir);
}
} // namespace

std::optional<std::u16string> roamingAppDataFolder()
{
    if (auto configHome = absolutePathFromVariable ("XDG_CONFIG_HOME"))
        return toUtf16 (*configHome);

    if (auto home = homeFolder())
        return toUtf16 (*home + (home->back() == '/' ? "" : "/") + ".config");

    return std::nullopt;
}
} // namespace platform
