/*
 * Answers the embedded web view's requests by path. The page is served for "/" or "/index.html",
 * JUCE's two scripts for their exact paths, and four woff2 fonts from a fixed table. Each hit
 * copies the embedded bytes into a new vector and pairs them with a MIME type. A miss is logged
 * and returns nullopt.
 */
#include "ResourceTable.h"

#include "BinaryData.h"

#include <array>

namespace
{
struct FontRow
{
    const char* path;
    const char* data;
    int size;
};

// The array's declared size must match the rows listed. The loop below checks every row in order,
// and the first exact path match wins.
const std::array<FontRow, 4> fontRows {{
    { "/fonts/barlow500.woff2", BinaryData::barlow500_woff2, BinaryData::barlow500_woff2Size },
    { "/fonts/barlow600.woff2", BinaryData::barlow600_woff2, BinaryData::barlow600_woff2Size },
    { "/fonts/barlow700.woff2", BinaryData::barlow700_woff2, BinaryData::barlow700_woff2Size },
    { "/fonts/inter.woff2", BinaryData::inter_woff2, BinaryData::inter_woff2Size },
}};

juce::WebBrowserComponent::Resource makeResource (const char* data, int size, const char* mimeType)
{
    return { toByteVector (data, size), juce::String (mimeType) };
}
} // namespace

// Copies size bytes starting at data into a new vector, so a resource never points into the
// embedded data.
std::vector<std::byte> toByteVector (const char* data, int size)
{
    const auto* first = reinterpret_cast<const std::byte*> (data);
    return { first, first + size };
}

std::optional<juce::WebBrowserComponent::Resource> getResource (const juce::String& path)
{
    if (path == "/" || path == "/index.html")
        return makeResource (BinaryData::index_html, BinaryData::index_htmlSize, "text/html");

    if (path == "/js/juce/index.js")
        return makeResource (BinaryData::index_js, BinaryData::index_jsSize, "text/javascript");

    if (path == "/js/juce/check_native_interop.js")
        return makeResource (BinaryData::check_native_interop_js,
                             BinaryData::check_native_interop_jsSize,
                             "text/javascript");

    for (const auto& row : fontRows)
        if (path == row.path)
            return makeResource (row.data, row.size, "font/woff2");

    // A miss is only logged; the empty optional is what tells the browser component there is
    // nothing to serve.
    juce::Logger::writeToLog ("Resource not found: " + path);
    return std::nullopt;
}
