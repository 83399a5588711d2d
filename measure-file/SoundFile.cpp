#include "SoundFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// libsndfile reads many rarer containers too; measure-file keeps to these, whose damaged forms
// it has been tried against.
bool isMeasuredContainer (int format)
{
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
} // namespace

SoundFile openSoundFile (const std::string& path, std::string& problem)
{
    SoundFile file;

    // Without O_NONBLOCK, opening a FIFO would wait for a writer; on a regular file it changes nothing.
    const int descriptor = open (path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
    {
        problem = std::string ("cannot be opened: ") + std::strerror (errno);
        return file;
    }

    struct stat status {};
    if (fstat (descriptor, &status) != 0 || ! S_ISREG (status.st_mode))
    {
        close (descriptor);
        problem = "not a regular file";
        return file;
    }

    // libsndfile takes the descriptor over, and closes it also when it cannot read the file.
    file.handle.reset (sf_open_fd (descriptor, SFM_READ, &file.info, SF_TRUE));
    if (file.handle == nullptr)
    {
        problem = std::string ("not a readable audio file: ") + sf_strerror (nullptr);
        return file;
    }

    if (! isMeasuredContainer (file.info.format))
    {
        file.handle.reset();
        problem = "not a WAV, RF64, AIFF, FLAC or Ogg file";
        return file;
    }

    file.descriptor = descriptor;
    return file;
}
