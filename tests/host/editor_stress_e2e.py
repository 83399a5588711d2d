#!/usr/bin/python3
"""The editor when it is treated roughly: closed by a hurried host right after it opened, and
its web engine's processes killed under it. Each class runs as a CTest test of its own.

usage: editor_stress_e2e.py <tarnwell-editor-host> <bundle.vst3> <screenshot folder> [unittest args]
"""
import os
import signal
import sys
import time
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
from editor_e2e import STEADY_WAIT, HostedEditor
from editor_session import (CHEVRON, METER_HEIGHT, PIVOTS, RADIUS, WIDTH, ZERO_VU_DEGREES, dial_paper,
                            wait_until)


class EditorWhosePageEnds(HostedEditor, unittest.TestCase):
    """The web engine's page process or the web view's own process ends under an open editor
    (an engine crash, the out-of-memory killer): the page comes back with live meters within
    seconds, and a page that ends again right after leaves a plain notice, never a frozen face,
    until a click on it or the host showing the window again starts the meters afresh."""

    RECOVERY_WAIT = 10.0
    ENDING = {"page": lambda host: host.page_processes(), "web view": lambda host: host.children()}

    def end(self, process):
        """Kills the one process of the kind; returns its id."""
        found = self.ENDING[process](self.host)
        self.assertEqual(len(found), 1, self.host.helpers())
        os.kill(found[0], signal.SIGKILL)
        return found[0]

    def test_page_comes_back_with_live_meters_and_the_parameters(self):
        for process in self.ENDING:
            with self.subTest(process=process), self.fresh_host():
                self.open_editor()
                # A reference of -24 dBFS, which only the parameter relay tells the page.
                self.host.send("param 0 0")
                self.host.send("tone -24")
                self.assertTrue(self.needles_at(ZERO_VU_DEGREES, STEADY_WAIT), "no 0 VU before the end")
                self.open_drawer()

                self.end(process)
                self.host.send("tone -300")
                self.assertTrue(self.needles_at(-50, self.RECOVERY_WAIT), "the needles did not come to rest")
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

    def notice_shown(self):
        shot = self.screen()
        # Dark, no dial paper, and light lettering across the middle.
        return (not any(dial_paper(shot.pixel(p[0], p[1] - 0.45 * RADIUS)) for p in PIVOTS)
                and shot.luminance(20, 20) < 40
                and shot.matching(lambda rgb: min(rgb) > 170, (140, 145, 280, 40)))

    def test_page_that_comes_back_under_clicks_goes_on_with_the_true_peak_maximum(self):
        def red(field):
            return any(r > 180 and g < 140 and b < 120 for r, g, b in zip(field[0::3], field[1::3], field[2::3]))

        for process in self.ENDING:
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

    def stop_the_meters(self, process):
        """With a 0 VU tone flowing: ends the process, waits for the page to come back, and ends
        it again, so that the notice shows."""
        ended = self.end(process)
        self.assertTrue(wait_until(lambda: self.ENDING[process](self.host) not in ([], [ended]), 5),
                        "the page did not come back")
        self.assertTrue(self.needles_at(ZERO_VU_DEGREES, self.RECOVERY_WAIT), "the meters did not move again")
        self.end(process)
        self.assertTrue(wait_until(self.notice_shown, 5), "no notice that the meters stopped")

    def hide_and_show(self):
        """As hosts close a plug-in's window by hiding it, and open it again."""
        self.assertEqual(self.host.send("hide"), "hidden")
        time.sleep(0.5)
        self.assertEqual(self.host.send("show"), "shown")

    def test_page_that_ends_again_right_after_coming_back_shows_that_the_meters_stopped(self):
        for process in self.ENDING:
            with self.subTest(process=process), self.fresh_host():
                self.open_editor()
                self.host.send("tone -18")
                self.stop_the_meters(process)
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
                self.stop_the_meters("page")

                start_again()
                self.assertTrue(self.needles_at(ZERO_VU_DEGREES, self.RECOVERY_WAIT),
                                "no live meters at the kept reference")
                self.screen(f"meters-started-again-{way.replace(' ', '-')}")
                self.host.send("tone -300")
                self.assertTrue(self.needles_at(-50, self.RECOVERY_WAIT), "the needles did not come to rest")
                self.close_editor()
                self.assertEqual(self.host.x_errors(), [])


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
