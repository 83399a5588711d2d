#!/usr/bin/python3
"""The editor when it is treated roughly: closed by a hurried host right after it opened, and
its web engine's processes killed, stopped or kept from starting under it. Each class runs as a
CTest test of its own.

usage: editor_stress_e2e.py <tarnwell-editor-host> <bundle.vst3> <screenshot folder> [unittest args]

With TARNWELL_PROCESS_CALLS_INTERPOSER naming the interposer library, the hosts run with it
preloaded: fork() fails while a file of the test exists, and a signal or wait for anything but a
real child is held back and reported, which fails the test.
"""
import contextlib
import os
import signal
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
from editor_e2e import STEADY_WAIT, HostedEditor
from editor_session import (CHEVRON, METER_HEIGHT, PIVOTS, RADIUS, WIDTH, ZERO_VU_DEGREES, dial_paper,
                            wait_until)


class StressedEditor(HostedEditor):
    RECOVERY_WAIT = 10.0
    PROCESSES = {"page": lambda host: host.page_processes(), "web view": lambda host: host.children()}

    @contextlib.contextmanager
    def fresh_host(self):
        """A host of its own, with the interposer preloaded where there is one."""
        interposer = os.environ.get("TARNWELL_PROCESS_CALLS_INTERPOSER")
        with tempfile.TemporaryDirectory() as folder:
            self.fork_failure = os.path.join(folder, "fail-fork")
            env = dict(os.environ, XDG_CONFIG_HOME=folder, TARNWELL_FAIL_FORK=self.fork_failure)
            if interposer:
                env["LD_PRELOAD"] = interposer
            self.start_host(env)
            try:
                yield
            finally:
                self.stop_host()
            self.assertEqual([line for line in self.host.errors if line.startswith("held back")], [])

    def end(self, process, signal_number=signal.SIGKILL):
        """Sends the signal to the one process of the kind; returns its id."""
        found = self.PROCESSES[process](self.host)
        self.assertEqual(len(found), 1, self.host.helpers())
        os.kill(found[0], signal_number)
        return found[0]

    def notice_shown(self):
        shot = self.screen()
        # Dark, no dial paper, and light lettering across the middle.
        return (not any(dial_paper(shot.pixel(p[0], p[1] - 0.45 * RADIUS)) for p in PIVOTS)
                and shot.luminance(20, 20) < 40
                and shot.matching(lambda rgb: min(rgb) > 170, (140, 145, 280, 40)))

    def answering_until(self, condition, timeout):
        """Waits for the condition while the host is asked something all along: each answer must
        come within a few seconds, as a host whose interface never freezes gives them. Returns
        the condition's result and the longest wait for an answer."""
        longest = 0.0
        deadline = time.monotonic() + timeout
        while True:
            asked = time.monotonic()
            self.host.send("size", timeout=5)
            longest = max(longest, time.monotonic() - asked)
            result = condition()
            if result or time.monotonic() >= deadline:
                return result, longest

    def stop_the_meters(self, process, level):
        """With a tone that reads 0 VU at the given level flowing: ends the process, waits for
        the page to come back, and ends it again, so that the notice shows."""
        self.end(process)
        for tone, degrees in ((-300, -50), (level, ZERO_VU_DEGREES)):
            self.host.send(f"tone {tone}")
            self.assertTrue(self.needles_at(degrees, self.RECOVERY_WAIT), "the page did not come back")
        self.end(process)
        self.assertTrue(wait_until(self.notice_shown, 5), "no notice that the meters stopped")

    def hide_and_show(self):
        """As hosts close a plug-in's window by hiding it, and open it again."""
        self.assertEqual(self.host.send("hide"), "hidden")
        time.sleep(0.5)
        self.assertEqual(self.host.send("show"), "shown")


class EditorWhosePageEnds(StressedEditor, unittest.TestCase):
    """The web engine's page process or the web view's own process ends under an open editor
    (an engine crash, the out-of-memory killer): the page comes back with live meters within
    seconds, with the true-peak maximum, also when it ends while it loads, and a host that
    closes the editor at once is not upset by it."""

    def test_page_comes_back_with_live_meters_and_the_parameters(self):
        for process in self.PROCESSES:
            with self.subTest(process=process), self.fresh_host():
                self.open_editor()
                # A reference of -24 dBFS, which only the parameter relay tells the page.
                self.host.send("param 0 0")
                self.host.send("tone -24")
                self.assertTrue(self.needles_at(ZERO_VU_DEGREES, STEADY_WAIT), "no 0 VU before the end")
                self.open_drawer()

                self.end(process)
                self.host.send("tone -300")
                # Bringing the page back never holds up the host, not even to wait for the ended process.
                at_rest, longest = self.answering_until(lambda: self.needles_at(-50, 0), self.RECOVERY_WAIT)
                self.assertTrue(at_rest, "the needles did not come to rest")
                self.assertLess(longest, 1.0, "the host stopped answering")
                self.host.send("tone -24")
                self.assertTrue(self.needles_at(ZERO_VU_DEGREES, self.RECOVERY_WAIT), "the meters did not move again")

                # The page comes back with its drawer closed, and the window with it.
                self.assertTrue(wait_until(lambda: self.host.send("size") == "size 560 360 fixed", 5),
                                self.host.send("size"))
                self.click(*CHEVRON)
                self.assertTrue(wait_until(lambda: self.host.send("size") == "size 560 560 fixed", 5),
                                "the chevron does not answer")
                self.close_editor()
                self.assertEqual(self.host.x_errors(), [])

    def test_page_that_comes_back_under_clicks_goes_on_with_the_true_peak_maximum(self):
        def red(field):
            return any(r > 180 and g < 140 and b < 120 for r, g, b in zip(field[0::3], field[1::3], field[2::3]))

        for process in self.PROCESSES:
            with self.subTest(process=process), self.fresh_host():
                self.open_editor()
                # A 0 dBFS click every 100 ms over a quiet tone.
                self.host.send("tone -40")
                self.host.send("clicks 100")
                click_reads = wait_until(lambda: (lambda f: f if red(f) else None)(self.screen().field("true peak")),
                                         STEADY_WAIT)
                self.assertIsNotNone(click_reads, "TRUE PEAK did not show the clicks in red")

                self.end(process)
                self.host.send("clicks 0")
                # Needles at 0 VU come only from the page brought back; the tone's own true peak
                # lies far below the clicks'.
                self.host.send("tone -18")
                self.assertTrue(self.needles_at(ZERO_VU_DEGREES, self.RECOVERY_WAIT), "the meters did not move again")
                self.assertTrue(wait_until(lambda: self.screen().field("true peak") == click_reads, 2),
                                "the page came back without the true-peak maximum")
                self.screen(f"true-peak-kept-{process.replace(' ', '-')}")

    def test_page_that_ends_while_it_loads_comes_back(self):
        with self.fresh_host():
            self.host.send("tone -18")
            for delay in (0.05, 0.1, 0.15, 0.1, 0.05):
                with self.subTest(delay=delay):
                    self.assertTrue(self.host.send("open").startswith("open "))
                    self.assertTrue(wait_until(self.host.page_processes, 30), "no page process")
                    time.sleep(delay)
                    self.end("page")
                    back = self.needles_at(ZERO_VU_DEGREES, self.RECOVERY_WAIT + STEADY_WAIT)
                    self.screen(f"ended-while-loading-{delay}")
                    self.close_editor()
                    self.assertTrue(back, "the page did not come back")

    def test_editor_closed_right_after_its_process_was_killed(self):
        with self.fresh_host():
            for attempt in range(12):
                process = list(self.PROCESSES)[attempt % 2]
                with self.subTest(attempt=attempt, process=process):
                    self.assertTrue(self.host.send("open").startswith("open "))
                    self.assertTrue(wait_until(lambda: self.PROCESSES[process](self.host), 30), "no such process")
                    self.end(process)
                    self.assertEqual(self.host.send("close"), "closed")
            self.host.stop()
            self.assertEqual(self.host.process.returncode, 0, "".join(self.host.errors[-20:]))


class EditorWhoseMetersStopped(StressedEditor, unittest.TestCase):
    """A page that ends again right after coming back leaves a plain notice, never a frozen face,
    until a click on it or the host showing the window again starts the meters afresh; closing
    that editor leaves another instance's editor running."""

    def test_page_that_ends_again_right_after_coming_back_shows_that_the_meters_stopped(self):
        for process in self.PROCESSES:
            with self.subTest(process=process), self.fresh_host():
                self.open_editor()
                self.host.send("tone -18")
                self.stop_the_meters(process, -18)
                self.screen(f"meters-stopped-{process.replace(' ', '-')}")
                self.assertTrue(wait_until(lambda: not self.host.helpers(), 10), "the web engine was started again")
                before = self.host.cpu_seconds()
                time.sleep(2)
                self.assertLess(self.host.cpu_seconds() - before, 0.5, "the host spins")

                self.close_editor()
                self.open_editor()
                self.close_editor()
                self.assertEqual(self.host.x_errors(), [])

    def test_stopped_meters_start_afresh_when_the_host_shows_the_editor_again_or_on_a_click(self):
        ways = {"shown again": self.hide_and_show, "click": lambda: self.click(WIDTH // 2, METER_HEIGHT // 2)}
        for way, start_again in ways.items():
            with self.subTest(way=way), self.fresh_host():
                self.open_editor()
                # A reference of -24 dBFS, which only the parameter relay tells the page.
                self.host.send("param 0 0")
                self.host.send("tone -24")
                self.stop_the_meters("page", -24)

                start_again()
                self.assertTrue(self.needles_at(ZERO_VU_DEGREES, self.RECOVERY_WAIT),
                                "no live meters at the kept reference")
                self.screen(f"meters-started-again-{way.replace(' ', '-')}")
                self.host.send("tone -300")
                self.assertTrue(self.needles_at(-50, self.RECOVERY_WAIT), "the needles did not come to rest")
                self.close_editor()
                self.assertEqual(self.host.x_errors(), [])

    def test_an_editor_that_gave_up_leaves_another_instances_editor_running(self):
        with self.fresh_host():
            self.open_editor()
            self.host.send("tone -18")
            self.stop_the_meters("web view", -18)

            # The second editor's pipes take the descriptors that the first one gave up.
            self.assertEqual(self.host.send("instance 1"), "instance 1")
            second_window = self.host.send("open").split()[1]
            self.host.send("tone -18")
            self.assertTrue(self.needles_at(ZERO_VU_DEGREES, STEADY_WAIT, second_window), "the second editor is not live")
            second_processes = set(self.host.helpers())

            self.host.send("instance 0")
            self.assertEqual(self.host.send("close"), "closed")

            # The second editor goes on with the same processes: none of its pipes was closed under it.
            self.host.send("instance 1")
            for level, degrees in ((-300, -50), (-18, ZERO_VU_DEGREES)):
                self.host.send(f"tone {level}")
                self.assertTrue(self.needles_at(degrees, self.RECOVERY_WAIT, second_window), "the second editor stopped")
            self.assertEqual(set(self.host.helpers()), second_processes)


class EditorWhoseProcessesStopAnswering(StressedEditor, unittest.TestCase):
    """A web engine process that stops answering instead of ending (stopped by a signal, hung):
    the host never waits on it, the page comes back, and closing ends in a bounded time."""

    def test_stopped_process_is_ended_and_the_page_comes_back_while_the_host_answers(self):
        for process in self.PROCESSES:
            with self.subTest(process=process), self.fresh_host():
                self.open_editor()
                self.host.send("tone -18")
                self.assertTrue(self.needles_at(ZERO_VU_DEGREES, STEADY_WAIT), "no 0 VU before the stop")

                stopped = self.end(process, signal.SIGSTOP)
                self.host.send("tone -300")
                at_rest, _ = self.answering_until(lambda: self.needles_at(-50, 0), 3 * self.RECOVERY_WAIT)
                self.assertTrue(at_rest, "the page did not come back")
                self.host.send("tone -18")
                self.assertTrue(self.needles_at(ZERO_VU_DEGREES, self.RECOVERY_WAIT), "the meters did not move again")
                self.assertNotIn(stopped, self.host.helpers())
                self.close_editor()

    def test_editor_with_a_stopped_process_closes(self):
        for process in self.PROCESSES:
            with self.subTest(process=process), self.fresh_host():
                self.open_editor()
                self.end(process, signal.SIGSTOP)
                self.assertEqual(self.host.send("close", timeout=10), "closed")
                self.assertTrue(wait_until(lambda: not self.host.helpers(), 10), self.host.helpers())


class EditorWhoseProcessCannotStart(StressedEditor, unittest.TestCase):
    """The web view's process cannot be started (fork fails at the process limit or under strict
    overcommit), at the first opening or when it is replaced: the editor says that the meters
    stopped, the host goes on, and no process but the editor's own is signalled or waited for."""

    def test_notice_instead_of_a_display_and_the_host_goes_on(self):
        if "TARNWELL_PROCESS_CALLS_INTERPOSER" not in os.environ:
            self.skipTest("no interposer")
        with self.fresh_host():
            self.open_editor()
            self.host.send("tone -18")
            self.assertTrue(self.needles_at(ZERO_VU_DEGREES, STEADY_WAIT), "no 0 VU before the end")

            open(self.fork_failure, "w").close()
            self.end("web view")
            self.assertTrue(wait_until(self.notice_shown, self.RECOVERY_WAIT), "no notice when the replacement failed")
            self.assertTrue(wait_until(lambda: not self.host.helpers(), 10), self.host.helpers())
            self.assertEqual(self.host.send("close"), "closed")

            self.assertTrue(self.host.send("open").startswith("open "))
            self.assertTrue(wait_until(self.notice_shown, self.RECOVERY_WAIT), "no notice when the first start failed")
            self.assertEqual(self.host.send("close"), "closed")

            os.remove(self.fork_failure)
            self.open_editor()
            self.assertTrue(self.needles_at(ZERO_VU_DEGREES, STEADY_WAIT), "no live meters once processes start again")
            self.close_editor()


class EditorClosedAsSoonAsItOpens(HostedEditor, unittest.TestCase):
    """A hurried user or a host that opens a view only to probe it: the editor is closed while
    its web view's window is still being embedded."""

    def test_forty_quick_openings_three_times_and_the_host_ends_normally(self):
        for attempt in range(3):
            with self.subTest(attempt=attempt), self.fresh_host():
                for _ in range(40):
                    self.assertTrue(self.host.send("open").startswith("open "))
                    self.assertEqual(self.host.send("close"), "closed")
                self.host.stop()
                self.assertEqual(self.host.process.returncode, 0, "".join(self.host.errors[-20:]))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[4:]])
