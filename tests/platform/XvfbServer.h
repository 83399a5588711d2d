/*
 * Starts Xvfb as a child process and learns the display number it chose through a pipe handed to
 * -displayfd. The destructor stops the server with SIGTERM and reaps it. If the pipe, fork or exec
 * fails, displayName stays empty, so a caller checks it before use.
 */
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

// Its own X server on a free display, ended by its process id.
class XvfbServer
{
public:
    XvfbServer()
    {
        int pipeEnds[2] {};

        if (pipe (pipeEnds) != 0)
            return;

        // Made before fork: the child may only call async-signal-safe functions.
        const auto fd = std::to_string (pipeEnds[1]);
        pid = fork();

        if (pid == 0)
        {
            close (pipeEnds[0]);
            const int devNull = open ("/dev/null", O_WRONLY);
            dup2 (devNull, STDOUT_FILENO);
            dup2 (devNull, STDERR_FILENO);
            execlp ("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0", "320x240x24",
                    static_cast<char*> (nullptr));
            _exit (127);
        }

        // The parent closes its copy of the write end so that read sees end of file once the child
        // exits without writing.
        close (pipeEnds[1]);
        std::string number;
        char c = 0;

        // Stops at the newline Xvfb writes after the number; an exec failure ends in _exit, which
        // closes the last write end.
        while (read (pipeEnds[0], &c, 1) == 1 && c != '\n')
            number += c;

        close (pipeEnds[0]);

        if (! number.empty())
            displayName = ":" + number;
    }

    ~XvfbServer()
    {
        if (pid > 0)
        {
            kill (pid, SIGTERM);
            waitpid (pid, nullptr, 0);
        }
    }

    XvfbServer (const XvfbServer&) = delete;
    XvfbServer& operator= (const XvfbServer&) = delete;

    std::string displayName;

private:
    pid_t pid = -1;
};
