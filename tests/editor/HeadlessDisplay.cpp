#include "tests/editor/HeadlessDisplay.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <X11/Xlib.h>

HeadlessDisplay::HeadlessDisplay()
{
    int pipeEnds[2] {};

    if (pipe (pipeEnds) != 0)
        return;

    const auto fd = std::to_string (pipeEnds[1]);
    pid = fork();

    if (pid == 0)
    {
        close (pipeEnds[0]);
        const int devNull = open ("/dev/null", O_WRONLY);
        dup2 (devNull, STDOUT_FILENO);
        dup2 (devNull, STDERR_FILENO);
        execlp ("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0",
                "1024x768x24", static_cast<char*> (nullptr));
        _exit (127);
    }

    close (pipeEnds[1]);
    std::string number;
    char c = 0;

    while (read (pipeEnds[0], &c, 1) == 1 && c != '\n')
        number += c;

    close (pipeEnds[0]);

    if (number.empty())
        return;

    name = ":" + number;
    setenv ("DISPLAY", name.c_str(), 1);
    display = XOpenDisplay (name.c_str());

    if (display != nullptr)
    {
        for (const char* atom : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_STATE", "_NET_WM_PING",
                                  "_NET_WM_STATE", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_HIDDEN",
                                  "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_NAME",
                                  "_NET_WM_PID", "_NET_WM_ICON", "_NET_FRAME_EXTENTS", "_NET_ACTIVE_WINDOW",
                                  "_MOTIF_WM_HINTS", "XdndAware", "UTF8_STRING", "CLIPBOARD", "TARGETS",
                                  "_XEMBED", "_XEMBED_INFO" })
            XInternAtom (display, atom, False);

        XSync (display, False);
    }
}

HeadlessDisplay::~HeadlessDisplay()
{
    if (display != nullptr)
        XCloseDisplay (display);

    if (pid > 0)
    {
        kill (pid, SIGTERM);
        waitpid (pid, nullptr, 0);
    }
}
