/* Makes the reads of one stretch of one file fail, as a failing disk or a dropped network share
   does, in a program run with this library in LD_PRELOAD: FAILING_READS_FILE names the file,
   FAILING_READS_FROM and FAILING_READS_TO the first byte of the stretch and the byte after it.
   A read that reaches the stretch ends before it; one that starts in it fails with EIO. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static int isFailingFile (int descriptor)
{
    const char* path = getenv ("FAILING_READS_FILE");
    struct stat file, failing;
    return path != NULL && fstat (descriptor, &file) == 0 && stat (path, &failing) == 0
           && file.st_dev == failing.st_dev && file.st_ino == failing.st_ino;
}

ssize_t pread (int descriptor, void* buffer, size_t count, off_t offset)
{
    static ssize_t (*realPread) (int, void*, size_t, off_t);
    if (realPread == NULL)
        *(void**) &realPread = dlsym (RTLD_NEXT, "pread"); /* as dlsym's manual page does it */

    if (isFailingFile (descriptor))
    {
        const off_t from = (off_t) strtoll (getenv ("FAILING_READS_FROM"), NULL, 10);
        const off_t to = (off_t) strtoll (getenv ("FAILING_READS_TO"), NULL, 10);
        if (offset >= from && offset < to)
        {
            errno = EIO;
            return -1;
        }
        if (offset < from && (off_t) count > from - offset)
            count = (size_t) (from - offset);
    }
    return realPread (descriptor, buffer, count, offset);
}
