/*
 * Checks getResource and toByteVector against the files the build embeds. Every table path must
 * give its file's exact bytes and MIME type without logging, and repeated calls must give separate
 * copies. Any other path must give nothing and log exactly one line. The fixture installs a
 * capturing logger for each test, so the tests can check what was logged.
 */
#include "ResourceTable.h"

#include "BinaryData.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
struct CapturingLogger final : juce::Logger
{
    void logMessage (const juce::String& message) override { lines.add (message); }
    juce::StringArray lines;
};

class ResourceTableTest : public ::testing::Test
{
protected:
    void SetUp() override { juce::Logger::setCurrentLogger (&logger); }
    // Reset before the logger member is destroyed, so the global logger never points at a dead
    // object.
    void TearDown() override { juce::Logger::setCurrentLogger (nullptr); }

    CapturingLogger logger;
};

struct Row
{
    const char* path;
    const char* data;
    int size;
    const char* mimeType;
};

// "/" and "/index.html" serve the same bytes.
const Row rows[] = {
    { "/", BinaryData::index_html, BinaryData::index_htmlSize, "text/html" },
    { "/index.html", BinaryData::index_html, BinaryData::index_htmlSize, "text/html" },
    { "/js/juce/index.js", BinaryData::index_js, BinaryData::index_jsSize, "text/javascript" },
    { "/js/juce/check_native_interop.js", BinaryData::check_native_interop_js, BinaryData::check_native_interop_jsSize, "text/javascript" },
    { "/fonts/barlow500.woff2", BinaryData::barlow500_woff2, BinaryData::barlow500_woff2Size, "font/woff2" },
    { "/fonts/barlow600.woff2", BinaryData::barlow600_woff2, BinaryData::barlow600_woff2Size, "font/woff2" },
    { "/fonts/barlow700.woff2", BinaryData::barlow700_woff2, BinaryData::barlow700_woff2Size, "font/woff2" },
    { "/fonts/inter.woff2", BinaryData::inter_woff2, BinaryData::inter_woff2Size, "font/woff2" },
};

// The sizes are compared first, so memcmp never reads past either buffer.
bool sameBytes (const std::vector<std::byte>& got, const char* data, int size)
{
    return got.size() == static_cast<size_t> (size) && std::memcmp (got.data(), data, got.size()) == 0;
}
} // namespace

TEST_F (ResourceTableTest, EveryRowServesItsFileExactlyWithItsBareMimeType)
{
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.path);
        const auto resource = getResource (row.path);
        ASSERT_TRUE (resource.has_value());
        EXPECT_TRUE (sameBytes (resource->data, row.data, row.size));
        EXPECT_EQ (resource->mimeType, row.mimeType);
    }
    // A hit must log nothing.
    EXPECT_TRUE (logger.lines.isEmpty());
}

// A page ending in CR LF with no byte-order mark, and fonts starting with the WOFF2 signature,
// show the bytes are served unconverted.
TEST_F (ResourceTableTest, ServedFilesAreTheFilesThemselves)
{
    const auto page = getResource ("/")->data;
    ASSERT_GE (page.size(), 2u);
    EXPECT_EQ (page.back(), std::byte { '\n' });
    EXPECT_EQ (page[page.size() - 2], std::byte { '\r' });
    EXPECT_NE (page.front(), std::byte { 0xEF }) << "no byte-order mark";

    for (const auto* path : { "/fonts/barlow500.woff2", "/fonts/inter.woff2" })
    {
        const auto font = getResource (path)->data;
        ASSERT_GE (font.size(), 12u);
        EXPECT_EQ (std::memcmp (font.data(), "wOF2", 4), 0) << path;
    }
}

// Separate buffers, and a write to one that leaves the other and a later request unchanged, show
// that no call shares storage.
TEST_F (ResourceTableTest, RepeatedRequestsGiveIndependentCopies)
{
    auto first = getResource ("/fonts/inter.woff2");
    const auto second = getResource ("/fonts/inter.woff2");
    ASSERT_TRUE (first && second);
    EXPECT_NE (first->data.data(), second->data.data());
    first->data[0] = std::byte { 0 };
    EXPECT_TRUE (sameBytes (second->data, BinaryData::inter_woff2, BinaryData::inter_woff2Size));
    EXPECT_TRUE (sameBytes (getResource ("/fonts/inter.woff2")->data, BinaryData::inter_woff2, BinaryData::inter_woff2Size));
}

TEST_F (ResourceTableTest, PathsOutsideTheTableLogTheirOwnLineAndGiveNothing)
{
    // Covers case, relative paths, trailing slashes, directories, queries, dot segments,
    // percent-encoding, a doubled slash, a near-miss extension and the empty path. Each must miss,
    // so lookup is by exact string with no normalising or decoding.
    const char* misses[] = {
        "/Index.html",
        "/FONTS/inter.woff2",
        "index.html",
        "fonts/inter.woff2",
        "/index.html/",
        "/fonts/",
        "/js/juce/",
        "/index.html?x=1",
        "/?",
        "/fonts/../index.html",
        "/js/juce/../../index.html",
        "/%69ndex.html",
        "/fonts/inter%2Ewoff2",
        "//",
        "/fonts/inter.woff",
        "/favicon.ico",
        "",
    };
    for (const auto* path : misses)
    {
        SCOPED_TRACE (path);
        logger.lines.clear();
        EXPECT_FALSE (getResource (path).has_value());
        ASSERT_EQ (logger.lines.size(), 1);
        // The line is the prefix followed by the path as given, for example "Resource not found:
        // /favicon.ico".
        EXPECT_EQ (logger.lines[0], juce::String ("Resource not found: ") + path);
    }
}

// Misses are not de-duplicated; each call logs its own line.
TEST_F (ResourceTableTest, EveryMissIsLoggedAgain)
{
    getResource ("/nope");
    getResource ("/nope");
    EXPECT_EQ (logger.lines, juce::StringArray ({ "Resource not found: /nope", "Resource not found: /nope" }));
}

TEST (ToByteVector, CopiesExactlyTheGivenBytes)
{
    const char bytes[] = { 'a', '\0', 'b' };
    // The zero byte in the middle is kept, so the length comes from the argument and not from a
    // terminator.
    EXPECT_EQ (toByteVector (bytes, 3), (std::vector<std::byte> { std::byte { 'a' }, std::byte { 0 }, std::byte { 'b' } }));
    EXPECT_TRUE (toByteVector (bytes, 0).empty());
}
