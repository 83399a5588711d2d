/*
 * Reads bytes with pread at an offset the reader keeps for itself, so the descriptor's own offset
 * is left alone; seek and length only change or compute that offset, and a failed read is kept for
 * failure() to report.
 */
#include "FileReader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

FileReader::FileReader (int descriptorToRead, std::int64_t startByte)
    : descriptor (descriptorToRead), start (startByte)
{
}

std::size_t FileReader::read (void* destination, std::size_t bytes)
{
    auto* bytesOut = static_cast<char*> (destination);
    std::size_t done = 0;
    while (done < bytes && error == 0)
    {
        // pread reads at start + position; an EINTR interruption leaves error at 0, so the loop
        // tries again.
        const auto count = pread (descriptor, bytesOut + done, bytes - done, start + position);
        if (count > 0)
        {
            done += static_cast<std::size_t> (count);
            position += count;
        }
        else if (count == 0)
        {
            break; // the end of the file
        }
        else if (errno != EINTR)
        {
            error = errno;
        }
    }
    return done;
}

std::int64_t FileReader::seek (std::int64_t offset, int whence)
{
    // Any whence other than SEEK_CUR and SEEK_END counts from 0; with a length of 100, seek (-10,
    // SEEK_END) gives 90.
    const auto base = whence == SEEK_CUR ? position : whence == SEEK_END ? length() : 0;
    if (base + offset < 0)
        return -1;

    position = base + offset;
    return position;
}

std::int64_t FileReader::length() const
{
    struct stat status {};
    // A failed fstat, or a file shorter than start, reads as empty, so atEnd is then true at every
    // position.
    if (fstat (descriptor, &status) != 0 || status.st_size < start)
        return 0;
    return status.st_size - start;
}

std::string FileReader::failure() const
{
    return error == 0 ? std::string() : std::string ("reading it failed: ") + std::strerror (error);
}
