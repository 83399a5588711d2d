#pragma once

#include <string>

#include <sys/types.h>

struct _XDisplay;

// An X server of its own on a free display, with the atoms that a window manager would have
// made: the framework's windows use them and a bare server would reject them. DISPLAY points
// at it while it lives.
class HeadlessDisplay
{
public:
    HeadlessDisplay();
    ~HeadlessDisplay();

    HeadlessDisplay (const HeadlessDisplay&) = delete;
    HeadlessDisplay& operator= (const HeadlessDisplay&) = delete;

    bool isOpen() const noexcept { return display != nullptr; }

private:
    pid_t pid = -1;
    std::string name;
    _XDisplay* display = nullptr;
};
