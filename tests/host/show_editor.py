#!/usr/bin/python3
"""Shows the plug-in's editor from our VST3 host with a 0 VU tone flowing and saves a
screenshot of it. Without a display it runs on a private X server; on a display it keeps the
editor open until Enter is pressed.

usage: show_editor.py <tarnwell-editor-host> <bundle.vst3> <screenshot.png>
"""
import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
from editor_session import (METER_HEIGHT, PIVOTS, RADIUS, ZERO_VU_DEGREES, Host, Screen, XServer, dial_paper,
                            needle_stands_at, wait_until)


def main(program, bundle, screenshot):
    server = None if os.environ.get("DISPLAY") else XServer()
    display = server.display if server else os.environ["DISPLAY"]
    host = None
    try:
        host = Host(program, bundle, dict(os.environ, DISPLAY=display))
        window = host.send("open").split()[-1]
        drawn = wait_until(lambda: all(dial_paper(Screen(display, window=window).pixel(x, y - 0.45 * RADIUS)) for x, y in PIVOTS), 60)
        rest = Screen(display, window=window).field("loudness range") if drawn else None
        host.send("tone -18")
        at_zero = drawn and wait_until(lambda: all(needle_stands_at(Screen(display, window=window), p, ZERO_VU_DEGREES)
                                                   for p in PIVOTS), 30)
        # The loudness range, the last field to fill, has a value once 3 s have been measured.
        wait_until(lambda: Screen(display, window=window).field("loudness range") != rest, 20)
        Screen(display, screenshot, height=METER_HEIGHT, window=window)
        print(f"Editor shown with a 1 kHz tone at -18 dBFS peak (0 VU at the default reference); "
              f"needles {'at 0 VU' if at_zero else 'NOT at 0 VU'}.")
        print(f"Screenshot: {screenshot}")
        if server is None and sys.stdin.isatty():
            input("The editor is open; press Enter to close it. ")
        host.send("close")
        return 0 if at_zero else 1
    finally:
        if host:
            host.stop()
        if server:
            server.stop()


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
