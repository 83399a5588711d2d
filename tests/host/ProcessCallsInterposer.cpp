// Loaded into the editor host with LD_PRELOAD by the end-to-end tests. While the file named by
// TARNWELL_FAIL_FORK exists, fork() fails with EAGAIN, as it does at the user's process limit or
// under strict overcommit. A kill() or waitpid() of anything but a real child (a pid of 0 or
// less, which would reach the host's process group, every process of the user or the host's
// other children) is held back and reported on standard error.
#include <dlfcn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace
{
template <typename Function>
Function next (const char* name)
{
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}

// The host's own children run without it.
__attribute__ ((constructor)) void keepToTheHost()
{
    unsetenv ("LD_PRELOAD");
}
} // namespace

extern "C" pid_t fork()
{
    if (const auto* path = std::getenv ("TARNWELL_FAIL_FORK"); path != nullptr && access (path, F_OK) == 0)
    {
        errno = EAGAIN;
        return -1;
    }

    static const auto realFork = next<pid_t (*)()> ("fork");
    return realFork();
}

extern "C" int kill (pid_t pid, int signal)
{
    if (pid <= 0)
    {
        std::fprintf (stderr, "held back: kill(%d, %d)\n", (int) pid, signal);
        errno = EPERM;
        return -1;
    }

    static const auto realKill = next<int (*) (pid_t, int)> ("kill");
    return realKill (pid, signal);
}

extern "C" pid_t waitpid (pid_t pid, int* status, int options)
{
    if (pid <= 0)
    {
        std::fprintf (stderr, "held back: waitpid(%d)\n", (int) pid);
        errno = ECHILD;
        return -1;
    }

    static const auto realWaitpid = next<pid_t (*) (pid_t, int*, int)> ("waitpid");
    return realWaitpid (pid, status, options);
}
