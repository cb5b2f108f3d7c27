"""The built-in clock face (app 111) as the simulator shows it after start: the built
simulator with its runtime tree, the wall clock pinned by libfaketime and the time zone by TZ,
its frames read from the control server. The face is drawn from its view by the JavaScript
runner, its hands turned by the clock widget.

Usage: clockface_blackbox.py PATH_TO_VELQOR_SIM [unittest names...]
"""

import asyncio
import math
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "host", "simcontrol"))
import control_server_blackbox as bb  # noqa: E402

FAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1"
# 2026-03-05 08:08:30 UTC. The clock starts there and runs on (the monotonic clock is left
# alone, so timers behave); the first frames come well within that minute.
PINNED = 1772698110
CENTRE = (174, 125)
HAND = (0xE8, 0xEC, 0xF0)  # hour and minute hands
DIAL = (0x10, 0x18, 0x20)
DIGITS = (0x9A, 0xA6, 0xB2)  # the hour and minute digits below the centre


def near(colour, expected, tolerance=24):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


def at_angle(frame, degrees, radius):
    """The pixel `radius` from the dial's centre, `degrees` clockwise from 12."""
    a = math.radians(degrees)
    x = round(CENTRE[0] + radius * math.sin(a))
    y = round(CENTRE[1] - radius * math.cos(a))
    return bb.pixel(frame, x, y)


class PinnedFace(unittest.TestCase):
    def face_at(self, tz, shown=bb.shows_clock):
        """The first frame that shows the clock face (and passes `shown`), with TZ and the
        wall clock pinned."""
        self.assertTrue(os.path.exists(FAKETIME), "libfaketime is missing: run scripts/setup")
        env = {"TZ": tz, "LD_PRELOAD": FAKETIME, "FAKETIME_FMT": "%s",
               "FAKETIME": "@%d" % PINNED, "DONT_FAKE_MONOTONIC": "1"}
        # Under the sanitizer presets the preloaded clock comes before the sanitizer's runtime,
        # which it would otherwise refuse.
        env["ASAN_OPTIONS"] = ":".join(
            o for o in (os.environ.get("ASAN_OPTIONS", ""), "verify_asan_link_order=0") if o)
        sim = bb.Simulator(env, runtime=True)
        self.addCleanup(sim.close)

        async def body():
            async with bb.connect(sim.uri()) as ws:
                self.assertIn('"result"', await bb.call(
                    ws, '{"jsonrpc":"2.0","method":"initialize","params":{},"id":1}'))
                await bb.display_off_and_on(ws, 2)
                return await bb.frame_until(ws, lambda frame: bb.shows_clock(frame) and shown(frame))
        frame = asyncio.run(asyncio.wait_for(body(), bb.TEST_WATCHDOG_S))
        # App 111 is the script face, run by the JavaScript runner from its manifest.
        for line in ("JS Application Compatibility Version: 6.0.0",
                     "Calyx clock face started"):
            self.assertIsNotNone(sim.seen_or_wait_for_line(line), "\n".join(sim.seen[-40:]))
        return frame

    def test_hands_show_the_local_time_of_the_pinned_zone(self):
        # (TZ, local hour) at the pinned instant; the minute is 8 in both.
        cases = [("UTC0", 8), ("XST-2", 10), ("YST+5", 3)]
        for tz, hour in cases:
            with self.subTest(tz=tz):
                frame = self.face_at(tz)
                hour_angle = (hour % 12 + 8.5 / 60) * 30
                minute_angle = 8 * 6
                # The hour hand is short: along its angle at 45 px, not at 80.
                self.assertTrue(near(at_angle(frame, hour_angle, 45), HAND))
                self.assertTrue(near(at_angle(frame, hour_angle, 80), DIAL))
                # The minute hand reaches 80 px.
                self.assertTrue(near(at_angle(frame, minute_angle, 80), HAND))
                # Where the other zones would put the hour hand, the dial shows.
                for _, other in cases:
                    if other != hour:
                        other_angle = (other % 12 + 8.5 / 60) * 30
                        self.assertTrue(near(at_angle(frame, other_angle, 45), DIAL),
                                        "hour %d drawn under %s" % (other, tz))

    def test_digits_show_the_minute_tick_of_the_pinned_zone(self):
        # The script fills the digits from the clock module's first tick: "08" minutes in every
        # zone, "08" and "10" hours. Before a tick the boxes hold two dots only.
        def lit(frame, x0, x1):
            return {(x, y) for y in range(148, 184) for x in range(x0, x1)
                    if near(bb.pixel(frame, x, y), DIGITS, 40)}

        # The hands are drawn as the view loads, the digits only once the script has had its
        # first tick: under load a frame may come between the two.
        shown = {}
        for tz in ("UTC0", "XST-2"):
            frame = self.face_at(tz, lambda f: len(lit(f, 176, 348)) > 60)
            shown[tz] = (lit(frame, 0, 172), lit(frame, 176, 348))
            self.assertGreater(len(shown[tz][1]), 60, "no minute digits under %s" % tz)
        self.assertEqual(shown["UTC0"][1], shown["XST-2"][1])
        self.assertNotEqual(len(shown["UTC0"][0]), len(shown["XST-2"][0]))


if __name__ == "__main__":
    bb.SIMULATOR = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
