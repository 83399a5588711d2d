#pragma once

#include <string>
#include <string_view>

namespace platform
{
// UTF-8 to UTF-16 without loss: each byte that is not part of valid UTF-8 becomes the lone
// surrogate U+DC80 + byte, so bytes from the system survive a round trip unchanged.
std::u16string toUtf16 (std::string_view utf8);

// UTF-16 to UTF-8; a lone surrogate U+DC80..U+DCFF becomes its original byte again, any
// other lone surrogate becomes U+FFFD.
std::string toUtf8 (std::u16string_view utf16);
} // namespace platform
