"""A session with tarnwell-editor-host: its X server, the host process and what the screen shows."""
import math
import os
import queue
import signal
import subprocess
import tempfile
import threading
import time

# The page's layout at 560 by 360 CSS pixels, device pixel ratio 1, with the host's window at
# the screen's origin: meter faces, needle pivots and radius, and the numeric strip.
WIDTH, METER_HEIGHT, DRAWER_HEIGHT = 560, 360, 200
PIVOTS = [(144.5, 215.8), (415.5, 215.8)]
RADIUS = 102.5 / math.sin(math.radians(50))
ZERO_VU_DEGREES = -50 + 100 * 10 ** (-3 / 20)
STRIP_X, STRIP_Y, FIELD_W, FIELD_H = 16, 250, 132, 66
FIELDS = {"short-term": 0, "integrated": 1, "true peak": 2, "loudness range": 3}
CHEVRON = (539, 342)
KNOB = (44, 403)
DRAWER_CONTROLS = (0, 420, WIDTH, 60)
DROP_ZONE = (280, 511)
DROP_ZONE_TEXT = (40, 490, 480, 40)

def wait_until(condition, timeout, interval=0.05):
    """Polls until the condition gives something true; returns it, or None after the timeout."""
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result or time.monotonic() >= deadline:
            return result or None
        time.sleep(interval)


def stat_fields(pid):
    """The fields of /proc/PID/stat after the command name: state, parent, group, ..."""
    with open(f"/proc/{pid}/stat") as stat:
        return stat.read().rsplit(")", 1)[1].split()


def cpu_seconds(pid):
    """The process's CPU time so far (user and system)."""
    fields = stat_fields(pid)
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def command_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as comm:
            return comm.read().strip()
    except OSError:
        return None


def process_group_members(group):
    members = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                fields = stat_fields(entry)
            except OSError:
                continue
            if int(fields[2]) == group and fields[0] != "Z":
                members.append(int(entry))
    return members


class XServer:
    """Xvfb on a free display number, in a process group of its own.

    Numbers start at 20: a program without DISPLAY falls back to :0, and must not reach a
    server of a test running beside it."""

    def __init__(self):
        self.window_manager = None
        for number in range(20, 120):
            read_end, write_end = os.pipe()
            self.process = subprocess.Popen(
                ["Xvfb", f":{number}", "-displayfd", str(write_end), "-noreset", "-nolisten", "tcp", "-screen", "0",
                 "1024x768x24"],
                pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
            os.close(write_end)
            with os.fdopen(read_end) as pipe:
                started = pipe.readline().strip()
            if started:
                self.display = ":" + started
                return
            self.process.wait(timeout=10)  # that number is taken
        raise RuntimeError("no free X display")

    def start_window_manager(self, env):
        """Openbox on this server, as on a desktop; returns once it manages the screen. It logs
        into env's XDG_CACHE_HOME."""
        self.window_manager = subprocess.Popen(["openbox", "--sm-disable"], env=dict(env, DISPLAY=self.display),
                                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                               start_new_session=True)

        def managing():
            return "window id" in subprocess.run(["xprop", "-display", self.display, "-root", "_NET_SUPPORTING_WM_CHECK"],
                                                 capture_output=True, text=True, timeout=30).stdout

        if not wait_until(managing, 10):
            raise RuntimeError("the window manager did not start")

    def stop(self):
        if self.window_manager:
            os.killpg(self.window_manager.pid, signal.SIGKILL)
            self.window_manager.wait(timeout=10)
        os.killpg(self.process.pid, signal.SIGKILL)
        self.process.wait(timeout=10)


class Host:
    """tarnwell-editor-host in its own process group: one command, one "@" answer."""

    def __init__(self, program, bundle, env):
        self.process = subprocess.Popen([program, bundle], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, env=env, start_new_session=True)
        self.answers = queue.Queue()
        self.output, self.errors = [], []
        threading.Thread(target=self._read, args=(self.process.stdout, self.output, True), daemon=True).start()
        threading.Thread(target=self._read, args=(self.process.stderr, self.errors, False), daemon=True).start()
        if self._answer(60) != "ready":
            raise RuntimeError("the host did not start: " + "".join(self.errors))

    def _read(self, stream, lines, answers):
        for line in stream:
            if answers and line.startswith("@"):
                self.answers.put(line[1:].strip())
            else:
                lines.append(line)

    def _answer(self, timeout):
        try:
            return self.answers.get(timeout=timeout)
        except queue.Empty:
            return None

    def send(self, command, timeout=30):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        answer = self._answer(timeout)
        if answer is None:
            raise RuntimeError(f"no answer to {command!r}; host status {self.process.poll()}, "
                               f"its errors:\n{''.join(self.errors[-20:])}")
        return answer

    def x_errors(self):
        """The X protocol errors the host reported and went on from."""
        return [line for line in self.errors if line.startswith("X error")]

    def helpers(self):
        """Processes the host started that are still running (the web view's engine)."""
        return [pid for pid in process_group_members(self.process.pid) if pid != self.process.pid]

    def children(self):
        """The processes the host started itself (the web view's own process), not their children."""
        return [pid for pid in self.helpers() if int(stat_fields(pid)[1]) == self.process.pid]

    def page_processes(self):
        """The web engine's processes that run the page (the kernel keeps 15 letters of a name)."""
        return [pid for pid in self.helpers() if command_name(pid) == "WebKitWebProcess"[:15]]

    def cpu_seconds(self):
        return cpu_seconds(self.process.pid)

    def tree_cpu_seconds(self):
        """The CPU time of the host and of the processes it started that still run."""
        total = 0.0
        for pid in [self.process.pid, *self.helpers()]:
            try:
                total += cpu_seconds(pid)
            except OSError:
                pass  # ended since it was listed
        return total

    def count(self, what):
        return len(os.listdir(f"/proc/{self.process.pid}/{what}"))

    def descriptors(self):
        folder = f"/proc/{self.process.pid}/fd"
        found = {}
        for fd in os.listdir(folder):
            try:
                found[int(fd)] = os.readlink(os.path.join(folder, fd))
            except OSError:
                pass
        return found

    def stop(self):
        try:
            if self.process.poll() is None:
                self.process.stdin.write("quit\n")
                self.process.stdin.flush()
                self.process.wait(timeout=20)
        except (OSError, subprocess.TimeoutExpired):
            pass
        finally:
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.process.wait(timeout=10)


class Screen:
    """A capture of the editor's area (of the screen or of the host's window), read back as RGB."""

    def __init__(self, display, save_as=None, height=METER_HEIGHT + DRAWER_HEIGHT, window="root"):
        png = os.path.join(tempfile.gettempdir(), f"tarnwell-screen-{os.getpid()}.png")
        subprocess.run(["import", "-display", display, "-window", window, "-crop", f"{WIDTH}x{height}+0+0",
                        "+repage", png], check=True, timeout=30)
        self.width, self.height = WIDTH, height
        self.rgb = subprocess.run(["convert", png, "-depth", "8", "rgb:-"], check=True, capture_output=True,
                                  timeout=30).stdout
        if save_as:
            os.makedirs(os.path.dirname(save_as), exist_ok=True)
            os.replace(png, save_as)
        else:
            os.remove(png)

    def pixel(self, x, y):
        i = 3 * (int(round(y)) * self.width + int(round(x)))
        return tuple(self.rgb[i:i + 3])

    def luminance(self, x, y):
        r, g, b = self.pixel(x, y)
        return 0.2126 * r + 0.7152 * g + 0.0722 * b

    def darkest_near(self, x, y):
        return min(self.luminance(x + dx, y + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1))

    def crop(self, x, y, w, h):
        return b"".join(self.rgb[3 * (row * self.width + x):3 * (row * self.width + x + w)] for row in range(y, y + h))

    def field(self, name):
        x = STRIP_X + FIELDS[name] * FIELD_W
        return self.crop(x + 6, STRIP_Y + 6, FIELD_W - 12, FIELD_H - 12)

    def matching(self, test, area):
        x0, y0, w, h = area
        return [(x, y) for y in range(y0, y0 + h) for x in range(x0, x0 + w) if test(self.pixel(x, y))]


def along_needle(pivot, degrees, fractions=(0.50, 0.55, 0.60, 0.66, 0.72)):
    """Points on a ray from the pivot, clear of the dial's printing at these radii."""
    a = math.radians(degrees)
    return [(pivot[0] + f * RADIUS * math.sin(a), pivot[1] - f * RADIUS * math.cos(a)) for f in fractions]


def dial_paper(rgb):
    return rgb[0] > 200 and rgb[0] > rgb[2] + 15


def needle_stands_at(screen, pivot, degrees):
    on = all(screen.darkest_near(x, y) < 90 for x, y in along_needle(pivot, degrees))
    beside = all(screen.darkest_near(x, y) > 150 for side in (-7, 7) for x, y in along_needle(pivot, degrees + side))
    return on and beside
