/*
 * Tests that toUtf16 and toUtf8 invert each other on every table row, including malformed UTF-8,
 * and that UTF-16 surrogates which cannot be escaped bytes come out as U+FFFD.
 */
#include "platform/TextConversion.h"

#include <gtest/gtest.h>

namespace
{
struct Utf8Case
{
    const char* name;
    std::string utf8;
    std::u16string utf16;
};

// Valid UTF-8 maps to its code points; every other byte becomes U+DC80 + byte.
const Utf8Case utf8Cases[] = {
    { "ascii", "juce.backend 127.0.0.1", u"juce.backend 127.0.0.1" },
    { "two bytes", "caf\xc3\xa9", u"caf\u00e9" },
    { "three bytes", "\xe2\x82\xac", u"\u20ac" },
    { "four bytes", "\xf0\x9f\x8e\xb5", u"\U0001F3B5" },
    { "lone byte", "a\xff" "b", u"a\xdcff" u"b" },
    { "overlong", "\xc0\xaf", u"\xdcc0\xdcaf" },
    { "encoded surrogate", "\xed\xa0\x80", u"\xdced\xdca0\xdc80" },
    { "cut short", "\xe2\x82", u"\xdce2\xdc82" },
    { "above U+10FFFF", "\xf4\x90\x80\x80", u"\xdcf4\xdc90\xdc80\xdc80" },
};

TEST (TextConversion, DecodesUtf8AndEscapesEveryOtherByteLosslessly)
{
    // Each row is checked in both directions, so escaping must lose nothing: "\xc0\xaf" becomes
    // U+DCC0 U+DCAF and turns back into the bytes C0 AF.
    for (const auto& c : utf8Cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (platform::toUtf16 (c.utf8), c.utf16);
        EXPECT_EQ (platform::toUtf8 (c.utf16), c.utf8);
    }
}

TEST (TextConversion, LoneSurrogatesThatCarryNoByteBecomeReplacementCharacters)
{
    // An unpaired high surrogate, U+DC10 (below U+DC80, so it cannot be an escaped byte) and a
    // trailing U+DBFF each become the three bytes EF BF BD.
    EXPECT_EQ (platform::toUtf8 (u"a\xd800" u"b"), "a\xef\xbf\xbd" "b");
    EXPECT_EQ (platform::toUtf8 (u"\xdc10"), "\xef\xbf\xbd");
    EXPECT_EQ (platform::toUtf8 (std::u16string (1, u'\xdbff')), "\xef\xbf\xbd");
}
} // namespace
