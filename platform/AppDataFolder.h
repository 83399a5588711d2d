#pragma once

#include <optional>
#include <string>

namespace platform
{
// The user's roaming application-data folder (on Linux the XDG configuration folder),
// or nothing when the lookup fails.
std::optional<std::u16string> roamingAppDataFolder();
} // namespace platform
