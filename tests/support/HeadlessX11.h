#pragma once

#include <sys/types.h>

#include <string>

struct _XDisplay;

// An X server of its own on a free display, ended by its process id.
class XvfbServer
{
public:
    explicit XvfbServer (const char* screen = "320x240x24");
    ~XvfbServer();

    XvfbServer (const XvfbServer&) = delete;
    XvfbServer& operator= (const XvfbServer&) = delete;

    std::string displayName; // empty when the server did not start

private:
    pid_t pid = -1;
};

// Makes the atoms that a window manager would have made: the framework's windows use them
// and a bare server rejects a window that names one it does not know.
void internWindowManagerAtoms (_XDisplay* display);
