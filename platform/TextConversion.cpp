/*
 * Converts between UTF-8 and UTF-16 so that toUtf8 (toUtf16 (x)) gives x back for any bytes.
 * toUtf16 decodes each strictly valid sequence and escapes each other byte as a lone low
 * surrogate. toUtf8 joins surrogate pairs, turns those escapes back into their bytes and replaces
 * other lone surrogates. The round trip holds because valid UTF-8 can never encode a surrogate, so
 * an escape cannot be confused with decoded text.
 */
#include "platform/TextConversion.h"

#include <cstdint>

namespace platform
{
namespace
{
// Byte 0xFF becomes U+DCFF; bytes below 0x80 always decode, so only 0x80..0xFF are escaped.
constexpr char32_t escapeBase = 0xDC00;     // lone low surrogates U+DC80..U+DCFF carry raw bytes
constexpr char32_t replacement = 0xFFFD;

bool isContinuation (unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence at `text[index]` and its code point, or 0 when invalid.
std::size_t decodeSequence (std::string_view text, std::size_t index, char32_t& codePoint)
{
    // byteAt (i) is only called with i > 0 after the length check below has passed.
    const auto byteAt = [&] (std::size_t i) { return static_cast<unsigned char> (text[index + i]); };
    const auto lead = byteAt (0);
    const auto available = text.size() - index;

    std::size_t length = 0;
    unsigned char secondMin = 0x80, secondMax = 0xBF;

    // Leads 0xC0 and 0xC1 fall to the invalid branch, as they could only start overlong two-byte
    // forms; so do 0xF5 and above.
    if (lead < 0x80)             { codePoint = lead; return 1; }
    if (lead >= 0xC2 && lead <= 0xDF) { length = 2; codePoint = lead & 0x1Fu; }
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        length = 3;
        codePoint = lead & 0x0Fu;
        // E0 80 80 would spell U+0000 in three bytes, so after E0 the second byte must be at least
        // 0xA0.
        if (lead == 0xE0) secondMin = 0xA0;          // no overlong forms
        if (lead == 0xED) secondMax = 0x9F;          // no surrogates
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        length = 4;
        codePoint = lead & 0x07u;
        if (lead == 0xF0) secondMin = 0x90;
        // F4 90 would start U+110000, so after F4 the second byte must be at most 0x8F.
        if (lead == 0xF4) secondMax = 0x8F;          // nothing above U+10FFFF
    }
    else
        return 0;

    // available is tested first, so a sequence cut short by the end is rejected before byteAt
    // reads past it.
    if (available < length || byteAt (1) < secondMin || byteAt (1) > secondMax)
        return 0;

    for (std::size_t i = 1; i < length; ++i)
    {
        if (! isContinuation (byteAt (i)))
            return 0;

        // For E2 82 AC: 0x2, then 0x82, then 0x82 << 6 | 0x2C = 0x20AC.
        codePoint = (codePoint << 6) | (byteAt (i) & 0x3Fu);
    }

    return length;
}

void appendUtf16 (std::u16string& out, char32_t codePoint)
{
    if (codePoint < 0x10000)
    {
        out.push_back (static_cast<char16_t> (codePoint));
        return;
    }

    // U+1F600 less 0x10000 is 0xF600, giving 0xD800 + 0x3D = D83D and 0xDC00 + 0x200 = DE00.
    codePoint -= 0x10000;
    out.push_back (static_cast<char16_t> (0xD800 + (codePoint >> 10)));
    out.push_back (static_cast<char16_t> (0xDC00 + (codePoint & 0x3FF)));
}

void appendUtf8 (std::string& out, char32_t codePoint)
{
    const auto put = [&] (std::uint32_t byte) { out.push_back (static_cast<char> (byte)); };

    if (codePoint < 0x80)
        put (codePoint);
    else if (codePoint < 0x800)
    {
        put (0xC0 | (codePoint >> 6));
        put (0x80 | (codePoint & 0x3F));
    }
    else if (codePoint < 0x10000)
    {
        put (0xE0 | (codePoint >> 12));
        put (0x80 | ((codePoint >> 6) & 0x3F));
        put (0x80 | (codePoint & 0x3F));
    }
    else
    {
        put (0xF0 | (codePoint >> 18));
        put (0x80 | ((codePoint >> 12) & 0x3F));
        put (0x80 | ((codePoint >> 6) & 0x3F));
        put (0x80 | (codePoint & 0x3F));
    }
}

bool isHighSurrogate (char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate (char32_t unit)  { return unit >= 0xDC00 && unit <= 0xDFFF; }
} // namespace

std::u16string toUtf16 (std::string_view utf8)
{
    std::u16string out;
    // Each UTF-16 unit consumes at least one byte, so the output never outgrows the input's size.
    out.reserve (utf8.size());

    for (std::size_t index = 0; index < utf8.size();)
    {
        char32_t codePoint = 0;

        if (const auto length = decodeSequence (utf8, index, codePoint); length != 0)
        {
            appendUtf16 (out, codePoint);
            index += length;
        }
        else
        {
            // Only the one invalid byte is escaped; the next byte is tried as the start of a new
            // sequence.
            out.push_back (static_cast<char16_t> (escapeBase + static_cast<unsigned char> (utf8[index])));
            ++index;
        }
    }

    return out;
}

std::string toUtf8 (std::u16string_view utf16)
{
    std::string out;
    out.reserve (utf16.size());

    for (std::size_t index = 0; index < utf16.size(); ++index)
    {
        const char32_t unit = utf16[index];

        if (isHighSurrogate (unit) && index + 1 < utf16.size() && isLowSurrogate (utf16[index + 1]))
        {
            // D83D DE00 rebuilds 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
            appendUtf8 (out, 0x10000 + ((unit - 0xD800) << 10) + (utf16[index + 1] - 0xDC00u));
            ++index;
        }
        else if (unit >= escapeBase + 0x80 && unit <= escapeBase + 0xFF)
            out.push_back (static_cast<char> (unit - escapeBase));
        else if (isHighSurrogate (unit) || isLowSurrogate (unit))
            appendUtf8 (out, replacement);
        else
            appendUtf8 (out, unit);
    }

    return out;
}
} // namespace platform
