#!/usr/bin/python3
"""The plug-in's editor end to end: the built module in our VST3 host, its page in the real
web engine on a private X server, driven with the pointer and checked on the screen.

usage: editor_e2e.py <tarnwell-editor-host> <bundle.vst3> <screenshot folder> [unittest args]
"""
import contextlib
import math
import os
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import wave

sys.dont_write_bytecode = True  # nothing written into the source tree
from editor_session import (CHEVRON, DRAWER_CONTROLS, DROP_ZONE, DROP_ZONE_TEXT, FIELD_H, FIELD_W, FIELDS, KNOB,
                            METER_HEIGHT, PIVOTS, RADIUS, STRIP_X, STRIP_Y, WIDTH, ZERO_VU_DEGREES, Host, Screen,
                            XServer, dial_paper, needle_stands_at, stat_fields, wait_until)
from page_inspector import PageInspector, with_inspector

HOST, BUNDLE, SHOTS = sys.argv[1:4]
STEADY_WAIT = 20.0


def write_tone(path, seconds=1, rate=48000):
    """A stereo 16-bit WAV file of a 1 kHz sine at -20 dBFS peak."""
    samples = [round(0.1 * 32767 * math.sin(2 * math.pi * 1000 * i / rate)) for i in range(seconds * rate)]
    with wave.open(path, "wb") as f:
        f.setnchannels(2)
        f.setsampwidth(2)
        f.setframerate(rate)
        f.writeframes(b"".join(struct.pack("<hh", s, s) for s in samples))


class HostedEditor:
    """A host of its own on an X server of its own, started in the given environment."""

    @classmethod
    def start_host(cls, env, window_manager=False):
        cls.server = XServer()
        cls.env = dict(env, DISPLAY=cls.server.display)
        cls.env.pop("WAYLAND_DISPLAY", None)
        try:
            if window_manager:
                cls.server.start_window_manager(cls.env)
            cls.host = Host(HOST, BUNDLE, cls.env)
        except Exception:
            cls.server.stop()
            raise

    @classmethod
    def stop_host(cls):
        cls.host.stop()
        cls.server.stop()

    @contextlib.contextmanager
    def fresh_host(self):
        """A host of its own for one case of a test."""
        config = tempfile.TemporaryDirectory()
        self.start_host(dict(os.environ, XDG_CONFIG_HOME=config.name))
        try:
            yield
        finally:
            self.stop_host()
            config.cleanup()

    def screen(self, name=None):
        return Screen(self.server.display, os.path.join(SHOTS, f"editor-{name}.png") if name else None)

    def open_editor(self, command="open"):
        """Opens the editor and waits until the page's script has drawn both dials."""
        answer = self.host.send(command)
        self.assertTrue(answer.startswith("open ") and answer != "open failed", answer)

        def dials_drawn():
            shot = self.screen()
            return all(dial_paper(shot.pixel(p[0], p[1] - 0.45 * RADIUS)) for p in PIVOTS)

        self.assertTrue(wait_until(dials_drawn, 60), "the page did not draw:\n" + "".join(self.host.errors[-20:]))

    def close_editor(self):
        """Closes the editor and waits until its web engine has ended."""
        self.assertEqual(self.host.send("close"), "closed")
        self.assertTrue(wait_until(lambda: not self.host.helpers(), 30), self.host.helpers())

    def needles_at(self, degrees, timeout, window="root"):
        """Waits until both needles stand at the angle, in the editor at the screen's origin or in
        the given window of the host."""
        def standing():
            shot = Screen(self.server.display, height=METER_HEIGHT, window=window)
            return all(needle_stands_at(shot, p, degrees) for p in PIVOTS)
        return wait_until(standing, timeout)

    def click(self, x, y):
        # Then off the editor, so that no tooltip of the page lies over what the next screens compare.
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1", "mousemove", "--sync",
                        str(WIDTH + 200), "700"], env=self.env, check=True, timeout=30)

    def choose_file(self, path):
        """Chooses a file as a user does: a click in the drop zone, then the path typed into the
        web engine's file chooser."""
        self.click(*DROP_ZONE)
        chooser = wait_until(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Select File"],
                                                    env=self.env, capture_output=True, text=True).stdout.split(), 10)
        self.assertTrue(chooser, "no file chooser opened")
        # The chooser completes what is typed as it goes: each step is given time to settle.
        for keys in (["windowfocus", "--sync", chooser[0]], ["key", "ctrl+l"], ["type", "--delay", "10", path],
                     ["key", "Return"]):
            subprocess.run(["xdotool", *keys], env=self.env, check=True, timeout=30)
            time.sleep(0.3)
        self.assertTrue(wait_until(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Select File"],
                                                          env=self.env, capture_output=True).returncode != 0, 10),
                        "the file chooser stayed open")

    def open_drawer(self):
        """Opens the editor if it is closed, then its drawer if that is closed."""
        if self.host.send("size") == "size none":
            self.open_editor()
        if self.host.send("size") != "size 560 560 fixed":
            self.click(*CHEVRON)
        self.assertTrue(wait_until(lambda: self.host.send("size") == "size 560 560 fixed", 10), self.host.send("size"))


class EditorEndToEnd(HostedEditor, unittest.TestCase):
    """One host for the whole class; the tests run in the order of their names."""

    @classmethod
    def setUpClass(cls):
        # The file chooser notes recent files in the data folder: a temporary one.
        cls.config = tempfile.TemporaryDirectory()
        cls.start_host(dict(os.environ, XDG_CONFIG_HOME=cls.config.name, XDG_DATA_HOME=cls.config.name))

    @classmethod
    def tearDownClass(cls):
        cls.stop_host()
        cls.config.cleanup()

    def test_1_page_loads_from_the_module_and_draws_at_rest(self):
        self.open_editor()
        self.assertEqual(self.host.send("size"), "size 560 360 fixed")
        self.assertTrue(os.path.isdir(os.path.join(self.config.name, "Tarnwell", "WebView2-v2")))

        self.__class__.at_rest = rest = self.screen("at-rest")
        for pivot in PIVOTS:
            self.assertTrue(needle_stands_at(rest, pivot, -50), "the needle is not at rest")
        self.assertLess(rest.luminance(WIDTH / 2, STRIP_Y + FIELD_H - 4), 60, "no dark numeric strip")

        self.assertEqual([line for line in self.host.errors if "Resource not found" in line], [])

    def test_2_steady_zero_vu_tone_puts_both_needles_at_zero(self):
        self.host.send("tone -18")
        steady = wait_until(lambda: (lambda s: s if all(needle_stands_at(s, p, ZERO_VU_DEGREES) for p in PIVOTS)
                                     else None)(self.screen()), STEADY_WAIT)
        self.assertIsNotNone(steady, "the needles did not settle at 0 VU")
        # Loudness range has its first value once 3 s of short-term loudness exist.
        shot = wait_until(lambda: (lambda s: s if all(s.field(n) != self.at_rest.field(n) for n in FIELDS)
                                   else None)(self.screen()), STEADY_WAIT)
        self.assertIsNotNone(shot, "the numeric strip shows no values")
        self.screen("zero-vu")

    def test_3_click_on_integrated_restarts_integrated_and_range_only(self):
        self.host.send("pause")
        measured = self.screen()
        self.assertTrue(measured.field("integrated") != self.at_rest.field("integrated"))
        self.click(STRIP_X + 1.5 * FIELD_W, STRIP_Y + FIELD_H / 2)

        def restarted():
            self.host.send("step 1")
            return wait_until(lambda: (lambda s: s if s.field("integrated") == self.at_rest.field("integrated")
                                       and s.field("loudness range") == self.at_rest.field("loudness range")
                                       else None)(self.screen()), 0.5)

        shot = wait_until(restarted, 15)
        self.assertIsNotNone(shot, "integrated loudness and range were not restarted")
        self.screen("after-reset")
        self.assertTrue(shot.field("short-term") != self.at_rest.field("short-term"), "short-term was restarted")
        self.host.send("resume")

    def test_4_chevron_opens_and_closes_the_drawer(self):
        for height in (560, 360):
            self.click(*CHEVRON)
            self.assertTrue(wait_until(lambda: self.host.send("size") == f"size 560 {height} fixed", 10),
                            self.host.send("size"))
            if height == 560:
                self.screen("drawer-open")

    def test_5_knob_drag_is_one_edit_gesture_and_focus_returns(self):
        self.open_drawer()
        self.host.send("gestures")
        x, y = KNOB
        drag = ["mousemove", "--sync", str(x), str(y), "mousedown", "1"]
        for step in range(1, 9):
            drag += ["mousemove", "--sync", str(x), str(y - 5 * step)]
        drag += ["mouseup", "1"]
        subprocess.run(["xdotool", *drag], env=self.env, check=True, timeout=30)

        # Each "gestures" hands over what arrived since the last one: collect until the drag's end.
        log = []

        def drag_ended():
            log.extend(e for e in self.host.send("gestures").partition(" ")[2].split(";") if e)
            return "end 0" in log

        self.assertTrue(wait_until(drag_ended, 10), f"no edit gesture reached the host: {log}")
        entries = [e for e in log if e.split(" ")[1] == "0"]
        self.assertEqual(entries[0], "begin 0", log)
        self.assertEqual(entries[-1], "end 0", log)
        self.assertEqual([e for e in entries if e.startswith(("begin", "end"))], ["begin 0", "end 0"], log)
        self.assertTrue(any(e.startswith("value 0 ") for e in entries), log)
        self.assertTrue(wait_until(lambda: self.host.send("focus") == "focus host", 10), self.host.send("focus"))

    def test_6_host_change_of_target_lights_its_button(self):
        self.open_drawer()

        def lit_centre():
            lit = Screen(self.server.display).matching(lambda p: p[1] > 190 and p[0] < 160 and p[2] < 170,
                                                       DRAWER_CONTROLS)
            return sum(x for x, _ in lit) / len(lit) if lit else None

        centres = [wait_until(lit_centre, 10)]
        self.assertIsNotNone(centres[0], "no target button is lit")
        for normalised in ("0.333333", "1", "0"):
            previous = centres[-1]
            self.host.send(f"param 1 {normalised}")
            centre = wait_until(lambda: (lambda c: c if c is not None and abs(c - previous) > 20 else None)(lit_centre()),
                                10)
            self.assertIsNotNone(centre, f"the lit button did not move for target {normalised}")
            centres.append(centre)
        self.screen("target-off")
        off, streaming, ebu, off_again = centres
        self.assertTrue(off < streaming < ebu, centres)
        self.assertAlmostEqual(off_again, off, delta=3)

    def test_7_editor_closed_with_its_drawer_open_reopens_at_560_by_360(self):
        self.open_drawer()
        self.close_editor()
        self.open_editor()
        self.assertEqual(self.host.send("size"), "size 560 360 fixed")

    def test_8_ten_openings_leave_no_engine_process_and_no_thread_behind(self):
        # Figures after one full open and close, when the framework has made its display
        # connection and started its own threads.
        if self.host.send("size") == "size none":
            self.open_editor()
        self.close_editor()
        threads, descriptors = self.host.count("task"), self.host.descriptors()

        for _ in range(10):
            self.open_editor()
            self.assertTrue(self.host.helpers(), "the web view runs no engine process")
            self.close_editor()

        self.assertTrue(wait_until(lambda: self.host.count("task") <= threads, 10),
                        f"{threads} threads became {self.host.count('task')}")
        left = sorted(set(self.host.descriptors().items()) - set(descriptors.items()))
        self.assertEqual(left, [], "descriptors left open by closed editors")
        self.assertEqual([line for line in self.host.errors if "Resource not found" in line], [])
        self.assertEqual(self.host.x_errors(), [])
        self.assertEqual(self.host.process.poll(), None, "the host ended")

    def test_9_a_chosen_file_that_cannot_be_measured_ends_in_the_error_text(self):
        self.open_drawer()
        zone = lambda: self.screen().crop(*DROP_ZONE_TEXT)
        with tempfile.TemporaryDirectory() as folder:
            junk, tone, empty = (os.path.join(folder, name) for name in ("junk.wav", "tone.wav", "empty.wav"))
            with open(junk, "wb") as f:
                f.write(b"RIFF, but nothing of a wave file" * 100)
            write_tone(tone)
            open(empty, "wb").close()

            def settled_apart_from(*others):
                def settled():
                    shown = zone()
                    time.sleep(1)
                    return shown if shown not in others and zone() == shown else None
                return settled

            # The error text names no file: once it stands, it looks the same for every file.
            idle = zone()
            self.choose_file(junk)
            error = wait_until(settled_apart_from(idle), 10)
            self.assertIsNotNone(error, "the zone did not settle on the error text")
            self.screen("file-error")

            # A measured file's reading stands first, so that only the empty file can bring the
            # error text back.
            self.choose_file(tone)
            self.assertIsNotNone(wait_until(settled_apart_from(idle, error), 10), "the zone did not settle on a reading")
            self.choose_file(empty)
            self.assertTrue(wait_until(lambda: zone() == error, 10), "an empty file did not end in the error text")


class EditorUnderClicks(HostedEditor, unittest.TestCase):
    """A host with small buffers: most blocks end between two of the editor's reads, and a click
    in any of them must still reach the OVER lamps and the true-peak maximum."""

    LAMPS = [(254, 36), (525, 36)]

    def setUp(self):
        self.config = tempfile.TemporaryDirectory()
        self.start_host(dict(os.environ, XDG_CONFIG_HOME=self.config.name))
        self.open_editor()

    def tearDown(self):
        self.stop_host()
        self.config.cleanup()

    def lamps_lit(self, shot):
        return all(shot.pixel(x, y)[0] > 200 and shot.pixel(x, y)[1] < 140 for x, y in self.LAMPS)

    def test_every_click_reaches_the_over_lamps_and_the_true_peak_maximum(self):
        self.host.send("pause")
        at_rest = self.screen().field("true peak")
        self.host.send("tone -40")

        # What a click reads when it lies in the last block before a read: one whole block, stepped.
        self.host.send("clicks 5")
        self.host.send("step 1")
        self.assertTrue(wait_until(lambda: self.lamps_lit(self.screen()), 5), "a stepped click lit no lamp")
        click_reads = self.screen("click-in-last-block").field("true peak")
        self.assertNotEqual(click_reads, at_rest)

        self.host.send("clicks 0")
        self.host.send("step 10")
        self.click(STRIP_X + 2.5 * FIELD_W, STRIP_Y + FIELD_H / 2)
        self.assertTrue(wait_until(lambda: self.screen().field("true peak") != click_reads, 10),
                        "the true-peak maximum was not reset")

        # Single clicks in 64-frame blocks paced as a device paces them: one block in twelve
        # ends at a read, so a click that only the last block before a read could carry would
        # show once in twelve. Counted, not timed: each click may take as long as it needs.
        self.host.send("blocks 64")
        self.host.send("resume")
        for index in range(3):
            self.host.send("clicks 400 1")
            self.assertTrue(wait_until(lambda: self.screen().field("true peak") == click_reads, 10),
                            f"the true-peak maximum did not reach click {index}'s reading")
            self.click(STRIP_X + 2.5 * FIELD_W, STRIP_Y + FIELD_H / 2)
            self.assertTrue(wait_until(lambda: self.screen().field("true peak") != click_reads, 10),
                            "the true-peak maximum was not reset")

        # A click every 400 ms keeps both lamps lit, each held for 1.2 s; the single clicks'
        # holds end first.
        self.assertTrue(wait_until(lambda: not self.lamps_lit(self.screen()), 5), "the lamps stayed lit")
        self.host.send("clicks 400")
        self.assertTrue(wait_until(lambda: self.lamps_lit(self.screen()), 5), "no click lit the lamps")
        for index in range(5):
            time.sleep(0.4)
            self.assertTrue(self.lamps_lit(self.screen(f"clicks-{index}")), f"both OVER lamps lit at {index}")


class EditorInAWindowTheHostHides(HostedEditor, unittest.TestCase):
    """Hosts close a plug-in's window by unmapping it and reopen it by mapping it again, and
    nothing in the editor hears of it: meanwhile the page is told that it is hidden, so that the
    editor costs little, and the meters go on measuring; shown again, the page is live."""

    CPU_WINDOW = 3.0

    def setUp(self):
        self.config = tempfile.TemporaryDirectory()
        self.start_host(with_inspector(dict(os.environ, XDG_CONFIG_HOME=self.config.name)))
        self.inspector = PageInspector(self.env)

    def tearDown(self):
        self.stop_host()
        self.config.cleanup()

    def tree_cpu(self):
        """The CPU seconds that the host and its web engine use over the next few seconds."""
        before = self.host.tree_cpu_seconds()
        time.sleep(self.CPU_WINDOW)
        return self.host.tree_cpu_seconds() - before

    def test_hidden_page_costs_little_and_misses_nothing_and_is_live_once_shown(self):
        self.open_editor()
        self.host.send("tone -18")
        self.assertTrue(self.needles_at(ZERO_VU_DEGREES, STEADY_WAIT), "no 0 VU before hiding")
        steady_maximum = self.screen().field("true peak")
        self.assertEqual(self.inspector.visibility(), "visible")
        shown = self.tree_cpu()

        self.assertEqual(self.host.send("hide"), "hidden")
        self.assertTrue(wait_until(lambda: self.inspector.visibility() == "hidden", 5),
                        f"the page says it is {self.inspector.visibility()}")
        hidden = self.tree_cpu()
        self.assertLess(hidden, 0.6 * shown, f"{hidden:.2f} s of CPU hidden against {shown:.2f} s shown")

        # A louder second while hidden raises the true-peak maximum, then silence for long
        # enough that no read after showing still carries it.
        self.host.send("tone -6")
        time.sleep(1)
        self.host.send("tone -300")
        time.sleep(0.5)

        self.assertEqual(self.host.send("show"), "shown")
        self.assertTrue(wait_until(lambda: self.inspector.visibility() == "visible", 5),
                        f"the page says it is {self.inspector.visibility()}")
        self.assertTrue(self.needles_at(-50, 10), "the needles did not come to rest once shown")
        self.assertTrue(self.screen("shown-again").field("true peak") != steady_maximum,
                        "the maximum missed what came while the window was hidden")
        self.host.send("tone -18")
        self.assertTrue(self.needles_at(ZERO_VU_DEGREES, 10), "the meters did not move again")
        self.assertEqual(self.host.x_errors(), [])


class EditorEmbeddedDeeperUnderAWindowManager(HostedEditor, unittest.TestCase):
    """A host that embeds the editor one window deeper, in an embedding window of its own, on a
    desktop with a window manager: after a click on the meters, the chevron or the knob the
    keyboard focus is back with the host's top-level window, and a key pressed then reaches it."""

    def setUp(self):
        self.config = tempfile.TemporaryDirectory()
        self.start_host(dict(os.environ, XDG_CONFIG_HOME=self.config.name, XDG_CACHE_HOME=self.config.name),
                        window_manager=True)

    def tearDown(self):
        self.stop_host()
        self.config.cleanup()

    def press_and_release(self, x, y):
        """A click as a hand makes it: the button comes up once the press has taken the keyboard
        focus into the editor; then the pointer leaves the editor."""
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "mousedown", "1"], env=self.env, check=True,
                       timeout=30)
        pressed = wait_until(lambda: self.host.send("focus") == "focus plugin", 10)
        subprocess.run(["xdotool", "mouseup", "1", "mousemove", "--sync", str(WIDTH + 200), "700"], env=self.env,
                       check=True, timeout=30)
        self.assertTrue(pressed, "the press took no keyboard focus into the editor")

    def test_after_a_click_in_the_editor_the_host_takes_the_keys(self):
        self.open_editor("open nested")
        for control, point in (("meters", (WIDTH / 2, 100)), ("chevron", CHEVRON), ("knob", KNOB)):
            with self.subTest(control=control):
                self.host.send("keys")
                self.press_and_release(*point)
                self.assertTrue(wait_until(lambda: self.host.send("focus") == "focus host", 10),
                                self.host.send("focus"))
                subprocess.run(["xdotool", "key", "space"], env=self.env, check=True, timeout=30)
                self.assertTrue(wait_until(lambda: self.host.send("keys") == "keys spacebar", 10),
                                "the key did not reach the host's window")
        # The chevron opened the drawer, so the knob was there to be clicked.
        self.assertEqual(self.host.send("size"), "size 560 560 fixed")


class EditorWhenAProcessEnds(HostedEditor, unittest.TestCase):
    """Either side of the web view may end without warning: its own process crashing under an
    open editor, or the host crashing under the web view. The other side goes on or goes too,
    without spinning and without an X error."""

    def setUp(self):
        self.config = tempfile.TemporaryDirectory()
        self.start_host(dict(os.environ, XDG_CONFIG_HOME=self.config.name))

    def tearDown(self):
        self.stop_host()
        self.config.cleanup()

    def test_host_outlives_its_web_view_process_and_still_opens_editors(self):
        self.open_editor()
        web_view = self.host.children()
        self.assertEqual(len(web_view), 1, self.host.helpers())
        os.kill(web_view[0], signal.SIGKILL)

        before = self.host.cpu_seconds()
        time.sleep(3)
        self.assertEqual(self.host.process.poll(), None, "the host ended:\n" + "".join(self.host.errors[-20:]))
        self.assertLess(self.host.cpu_seconds() - before, 1.5, "the host spins on the ended process")

        self.close_editor()
        self.open_editor()
        self.close_editor()
        self.assertEqual(self.host.x_errors(), [])

    def test_web_view_processes_end_with_their_host(self):
        self.open_editor()
        helpers = self.host.helpers()
        self.assertTrue(helpers)
        os.kill(self.host.process.pid, signal.SIGKILL)
        self.host.process.wait(timeout=10)

        def running():
            return [pid for pid in helpers if os.path.exists(f"/proc/{pid}") and stat_fields(pid)[0] != "Z"]

        self.assertTrue(wait_until(lambda: not running(), 10), f"still running: {running()}")


class EditorInAFreshHome(HostedEditor, unittest.TestCase):
    """A user's first two openings, with no XDG folders set: after each, everything the web view
    wrote lies inside the editor's own folder, so that no folders pile up elsewhere."""

    maxDiff = None  # a failure lists every stray path

    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.TemporaryDirectory()
        env = {name: value for name, value in os.environ.items() if not name.startswith("XDG_")}
        cls.start_host(dict(env, HOME=cls.home.name))

    @classmethod
    def tearDownClass(cls):
        cls.stop_host()
        cls.home.cleanup()

    def entries_outside_own_folder(self):
        own = os.path.join(".config", "Tarnwell", "WebView2-v2")
        found = []
        for folder, subfolders, files in os.walk(self.home.name):
            for name in subfolders + files:
                path = os.path.relpath(os.path.join(folder, name), self.home.name)
                if not (path == own or path.startswith(own + os.sep) or own.startswith(path + os.sep)):
                    found.append(path)
        # GTK's settings client keeps one file here that every GTK program shares.
        return sorted(set(found) - {".cache", ".cache/dconf", ".cache/dconf/user"})

    def test_two_openings_write_nothing_outside_the_editors_own_folder(self):
        for opening in (1, 2):
            self.open_editor()
            self.close_editor()
            self.assertEqual(self.entries_outside_own_folder(), [], f"after opening {opening}")
        own = os.path.join(self.home.name, ".config", "Tarnwell", "WebView2-v2")
        self.assertEqual(sorted(os.listdir(own)), ["cache", "data"])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[4:]])
