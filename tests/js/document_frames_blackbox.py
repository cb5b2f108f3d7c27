"""What a script's changes to its view look like on the front end: an app of our own installed
through the developer tools' fake relay changes a text, a fill, a visibility, a group's
transform and a gradient, one at a time on the tools' evaluations, and each frame the control
server streams afterwards (the display reduced 4 x 4 from the window) is compared with a
golden PNG within a tolerance. A view's colour written back by the script, and the view and
script edited while the app runs (the asset monitor), are checked on pixels of the frames.

Set ZV_UPDATE_GOLDENS=1 to write the goldens from the frames instead (then look at them).

Usage: document_frames_blackbox.py PATH_TO_VELQOR_SIM [unittest names...]
"""

import asyncio
import contextlib
import os
import shutil
import sys
import tempfile
import unittest

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import runner_blackbox as rb  # noqa: E402
from runner_blackbox import bb  # noqa: E402

GOLDEN_DIR = os.path.join(HERE, "golden")
WIDTH, HEIGHT = 348, 250
TOLERANCE = 8  # per channel
QUIET_S = 1.0  # no frame for this long: the display has settled
LATE_S = 5.0

VIEW = (
    "<svg id='main' width='348' height='250' viewport-fill='#000000'>"
    "<text id='t' x='10' y='40' font-family='Open Sans' font-size='24' "
    "fill='#ffffff'>Before</text>"
    "<rect id='box' x='180' y='10' width='60' height='40' fill='#2040c0'/>"
    "<rect id='shown' x='260' y='10' width='60' height='40' fill='#20c040'/>"
    "<g id='grp'><rect x='20' y='70' width='40' height='40' fill='#e0e0e0'/></g>"
    "<gradientRect id='grad' x='10' y='170' width='320' height='60' gradient-type='linear' "
    "gradient-x2='320' gradient-y2='0' gradient-color1='black' gradient-color2='white'/>"
    "</svg>")

SCRIPT = r"""
var document = require('document');
var steps = {
  text: function () { document.getElementById('t').text = 'After'; },
  fill: function () { document.getElementById('box').style.fill = '#ff8000'; },
  visibility: function () { document.getElementById('shown').style.visibility = 'hidden'; },
  transform: function () {
    var move = document.getElementById('grp').groupTransform.translate;
    move.x = 100;
    move.y = 20;
  },
  gradient: function () {
    var g = document.getElementById('grad').gradient;
    g.colors.c1 = '#ff0000';
    g.colors.c2 = '#0000ff';
  }
};
function step(name) { steps[name](); return name; }
console.log('frames ready');
"""

STEPS = ("text", "fill", "visibility", "transform", "gradient")


class Frames:
    """Every display frame the control server streams, read as it comes so none is dropped
    for want of a reader; the latest one and when it came."""

    def __init__(self, ws):
        self.ws = ws
        self.latest = None
        self.count = 0
        self.task = asyncio.get_running_loop().create_task(self._read())

    async def _read(self):
        while True:
            message = await self.ws.recv()
            if not isinstance(message, str):
                self.latest = message
                self.count += 1

    async def settled(self, after):
        """The last frame once at least one frame newer than the `after`-th has come and
        then none for QUIET_S."""
        deadline = asyncio.get_running_loop().time() + bb.WATCHDOG_S
        while self.count <= after:
            if self.task.done():
                self.task.result()
            if asyncio.get_running_loop().time() > deadline:
                # A change that asks for no repaint never reaches the screen.
                raise AssertionError("no frame came after frame %d" % after)
            await asyncio.sleep(0.05)
        while True:
            seen = self.count
            await asyncio.sleep(QUIET_S)
            if self.count == seen:
                return self.latest

    async def until(self, condition):
        """The first frame from now on that meets `condition` (each frame waited for with
        the watchdog)."""
        loop = asyncio.get_running_loop()
        seen, deadline = self.count, loop.time() + bb.WATCHDOG_S
        while True:
            if self.task.done():
                self.task.result()
            if self.count != seen:
                seen, deadline = self.count, loop.time() + bb.WATCHDOG_S
                if condition(self.latest):
                    return self.latest
            elif loop.time() > deadline:
                raise AssertionError("no frame met the condition after frame %d" % seen)
            await asyncio.sleep(0.05)

    def stop(self):
        self.task.cancel()


def image_of(frame):
    return Image.frombytes("RGBA", (WIDTH, HEIGHT), bytes(frame)).convert("RGB")


def mismatches(frame, golden):
    """Pixels where some channel differs by more than the tolerance, and the first of them."""
    got = image_of(frame).tobytes()
    want = golden.tobytes()
    wrong, first = 0, None
    for i in range(0, len(want), 3):
        if any(abs(got[i + c] - want[i + c]) > TOLERANCE for c in range(3)):
            if wrong == 0:
                at = i // 3
                first = "(%d,%d) %s instead of %s" % (at % WIDTH, at // WIDTH,
                                                       got[i:i + 3].hex(), want[i:i + 3].hex())
            wrong += 1
    return wrong, first


class FrameTest(rb.RunnerTestCase):
    @contextlib.asynccontextmanager
    async def on_screen(self, files):
        """The relay and the display's frames of an app of ours ({name: text}), installed and
        launched while the front end reads the frames."""
        relay = await self.connected_relay()
        async with bb.connect(self.sim.uri()) as control:
            self.assertIn('"result"', await bb.call(
                control, '{"jsonrpc":"2.0","method":"initialize","params":{},"id":1}'))
            frames = Frames(control)
            try:
                await self.install_and_launch(relay, rb.bundle(rb.manifest(), files))
                yield relay, frames
            finally:
                frames.stop()
                await relay.close()


def app(script, view):
    return {"app/index.js": script, "resources/index.gui": view,
            "resources/widgets.gui": rb.WIDGETS}


class FrameGoldens(FrameTest):
    """Settled frames against the goldens named `<golden_prefix>_<name>.png`."""

    golden_prefix = "document"

    async def shown(self, frames, after, name):
        """The settled frame after the `after`-th, compared with its golden (or written as
        it). A slow machine may pause longer than QUIET_S inside a transition: frames that
        come within LATE_S after a settled one that does not match get their chance too."""
        frame = await frames.settled(after)
        self.assertEqual(len(frame), WIDTH * HEIGHT * 4)
        path = os.path.join(GOLDEN_DIR, "%s_%s.png" % (self.golden_prefix, name))
        if os.environ.get("ZV_UPDATE_GOLDENS"):
            os.makedirs(GOLDEN_DIR, exist_ok=True)
            image_of(frame).save(path)
            return frame
        golden = Image.open(path).convert("RGB")
        self.assertEqual(golden.size, (WIDTH, HEIGHT))
        deadline = asyncio.get_running_loop().time() + LATE_S
        while True:
            wrong, first = mismatches(frame, golden)
            if wrong == 0:
                return frame
            count = frames.count
            while frames.count == count and asyncio.get_running_loop().time() < deadline:
                await asyncio.sleep(0.05)
            if frames.count == count:
                break
            frame = frames.latest
        # Kept for a look beside the golden.
        seen = os.path.join(tempfile.gettempdir(), "zv_%s_%s.png" % (self.golden_prefix, name))
        image_of(frame).save(seen)
        self.fail("%s: %d pixels differ, first at %s; the frame is in %s"
                  % (name, wrong, first, seen))


class GoldenFrames(FrameGoldens):
    def test_each_change_a_script_makes_reaches_the_next_frame(self):
        async def body():
            async with self.on_screen(app(SCRIPT, VIEW)) as (relay, frames):
                await relay.console("frames ready")
                before = await self.shown(frames, 0, "initial")
                for name in STEPS:
                    with self.subTest(step=name):
                        count = frames.count
                        answer = await relay.call("app.debug.evalToString",
                                                  {"cmd": "step('%s')" % name})
                        self.assertEqual(answer.get("result"),
                                         {"success": True, "value": name})
                        after = await self.shown(frames, count, name)
                        # Each change shows: the frame is not the one before it.
                        self.assertNotEqual(after, before)
                        before = after

        self.run_async(body())


COLOUR_VIEW = ("<svg id='main' width='348' height='250' viewport-fill='#000000'>"
               "<rect id='box' x='100' y='80' width='120' height='80' fill='#ff0000'/></svg>")

COLOUR_SCRIPT = r"""
var box = require('document').getElementById('box');
function writeBack() { box.style.fill = box.style.fill; return box.style.fill; }
console.log('box reads ' + box.style.fill);
"""


def near(colour, expected, tolerance=TOLERANCE):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


class ViewColours(FrameTest):
    """A colour the view gives an element reads back as the opaque colour it is drawn in, and
    writing back what was read leaves the element as it is drawn."""

    def test_a_view_colour_written_back_leaves_the_element_as_it_is(self):
        async def body():
            async with self.on_screen(app(COLOUR_SCRIPT, COLOUR_VIEW)) as (relay, frames):
                read = await relay.console("box reads #")
                self.assertEqual(read["params"]["message"], ["box reads #FF0000"])
                shown = await frames.settled(0)
                self.assertTrue(near(bb.pixel(shown, 160, 120), (255, 0, 0)))
                count = frames.count
                answer = await relay.call("app.debug.evalToString", {"cmd": "writeBack()"})
                self.assertEqual(answer.get("result"), {"success": True, "value": "#FF0000"})
                # The write asks for a frame: it shows the box as red as before.
                shown = await frames.settled(count)
                self.assertTrue(near(bb.pixel(shown, 160, 120), (255, 0, 0)),
                                bb.pixel(shown, 160, 120))

        self.run_async(body())


RELOAD_VIEW = ("<svg id='main' width='348' height='250' viewport-fill='#000000'>"
               "<rect id='mark' x='%d' y='100' width='60' height='60' fill='#ff0000'/></svg>")

RELOAD_SCRIPT = r"""
var mark = require('document').getElementById('mark');
function paint() { mark.style.fill = '%s'; }
paint();
setInterval(paint, 300);
console.log('painted %s');
"""


class HotReload(FrameTest):
    """While the app runs, the developer edits its view and then its script in a source folder
    that the asset monitor watches over the installed app's files: each edit restarts the app,
    whose script then works on the new view (never on elements of the view that went)."""

    def setUp(self):
        self.source = tempfile.mkdtemp(prefix="zv_reload_bb_")
        self.addCleanup(shutil.rmtree, self.source, True)
        self.app_files = app(RELOAD_SCRIPT % ("#00ff00", "green"), RELOAD_VIEW % 20)
        for name, text in self.app_files.items():
            self.edit(name, text)
        # The first app installed is app 1; the monitor copies over its installed files.
        self.env = {"RESOURCES_DIRECTORY": self.source, "RESOURCES_TARGET": "apps/1/assets"}
        super().setUp()

    def edit(self, name, text):
        path = os.path.join(self.source, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)

    def test_an_edited_view_or_script_restarts_the_app(self):
        left, right = (50, 130), (270, 130)

        async def body():
            async with self.on_screen(self.app_files) as (relay, frames):
                await relay.console("painted green")
                await frames.until(lambda f: near(bb.pixel(f, *left), (0, 255, 0)))

                # The view: the mark moves to the right.
                self.edit("resources/index.gui", RELOAD_VIEW % 240)
                await relay.console("App Closed")
                await relay.console("App Started")
                await relay.console("painted green")
                await frames.until(lambda f: near(bb.pixel(f, *right), (0, 255, 0)) and
                                   near(bb.pixel(f, *left), (0, 0, 0)))

                # The script: the mark turns blue.
                self.edit("app/index.js", RELOAD_SCRIPT % ("#0000ff", "blue"))
                await relay.console("App Closed")
                await relay.console("painted blue")
                await frames.until(lambda f: near(bb.pixel(f, *right), (0, 0, 255)))
                self.assertIsNotNone(self.sim.seen_or_wait_for_line("painted blue"))
                self.assertFalse([line for line in self.sim.seen
                                  if "nonexistent element" in line])

        self.run_async(body())


if __name__ == "__main__":
    bb.SIMULATOR = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
