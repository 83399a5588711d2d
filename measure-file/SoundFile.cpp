/*
 * Opens a path as an audio file for libsndfile, which reads through a FileReader by virtual I/O
 * callbacks. openSoundFile opens the descriptor without blocking, requires a regular file, opens
 * libsndfile on it, and drops the handle again for containers outside the measured set.
 * reopenAsRaw reads the same descriptor from a byte offset as headerless samples. It swaps in the
 * new handle and reader only when libsndfile accepts them, so a failure leaves the file unchanged.
 */
#include "SoundFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

OwnedDescriptor::~OwnedDescriptor()
{
    // Default-built and moved-from owners hold -1 and close nothing.
    if (value >= 0)
        close (value);
}

namespace
{
// libsndfile reads many rarer containers too; measure-file keeps to these, whose damaged forms
// it has been tried against.
bool isMeasuredContainer (int format)
{
    // Only the container bits count; the encoding subtype is masked off.
    switch (format & SF_FORMAT_TYPEMASK)
    {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_RF64:
        case SF_FORMAT_AIFF:
        case SF_FORMAT_FLAC:
        case SF_FORMAT_OGG:
            return true;
        default:
            return false;
    }
}

// Recovers the FileReader passed as user data to sf_open_virtual.
FileReader& readerOf (void* reader) { return *static_cast<FileReader*> (reader); }

SF_VIRTUAL_IO readerCallbacks()
{
    SF_VIRTUAL_IO io {};
    io.get_filelen = [] (void* reader) -> sf_count_t { return readerOf (reader).length(); };
    io.seek = [] (sf_count_t offset, int whence, void* reader) -> sf_count_t
    { return readerOf (reader).seek (offset, whence); };
    io.read = [] (void* destination, sf_count_t bytes, void* reader) -> sf_count_t
    {
        // A request of zero or fewer bytes answers 0 without touching the reader.
        return bytes > 0 ? static_cast<sf_count_t> (readerOf (reader).read (destination, static_cast<size_t> (bytes)))
                         : 0;
    };
    // Writes are refused; the file is only ever opened with SFM_READ.
    io.write = [] (const void*, sf_count_t, void*) -> sf_count_t { return 0; };
    io.tell = [] (void* reader) -> sf_count_t { return readerOf (reader).tell(); };
    return io;
}

std::unique_ptr<SNDFILE, int (*) (SNDFILE*)> openThrough (FileReader& reader, SF_INFO& info)
{
    auto callbacks = readerCallbacks();
    return { sf_open_virtual (&callbacks, SFM_READ, &info, &reader), &sf_close };
}
} // namespace

SoundFile openSoundFile (const std::string& path, std::string& problem)
{
    // Without O_NONBLOCK, opening a FIFO would wait for a writer; on a regular file it changes nothing.
    SoundFile file { OwnedDescriptor (open (path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)), nullptr };
    if (file.descriptor.get() < 0)
    {
        problem = std::string ("cannot be opened: ") + std::strerror (errno);
        // The file is returned without a handle, which is how callers see the failure.
        return file;
    }

    struct stat status {};
    // FIFOs, directories and devices are refused here, before libsndfile reads anything.
    if (fstat (file.descriptor.get(), &status) != 0 || ! S_ISREG (status.st_mode))
    {
        problem = "not a regular file";
        return file;
    }

    file.reader = std::make_unique<FileReader> (file.descriptor.get());
    file.handle = openThrough (*file.reader, file.info);
    if (file.handle == nullptr)
    {
        // With a null handle, sf_strerror reports the error of the last failed open.
        problem = file.reader->failed() ? file.reader->failure()
                                        : std::string ("not a readable audio file: ") + sf_strerror (nullptr);
        return file;
    }

    if (! isMeasuredContainer (file.info.format))
    {
        // Dropping the handle is what marks the file as refused; the reader and descriptor stay.
        file.handle.reset();
        problem = "not a WAV, RF64, AIFF, FLAC or Ogg file";
    }
    return file;
}

bool reopenAsRaw (SoundFile& file, std::int64_t start, int endian)
{
    SF_INFO info {};
    // Keeps the encoding subtype, swaps the container for RAW and adds the byte order.
    info.format = SF_FORMAT_RAW | (file.info.format & SF_FORMAT_SUBMASK) | endian;
    info.samplerate = file.info.samplerate;
    info.channels = file.info.channels;

    auto reader = std::make_unique<FileReader> (file.descriptor.get(), start);
    auto handle = openThrough (*reader, info);
    if (handle == nullptr)
        return false;

    // The handle is replaced before the reader, so the old handle closes while the reader it reads
    // through still exists.
    file.handle = std::move (handle);
    file.reader = std::move (reader);
    file.info = info;
    return true;
}
