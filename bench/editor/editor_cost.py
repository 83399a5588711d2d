#!/usr/bin/python3
"""The open editor's CPU cost on Linux against the floor of its design, measured in one run.

The plug-in's editor in tarnwell-editor-host with the 0 VU tone flowing, and the floor page in
editor-floor-view (the same web view in the same kind of window: a 560 by 360 canvas that only
copies two full-canvas layers per frame), take turns on one private X server. Each turn is a
window of wall time over which the CPU time (utime + stime) of the program and of every process
below it (JUCE's web view helper, the web engine's processes) is summed from /proc. The frame
rate is the page's own count of animation frames, read at both ends of the window through the
web engine's remote inspector; the page itself carries nothing for it. After its shown window
the editor's host unmaps its window, as hosts close a plug-in's window, and once the page says
it is hidden, the same editor is measured again.

usage: editor_cost.py <tarnwell-editor-host> <bundle.vst3> <editor-floor-view> [windows] [seconds]
"""
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "host"))
from editor_session import Host, XServer, wait_until  # noqa: E402
from page_inspector import PageInspector, with_inspector  # noqa: E402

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


def page_frames(inspector):
    """(frames counted so far, the page's clock in ms), or None while no page answers."""
    answer = inspector.answer(FRAME_COUNT)
    return tuple(answer) if answer else None


def frame_rate(start, end):
    return 1000.0 * (end[0] - start[0]) / (end[1] - start[1])


def measured_window(root, env, seconds):
    """Once the page draws and has settled: the window's CPU figures and frame rate."""
    inspector = PageInspector(env)
    if not wait_until(lambda: (page_frames(inspector) or (0,))[0] > 0, 60):
        raise RuntimeError("the page did not draw")
    time.sleep(SETTLE_SECONDS)
    start = page_frames(inspector)
    cpu, per_role = measure_cpu(root, seconds)
    end = page_frames(inspector)
    return cpu, per_role, frame_rate(start, end)


def hidden_window(host, env, seconds):
    """The same editor with its window unmapped, once the page has taken itself as hidden and
    settled: the window's CPU figures. A hidden page draws from a timer, not from animation frames."""
    host.send("hide")
    inspector = PageInspector(env)
    if not wait_until(lambda: inspector.visibility() == "hidden", 10):
        raise RuntimeError("the page was not hidden with its window")
    time.sleep(SETTLE_SECONDS)
    cpu, per_role = measure_cpu(host.process.pid, seconds)
    return cpu, per_role, None


def editor_windows(host_program, bundle, env, seconds):
    """A host of its own for each turn: a fresh page, and nothing left from the last turn. The
    figures of the editor shown, then hidden."""
    host = Host(host_program, bundle, env)
    try:
        host.send("tone -18")
        host.send("open")
        shown = measured_window(host.process.pid, env, seconds)
        return shown, hidden_window(host, env, seconds)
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
    text = f"{name:<7}{cpu:6.1f}% of a core ({parts})"
    return text if fps is None else f"{text}, {fps:.1f} frames/s, {10 * cpu / fps:.2f} ms of CPU a frame"


def main(host_program, bundle, floor_program, windows=3, seconds=20.0):
    windows, seconds = int(windows), float(seconds)
    server = XServer()
    folders = tempfile.TemporaryDirectory()  # the web views' data, out of the user's folders
    base = dict(os.environ, DISPLAY=server.display, XDG_CONFIG_HOME=os.path.join(folders.name, "config"),
                XDG_DATA_HOME=os.path.join(folders.name, "data"), XDG_CACHE_HOME=os.path.join(folders.name, "cache"))
    base.pop("WAYLAND_DISPLAY", None)
    editor_env = with_inspector(base)
    floor_env = with_inspector(base)
    editor, hidden, floor = [], [], []
    try:
        for turn in range(1, windows + 1):
            shown_figures, hidden_figures = editor_windows(host_program, bundle, editor_env, seconds)
            editor.append(shown_figures)
            print(f"window {turn}  " + describe("editor", *editor[-1]), flush=True)
            hidden.append(hidden_figures)
            print(f"window {turn}  " + describe("hidden", *hidden[-1]), flush=True)
            floor.append(floor_window(floor_program, floor_env, seconds))
            print(f"window {turn}  " + describe("floor", *floor[-1]), flush=True)
    finally:
        server.stop()
        folders.cleanup()

    def median(results, index):
        return statistics.median(r[index] for r in results)

    print(f"median of {windows} windows of {seconds:.0f} s each:")
    print(f"editor: {median(editor, 0):.1f}% of a core, {median(editor, 2):.1f} frames/s")
    print(f"hidden: {median(hidden, 0):.1f}% of a core, its window unmapped")
    print(f"floor:  {median(floor, 0):.1f}% of a core, {median(floor, 2):.1f} frames/s")
    print(f"hidden/editor ratio: {median(hidden, 0) / median(editor, 0):.2f}")
    print(f"editor/floor ratio: {median(editor, 0) / median(floor, 0):.2f}")
    return 0


if __name__ == "__main__":
    if len(sys.argv) < 4:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:6]))
