#!/usr/bin/python3
"""The open editor's CPU cost on Linux against the floor of its design, measured in one run.

The plug-in's editor in tarnwell-editor-host with the 0 VU tone flowing, and the floor page in
editor-floor-view (the same web view in the same kind of window: a 560 by 360 canvas that only
copies two full-canvas layers per frame), take turns on one private X server. Each turn is a
window of wall time over which the CPU time (utime + stime) of the program and of every process
below it (JUCE's web view helper, the web engine's processes) is summed from /proc. The frame
rate is the page's own count of animation frames, read at both ends of the window through the
web engine's remote inspector; the page itself carries nothing for it.

usage: editor_cost.py <tarnwell-editor-host> <bundle.vst3> <editor-floor-view> [windows] [seconds]
"""
import json
import os
import re
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "host"))
import websocket  # noqa: E402  (Debian's python3-websocket)
from editor_session import Host, XServer, wait_until  # noqa: E402

SETTLE_SECONDS = 5.0
SAMPLE_INTERVAL = 0.25
TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")

# Counts the page's animation frames from here on (installed once per page), and answers the
# count with the page's own clock.
FRAME_COUNT = """(() => {
  if (window.__benchFrames === undefined) {
    window.__benchFrames = 0;
    const request = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (callback) => request((t) => { window.__benchFrames++; callback(t); });
  }
  return [window.__benchFrames, performance.now()];
})()"""


def process_table():
    """Every process: pid -> (parent, start time, name, utime + stime in ticks)."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                text = stat.read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text[text.rindex(")") + 2:].split()
        table[int(entry)] = (int(fields[1]), int(fields[19]), name, int(fields[11]) + int(fields[12]))
    return table


def tree_times(root):
    """The CPU time of root and of everything below it, per process: (pid, start) -> (role, ticks)."""
    table = process_table()
    children = {}
    for pid, (parent, *_rest) in table.items():
        children.setdefault(parent, []).append(pid)
    found, pending = {}, [root] if root in table else []
    while pending:
        pid = pending.pop()
        _parent, start, name, ticks = table[pid]
        found[(pid, start)] = (role_of(pid, root, name), ticks)
        pending.extend(children.get(pid, []))
    return found


def role_of(pid, root, name):
    if pid == root:
        return "program"
    if name.startswith("WebKitWebProces"):
        return "web process"
    if name.startswith("WebKitNetworkPr"):
        return "network process"
    return "web view helper"


def measure_cpu(root, seconds):
    """Per cent of one core used by root's tree over the window, in all and per role. A process
    that starts inside the window counts from zero; one that ends counts up to its last sample."""
    first = tree_times(root)
    last = dict(first)
    started = time.monotonic()
    while time.monotonic() - started < seconds:
        time.sleep(SAMPLE_INTERVAL)
        last.update(tree_times(root))
    elapsed = time.monotonic() - started
    per_role = {}
    for key, (role, ticks) in last.items():
        used = ticks - first.get(key, (role, 0))[1]
        per_role[role] = per_role.get(role, 0.0) + 100.0 * used / TICKS_PER_SECOND / elapsed
    return sum(per_role.values()), per_role


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class PageInspector:
    """The web engine's remote inspector (WEBKIT_INSPECTOR_HTTP_SERVER) on one port: each call
    connects, evaluates one expression in the page and disconnects."""

    def __init__(self, env):
        self.port = int(env["WEBKIT_INSPECTOR_HTTP_SERVER"].rsplit(":", 1)[1])

    def evaluate(self, expression):
        listing = urllib.request.urlopen(f"http://127.0.0.1:{self.port}/", timeout=5).read().decode()
        sockets = re.findall(r"/socket/\d+/\d+/WebPage", listing)
        if not sockets:
            raise OSError("no page to inspect yet")
        connection = websocket.create_connection(f"ws://127.0.0.1:{self.port}{sockets[-1]}", timeout=10)
        try:
            target = None
            while target is None:
                message = json.loads(connection.recv())
                if message.get("method") == "Target.targetCreated":
                    target = message["params"]["targetInfo"]["targetId"]
            inner = {"id": 1, "method": "Runtime.evaluate", "params": {"expression": expression, "returnByValue": True}}
            connection.send(json.dumps({"id": 1, "method": "Target.sendMessageToTarget",
                                        "params": {"targetId": target, "message": json.dumps(inner)}}))
            while True:
                message = json.loads(connection.recv())
                if message.get("method") == "Target.dispatchMessageFromTarget":
                    answer = json.loads(message["params"]["message"])
                    if answer.get("id") == 1:
                        return answer["result"]["result"].get("value")
        finally:
            connection.close()

    def frames(self):
        """(frames counted so far, the page's clock in ms), or None while no page answers."""
        try:
            return tuple(self.evaluate(FRAME_COUNT))
        except (OSError, ValueError, KeyError, TypeError, websocket.WebSocketException):
            return None


def frame_rate(start, end):
    return 1000.0 * (end[0] - start[0]) / (end[1] - start[1])


def measured_window(root, env, seconds):
    """Once the page draws and has settled: the window's CPU figures and frame rate."""
    inspector = PageInspector(env)
    if not wait_until(lambda: (inspector.frames() or (0,))[0] > 0, 60):
        raise RuntimeError("the page did not draw")
    time.sleep(SETTLE_SECONDS)
    start = inspector.frames()
    cpu, per_role = measure_cpu(root, seconds)
    end = inspector.frames()
    return cpu, per_role, frame_rate(start, end)


def editor_window(host_program, bundle, env, seconds):
    """A host of its own for each window: a fresh page, and nothing left from the last turn."""
    host = Host(host_program, bundle, env)
    try:
        host.send("tone -18")
        host.send("open")
        return measured_window(host.process.pid, env, seconds)
    finally:
        host.stop()


def floor_window(program, env, seconds):
    floor = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             env=env, start_new_session=True)
    try:
        return measured_window(floor.pid, env, seconds)
    finally:
        floor.stdin.close()
        try:
            floor.wait(timeout=20)
        except subprocess.TimeoutExpired:
            pass
        try:
            os.killpg(floor.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        floor.wait(timeout=10)


def describe(name, cpu, per_role, fps):
    parts = ", ".join(f"{role} {value:.1f}" for role, value in sorted(per_role.items(), key=lambda kv: -kv[1]))
    return f"{name:<7}{cpu:6.1f}% of a core ({parts}), {fps:.1f} frames/s, {10 * cpu / fps:.2f} ms of CPU a frame"


def main(host_program, bundle, floor_program, windows=3, seconds=20.0):
    windows, seconds = int(windows), float(seconds)
    server = XServer()
    folders = tempfile.TemporaryDirectory()  # the web views' data, out of the user's folders
    base = dict(os.environ, DISPLAY=server.display, XDG_CONFIG_HOME=os.path.join(folders.name, "config"),
                XDG_DATA_HOME=os.path.join(folders.name, "data"), XDG_CACHE_HOME=os.path.join(folders.name, "cache"))
    base.pop("WAYLAND_DISPLAY", None)
    editor_env = dict(base, WEBKIT_INSPECTOR_HTTP_SERVER=f"127.0.0.1:{free_port()}")
    floor_env = dict(base, WEBKIT_INSPECTOR_HTTP_SERVER=f"127.0.0.1:{free_port()}")
    editor, floor = [], []
    try:
        for turn in range(1, windows + 1):
            editor.append(editor_window(host_program, bundle, editor_env, seconds))
            print(f"window {turn}  " + describe("editor", *editor[-1]), flush=True)
            floor.append(floor_window(floor_program, floor_env, seconds))
            print(f"window {turn}  " + describe("floor", *floor[-1]), flush=True)
    finally:
        server.stop()
        folders.cleanup()

    def median(results, index):
        return statistics.median(r[index] for r in results)

    print(f"median of {windows} windows of {seconds:.0f} s each:")
    print(f"editor: {median(editor, 0):.1f}% of a core, {median(editor, 2):.1f} frames/s")
    print(f"floor:  {median(floor, 0):.1f}% of a core, {median(floor, 2):.1f} frames/s")
    print(f"editor/floor ratio: {median(editor, 0) / median(floor, 0):.2f}")
    return 0


if __name__ == "__main__":
    if len(sys.argv) < 4:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:6]))
