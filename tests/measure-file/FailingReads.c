/* Makes every read of one file fail past one byte, as a failing disk or a dropped network share
   does, for a program run with this library in LD_PRELOAD: FAILING_READS_FILE names the file,
   FAILING_READS_AFTER the byte. A read that reaches that byte ends there; one that starts there
   or later fails with EIO. */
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
        const off_t failingByte = (off_t) strtoll (getenv ("FAILING_READS_AFTER"), NULL, 10);
        if (offset >= failingByte)
        {
            errno = EIO;
            return -1;
        }
        if ((off_t) count > failingByte - offset)
            count = (size_t) (failingByte - offset);
    }
    return realPread (descriptor, buffer, count, offset);
}
