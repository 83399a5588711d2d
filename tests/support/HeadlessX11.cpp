#include "support/HeadlessX11.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

XvfbServer::XvfbServer (const char* screen)
{
    // From :20 up: a program without DISPLAY falls back to :0, and must not reach a server
    // of a test running beside it. A number that is taken ends its server without an answer.
    for (int number = 20; number < 120 && displayName.empty(); ++number)
    {
        int pipeEnds[2] {};

        if (pipe (pipeEnds) != 0)
            return;

        // Made before fork: the child may only call async-signal-safe functions.
        std::string display (":");
        display.append (std::to_string (number));
        const auto fd = std::to_string (pipeEnds[1]);
        pid = fork();

        if (pid == 0)
        {
            close (pipeEnds[0]);
            const int devNull = open ("/dev/null", O_WRONLY);
            dup2 (devNull, STDOUT_FILENO);
            dup2 (devNull, STDERR_FILENO);
            execlp ("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset",
                    "-screen", "0", screen, static_cast<char*> (nullptr));
            _exit (127);
        }

        close (pipeEnds[1]);
        std::string answer;
        char c = 0;

        while (read (pipeEnds[0], &c, 1) == 1 && c != '\n')
            answer += c;

        close (pipeEnds[0]);

        if (answer.empty())
        {
            waitpid (pid, nullptr, 0);
            pid = -1;
        }
        else
        {
            displayName = ":" + answer;
        }
    }
}

XvfbServer::~XvfbServer()
{
    if (pid > 0)
    {
        kill (pid, SIGTERM);
        waitpid (pid, nullptr, 0);
    }
}

void internWindowManagerAtoms (Display* display)
{
    for (const char* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_STATE", "_NET_WM_PING",
                              "_NET_WM_STATE", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE",
                              "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_NAME", "_NET_WM_PID", "_NET_WM_ICON",
                              "_NET_FRAME_EXTENTS", "_NET_ACTIVE_WINDOW", "_MOTIF_WM_HINTS", "XdndAware",
                              "UTF8_STRING", "CLIPBOARD", "TARGETS", "_XEMBED", "_XEMBED_INFO" })
        XInternAtom (display, name, False);

    XSync (display, False);
}
