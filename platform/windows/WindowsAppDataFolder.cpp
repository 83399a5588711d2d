/*
 * Asks the shell for the user's roaming application-data folder as UTF-16 text, or returns nothing
 * when the call fails.
 */
#include "platform/AppDataFolder.h"

#include <windows.h>
#include <shlobj.h>

namespace platform
{
std::optional<std::u16string> roamingAppDataFolder()
{
    static_assert (sizeof (wchar_t) == sizeof (char16_t), "Windows wide text is UTF-16");

    wchar_t folder[MAX_PATH] {};

    // The final FALSE leaves a missing folder uncreated.
    if (SHGetSpecialFolderPathW (nullptr, folder, CSIDL_APPDATA, FALSE) == FALSE)
        return std::nullopt;

    return std::u16string (reinterpret_cast<const char16_t*> (folder));
}
} // namespace platform
