#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Reads a file through a descriptor that it does not own, at a position of its own, so that
// several decoders can read one descriptor. A read that fails is not taken for the end of the
// file: the reader keeps its error and reads nothing more.
class FileReader
{
public:
    // The file as seen from byte `start` on, which is position 0.
    explicit FileReader (int descriptor, std::int64_t start = 0);

    // Up to `bytes` bytes: fewer at the end of the file, none once a read has failed.
    std::size_t read (void* destination, std::size_t bytes);

    // As lseek: the new position, or -1 for one before the start.
    std::int64_t seek (std::int64_t offset, int whence);

    std::int64_t tell() const noexcept { return position; }
    std::int64_t length() const;
    bool atEnd() const { return position >= length(); }

    bool failed() const noexcept { return error != 0; }

    // Empty, or what went wrong when the file was read, for a refusal.
    std::string failure() const;

private:
    int descriptor;
    std::int64_t start;
    std::int64_t position = 0;
    int error = 0;
};
