"""The built simulator's control server as a desktop front end meets it: a real websocket
client (python3-websockets) on loopback against `velqor-sim --headless
--simulator-control-port 0`, started with standard input from /dev/null in a fresh temporary
working directory.

Usage: control_server_blackbox.py PATH_TO_VELQOR_SIM [unittest names...]
"""

import asyncio
import json
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import websockets
from websockets.exceptions import ConnectionClosed, InvalidHandshake

SIMULATOR = None  # set from the command line
WATCHDOG_S = 20  # per step: a start-up, a connection, an answer
TEST_WATCHDOG_S = 60  # per test, as a whole
MAX_MESSAGE = 524288

LISTENING = re.compile(r"Simulator control server listening on ([0-9.]+):(\d+)")


# The simulator never ends by itself here: its life is capped, so one that this script could
# not take down (the script itself killed) still ends.
LIFETIME_CAP = ["/usr/bin/timeout", "--signal=KILL", "120"]


class Simulator:
    """One simulator process; its standard output is collected line by line."""

    def __init__(self, extra_env=None, runtime=False, files=None):
        self.dir = tempfile.mkdtemp(prefix="zv_simctl_bb_")
        if runtime:
            # The watch's own files, as the build lays them out beside the binary.
            shutil.copytree(os.path.join(os.path.dirname(SIMULATOR), "runtime"), self.dir,
                            dirs_exist_ok=True)
        # Files of the tree replaced before the start: {relative path: text}.
        for name, text in (files or {}).items():
            with open(os.path.join(self.dir, name), "w") as f:
                f.write(text)
        env = dict(os.environ)
        env.pop("ZV_SIMCONTROL_URI", None)
        env.update(extra_env or {})
        self.proc = subprocess.Popen(
            LIFETIME_CAP + [SIMULATOR, "--headless", "--simulator-control-port", "0"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            cwd=self.dir, env=env)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()
        line = self.wait_for_line(LISTENING)
        if line is None:
            self.close()
            raise AssertionError("no 'listening on' line; output:\n" + "\n".join(self.seen))
        self.port = int(LISTENING.search(line).group(2))

    def _read(self):
        for raw in self.proc.stdout:
            self.lines.put(raw.decode("utf-8", "replace").rstrip("\r\n"))
        self.lines.put(None)

    def wait_for_line(self, pattern, timeout=WATCHDOG_S):
        """The first line from now on that matches `pattern` (a regex or a text)."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                return None
            if line is None:
                return None
            self.seen.append(line)
            found = pattern.search(line) if hasattr(pattern, "search") else pattern in line
            if found:
                return line

    def seen_or_wait_for_line(self, pattern, timeout=WATCHDOG_S):
        """A line already read that matches `pattern`, or the next one that does."""
        for line in self.seen:
            if (pattern.search(line) if hasattr(pattern, "search") else pattern in line):
                return line
        return self.wait_for_line(pattern, timeout)

    def uri(self, path="/"):
        return "ws://127.0.0.1:%d%s" % (self.port, path)

    def close(self):
        # timeout hands the termination on to the simulator.
        if self.proc.poll() is None:
            self.proc.terminate()
        try:
            self.proc.wait(timeout=WATCHDOG_S)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(timeout=WATCHDOG_S)
        self.proc.stdout.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def connect(uri):
    """Awaited: an open connection; in `async with`: one closed at the block's end."""
    return websockets.connect(uri, open_timeout=WATCHDOG_S, close_timeout=2,
                                    ping_interval=None, max_size=None)


async def call(ws, request):
    """The next answer after sending `request`: display frames (binary) and what the server
    sends of its own accord (notifications such as "display.status", requests) are skipped."""
    await ws.send(request)
    while True:
        message = await asyncio.wait_for(ws.recv(), WATCHDOG_S)
        if isinstance(message, str) and not is_from_server(message):
            return message


async def call_with_notice(ws, request, method):
    """The answer to `request` and the first notification of `method` after sending it, in
    whichever order they come: the answer leaves from the request's thread and the notice
    from the notification thread, so either may reach the peer first."""
    await ws.send(request)
    answer = None
    notice = None
    while answer is None or notice is None:
        message = await asyncio.wait_for(ws.recv(), WATCHDOG_S)
        if not isinstance(message, str):
            continue
        if not is_from_server(message):
            answer = message
        elif notice is None and json.loads(message).get("method") == method:
            notice = message
    return answer, notice


def is_from_server(text):
    """A notification or request of the server's, rather than an answer."""
    try:
        parsed = json.loads(text)
    except ValueError:
        return False
    return isinstance(parsed, dict) and "method" in parsed


def request_text(method, params, request_id):
    return ('{"jsonrpc":"2.0","method":"%s","params":%s,"id":%d}'
            % (method, params, request_id))


def error_text(code, message, request_id):
    return ('{"jsonrpc":"2.0","error":{"code":%d,"message":"%s"},"id":%s}'
            % (code, message, request_id))


async def close_code_of(ws):
    """The close code the server ended the connection with (after reading what was left)."""
    try:
        while True:
            await asyncio.wait_for(ws.recv(), WATCHDOG_S)
    except ConnectionClosed as closed:
        return closed.rcvd.code if closed.rcvd is not None else None


INITIALIZE_RESULT = (
    '{"jsonrpc":"2.0","result":{"displayDimensions":{"w":348,"h":250},'
    '"capabilities":{"protocol":{"maxMessageSize":524288},'
    '"display":{"imageFormat":"ARGB8888","variableBrightness":true,"onOff":true},'
    '"gps":true,"barometer":true,"accelerometer":true,"gyroscope":true,'
    '"orientation":true,"hrm":true,"bodypresence":true}},"id":1}')


class SimulatorTestCase(unittest.TestCase):
    env = None
    runtime = False
    files = None

    def setUp(self):
        self.sim = Simulator(self.env, self.runtime, self.files)
        self.addCleanup(self.sim.close)

    def run_async(self, coroutine):
        asyncio.run(asyncio.wait_for(coroutine, TEST_WATCHDOG_S))


class Requests(SimulatorTestCase):
    def test_initialize_is_answered_byte_exact(self):
        async def body():
            async with connect(self.sim.uri()) as ws:
                self.assertEqual(
                    await call(ws, '{"jsonrpc":"2.0","method":"initialize","params":{},"id":1}'),
                    INITIALIZE_RESULT)
        self.run_async(body())

    def test_messages_the_server_cannot_handle_get_standard_errors(self):
        cases = [
            ('{"jsonrpc":"2.0","method":"no.such","params":{"a":1},"id":3}',
             error_text(-32601, "Method Not Found", "3"),
             'Unknown request method: no.such {"a":1}'),
            # A notification from the front end is logged and answered with a null id.
            ('{"jsonrpc":"2.0","method":"input.button","params":{}}',
             error_text(-32601, "Method Not Found", "null"),
             "Unknown notification method: input.button {}"),
            ('{"jsonrpc":"2.0","method":"initialize', error_text(-32700, "Parse Error", "null"),
             None),
            ('{"jsonrpc":"2.0","result":5}', error_text(-32603, "Response missing id", "null"),
             None),
            ('{"jsonrpc":"2.0","method":"initialize","id":4}',
             error_text(-32602, "Invalid Params", "4"), None),
            (request_text("input.touch", '{"state":"tap"}', 5),
             error_text(-32603, "Internal Error", "5"), None),
        ]

        async def body():
            async with connect(self.sim.uri()) as ws:
                for request, answer, log_line in cases:
                    with self.subTest(request=request):
                        self.assertEqual(await call(ws, request), answer)
                        if log_line is not None:
                            line = self.sim.wait_for_line(log_line)
                            self.assertIsNotNone(line, "no log line " + log_line)
                            self.assertTrue(line.startswith("[D]"), line)
        self.run_async(body())

    def test_each_bad_parameter_is_answered_with_its_text(self):
        cases = [
            ("input.touch", '{}', "State field missing or too long"),
            ("input.touch", '{"state":"down"}', "Location field missing or too long"),
            ("input.touch", '{"state":"down","location":{"y":"1"}}',
             "Location x field missing or too long"),
            ("input.touch", '{"state":"down","location":{"x":"1"}}',
             "Location y field missing or too long"),
            ("input.button", '{"pressed":"true"}', "Button field missing or too long"),
            ("input.button", '{"button":"left","pressed":"true"}', "Invalid button identifier"),
            ("input.button", '{"button":"up"}', "Pressed field missing or too long"),
            ("input.button", '{"button":"up","pressed":"yes"}', "Invalid pressed state"),
            ("app.start", '{}', "App field missing or too long"),
            ("app.stop", '{"app":{"buildID":"1"}}', "App uuid field missing or too long"),
            ("app.uninstall", '{"app":{"uuid":"not-a-uuid","buildID":"1"}}',
             "App uuid field invalid"),
            ("display.update", '{}', "on field missing or too long"),
            ("display.update", '{"on":"maybe"}', "on field must be true or false"),
            ("power.update", '{"chargerState":"charging"}',
             "chargeLevel field missing or too long"),
            ("power.update", '{"chargeLevel":"0.5"}', "chargerState field missing or too long"),
            ("power.update", '{"chargeLevel":"half","chargerState":"charging"}',
             "chargeLevel field not a valid number"),
            ("power.update", '{"chargeLevel":"0.5","chargerState":"full"}',
             "chargerState field not a valid state"),
            ("appcomm.messaging.status", '{}', "Status field missing or too long"),
            ("appcomm.messaging.status", '{"status":"ajar"}',
             "Status field must be 'open' or 'closed'"),
            ("appcomm.messaging.status", '{"status":"closed"}', "Error field missing or too long"),
            ("appcomm.messaging.status", '{"status":"closed","error":"gone"}',
             "Error field not valid"),
        ]

        async def body():
            async with connect(self.sim.uri()) as ws:
                for number, (method, params, message) in enumerate(cases, start=100):
                    with self.subTest(method=method, params=params):
                        self.assertEqual(await call(ws, request_text(method, params, number)),
                                         error_text(-32602, message, str(number)))
        self.run_async(body())

    def test_power_update_reaches_the_charger_and_battery(self):
        async def body():
            async with connect(self.sim.uri()) as ws:
                self.assertEqual(
                    await call(ws, request_text(
                        "power.update", '{"chargeLevel":"0.5","chargerState":"charging"}', 6)),
                    '{"jsonrpc":"2.0","result":null,"id":6}')
                # A level above 1 is the front end's error.
                self.assertEqual(
                    await call(ws, request_text(
                        "power.update", '{"chargeLevel":"1.5","chargerState":"charging"}', 7)),
                    error_text(-32602, "chargeLevel must be in [0, 1]", "7"))
        self.run_async(body())

    def test_companion_messages_wait_for_an_app_that_holds_the_session(self):
        async def body():
            async with connect(self.sim.uri()) as ws:
                self.assertEqual(
                    await call(ws, request_text("appcomm.messaging.message",
                                                '{"payload":"aGk="}', 8)),
                    error_text(1, "Request to send message when transport not open", "8"))
                self.assertEqual(
                    await call(ws, request_text("appcomm.messaging.status",
                                                '{"status":"open"}', 9)),
                    '{"jsonrpc":"2.0","result":null,"id":9}')
                # Open, but no app holds the session yet.
                self.assertEqual(
                    await call(ws, request_text("appcomm.messaging.message",
                                                '{"payload":"aGk="}', 10)),
                    error_text(-32603, "Internal Error", "10"))
        self.run_async(body())


async def next_text(ws):
    """The next text message, without sending anything; display frames are skipped."""
    while True:
        message = await asyncio.wait_for(ws.recv(), WATCHDOG_S)
        if isinstance(message, str):
            return message


DEVBRIDGE_DISCONNECTED = (
    '{"jsonrpc":"2.0","method":"devbridge.status","params":{"status":"disconnected"}}')


def display_status(on):
    return ('{"jsonrpc":"2.0","method":"display.status","params":'
            '{"on":%s,"aodActive":false,"stayOn":false,"brightness":"auto"}}'
            % ("true" if on else "false"))


class Display(SimulatorTestCase):
    def test_display_update_turns_the_display_off_and_on_and_each_change_is_reported(self):
        async def body():
            async with connect(self.sim.uri()) as ws:
                self.assertEqual(
                    await call(ws, '{"jsonrpc":"2.0","method":"initialize","params":{},"id":1}'),
                    INITIALIZE_RESULT)
                self.assertEqual(await next_text(ws), DEVBRIDGE_DISCONNECTED)
                self.assertEqual(await next_text(ws), display_status(True))
                for number, on in ((2, False), (3, True)):
                    with self.subTest(on=on):
                        answer, notice = await call_with_notice(
                            ws, request_text("display.update",
                                             '{"on":"%s"}' % ("true" if on else "false"),
                                             number),
                            "display.status")
                        self.assertEqual(answer, '{"jsonrpc":"2.0","result":null,"id":%d}' % number)
                        self.assertEqual(notice, display_status(on))
                # Asking for the state the display is in changes nothing: no notice comes
                # before the next answer.
                await ws.send(request_text("display.update", '{"on":"true"}', 4))
                self.assertEqual(await next_text(ws), '{"jsonrpc":"2.0","result":null,"id":4}')
                await ws.send(request_text("no.such", "{}", 5))
                self.assertEqual(await next_text(ws), error_text(-32601, "Method Not Found", "5"))
                # Every "initialize" is followed by the status again.
                self.assertEqual(
                    await call(ws, '{"jsonrpc":"2.0","method":"initialize","params":{},"id":1}'),
                    INITIALIZE_RESULT)
                self.assertEqual(await next_text(ws), DEVBRIDGE_DISCONNECTED)
                self.assertEqual(await next_text(ws), display_status(True))
        self.run_async(body())


FRAME_BYTES = 348 * 250 * 4


async def next_frame(ws):
    """The next display frame (binary), skipping text messages."""
    while True:
        message = await asyncio.wait_for(ws.recv(), WATCHDOG_S)
        if not isinstance(message, str):
            return message


def pixel(frame, x, y):
    offset = (y * 348 + x) * 4
    return tuple(frame[offset:offset + 3])


async def frame_until(ws, condition, frame=None):
    """`frame` when it meets `condition`, else the first display frame from now on that does
    (each frame waited for with the watchdog)."""
    while frame is None or not condition(frame):
        frame = await next_frame(ws)
    return frame


def shows_clock(frame):
    """The clock face's orange centre cap, and black beyond its dial."""
    red, _, blue = pixel(frame, 174, 125)
    return red > 180 and blue < 100 and pixel(frame, 5, 5) == (0, 0, 0)


HOME = (0x10, 0x24, 0x3C)  # the switcher's home view behind the clock face


async def display_off_and_on(ws, number):
    """Turns the display off and on; the "on" is sent without waiting for its answer, so that
    the frame it brings is not skipped while the answer is awaited (readers of frames skip
    text)."""
    await call(ws, request_text("display.update", '{"on":"false"}', number))
    await ws.send(request_text("display.update", '{"on":"true"}', number + 1))


class FirstPicture(SimulatorTestCase):
    runtime = True

    def test_the_built_in_clock_face_reaches_the_front_end(self):
        line = self.sim.seen_or_wait_for_line(
            "Launcher: Process creation of app_id 111 took")
        self.assertIsNotNone(line, "\n".join(self.sim.seen))
        self.assertTrue(line.endswith("Status:0."), line)

        async def body():
            async with connect(self.sim.uri()) as ws:
                self.assertEqual(
                    await call(ws, '{"jsonrpc":"2.0","method":"initialize","params":{},"id":1}'),
                    INITIALIZE_RESULT)
                await display_off_and_on(ws, 2)
                frame = await next_frame(ws)
                self.assertEqual(len(frame), FRAME_BYTES)
                lit = sum(1 for i in range(0, FRAME_BYTES, 4) if any(frame[i:i + 3]))
                # The home view or the clock face's dial: at least a quarter of the screen.
                self.assertGreater(lit, 348 * 250 // 4)
                # The clock face comes over the home view once its app has drawn.
                frame = await frame_until(ws, shows_clock, frame)
                lit = sum(1 for i in range(0, FRAME_BYTES, 4) if any(frame[i:i + 3]))
                self.assertGreater(lit, 348 * 250 // 4)
        self.run_async(body())


    def test_a_system_swipe_closes_the_clock_face_to_the_home_view_and_the_next_brings_it_back(
            self):
        self.assertIsNotNone(self.sim.seen_or_wait_for_line(
            "Launcher: Process creation of app_id 111 took"))

        async def swipe(ws, number):
            # Sent without waiting for the answers, which frame_until skips: a frame that
            # comes before them is not lost.
            for state, y in (("down", 5), ("move", 40), ("move", 70), ("up", 70)):
                await ws.send(request_text(
                    "input.touch",
                    '{"state":"%s","location":{"x":"174","y":"%d"}}' % (state, y), number))

        async def swipe_to(ws, number, condition):
            # A loaded machine may route the whole gesture as one merged sample, which is no
            # swipe (as on the watch, a finger too fast for the frame). Then the view has not
            # changed: a display off and on repaints it, the frame says which view is up, and
            # the swipe is made again.
            for attempt in range(3):
                await swipe(ws, number + 10 * attempt)
                try:
                    await asyncio.wait_for(frame_until(ws, condition), 8)
                    return
                except asyncio.TimeoutError:
                    await display_off_and_on(ws, number + 10 * attempt + 5)
                    if condition(await next_frame(ws)):
                        return
            self.fail("three swipes did not change the view")

        async def body():
            async with connect(self.sim.uri()) as ws:
                await call(ws, '{"jsonrpc":"2.0","method":"initialize","params":{},"id":1}')
                await display_off_and_on(ws, 2)
                await frame_until(ws, shows_clock)
                await swipe_to(ws, 4, lambda f: pixel(f, 5, 5) == HOME)
                await swipe_to(ws, 40, shows_clock)
        self.run_async(body())


    def test_app_start_of_the_system_apps_is_refused_and_the_simulator_runs_on(self):
        system_apps = '{"app":{"uuid":"00000001-0000-4000-8000-000000d4e9a2","buildID":"0"}}'

        async def body():
            async with connect(self.sim.uri()) as ws:
                await call(ws, '{"jsonrpc":"2.0","method":"initialize","params":{},"id":1}')
                self.assertEqual(await call(ws, request_text("app.start", system_apps, 2)),
                                 error_text(-32603, "Internal Error", "2"))
                # The clock face keeps running and is reported in the foreground.
                await display_off_and_on(ws, 3)
                await frame_until(ws, shows_clock)
                await ws.send(request_text("apps.status", "{}", 5))
                status = {}
                while status.get("id") != 5:  # the display's answer may come first
                    status = json.loads(await next_text(ws))
                # The built-in app's name, from resources/builtin/111/manifest.json.
                self.assertEqual(status["result"]["foreground"]["name"], "Calyx", status)
        self.run_async(body())


STILL_FACE = "Resources/builtin/111/"


class StillFace(SimulatorTestCase):
    """A clock face that draws once and never again: nothing on the screen changes after."""
    runtime = True
    files = {
        STILL_FACE + "resources/index.gui":
            "<svg id='face' width='348' height='250' viewport-fill='#000000'>"
            "<rect id='r' x='100' y='50' width='148' height='150' fill='#20c040'/></svg>",
        STILL_FACE + "app/index.js": "console.log('still face drawn');\n",
    }

    def test_a_front_end_that_connects_receives_the_current_frame(self):
        self.assertIsNotNone(self.sim.seen_or_wait_for_line("still face drawn"),
                             "\n".join(self.sim.seen))

        def shows_face(frame):
            return pixel(frame, 174, 125) == (0x20, 0xC0, 0x40) and pixel(frame, 5, 5) == (0, 0, 0)

        async def body():
            # A first front end sees the face drawn, then leaves; the screen stays as it is.
            async with connect(self.sim.uri()) as ws:
                await call(ws, request_text("initialize", "{}", 1))
                await display_off_and_on(ws, 2)
                await frame_until(ws, shows_face)
            # The next one is sent the screen as it is, with no change to bring a frame.
            async with connect(self.sim.uri()) as ws:
                await ws.send(request_text("initialize", "{}", 1))
                frame = await next_frame(ws)
                self.assertEqual(len(frame), FRAME_BYTES)
                self.assertTrue(shows_face(frame), pixel(frame, 174, 125))
        self.run_async(body())


class Connections(SimulatorTestCase):
    def test_newer_front_end_replaces_the_current_one(self):
        async def body():
            older = await connect(self.sim.uri())
            self.assertEqual(
                await call(older, '{"jsonrpc":"2.0","method":"initialize","params":{},"id":1}'),
                INITIALIZE_RESULT)
            async with connect(self.sim.uri()) as newer:
                # The server shuts the older connection with a normal close.
                self.assertEqual(await close_code_of(older), 1000)
                self.assertEqual(await call(newer, request_text("no.such", "{}", 2)),
                                 error_text(-32601, "Method Not Found", "2"))
        self.run_async(body())

    def test_message_above_the_maximum_closes_the_front_end_with_1009(self):
        async def body():
            # A request of exactly the maximum size is still read and answered.
            request = request_text("no.such", "{}", 8)
            padded = request[:-1] + " " * (MAX_MESSAGE - len(request)) + "}"
            self.assertEqual(len(padded), MAX_MESSAGE)
            async with connect(self.sim.uri()) as ws:
                self.assertEqual(await call(ws, padded),
                                 error_text(-32601, "Method Not Found", "8"))
                await ws.send(" " * (MAX_MESSAGE + 1))
                self.assertEqual(await close_code_of(ws), 1009)
            # The server takes the next front end.
            async with connect(self.sim.uri()) as ws:
                self.assertEqual(
                    await call(ws, '{"jsonrpc":"2.0","method":"initialize","params":{},"id":1}'),
                    INITIALIZE_RESULT)
        self.run_async(body())


class ControlUri(SimulatorTestCase):
    env = {"ZV_SIMCONTROL_URI": "/simctl"}

    def test_only_the_configured_uri_is_accepted(self):
        async def body():
            with self.assertRaises((InvalidHandshake, ConnectionClosed, OSError, EOFError)):
                ws = await connect(self.sim.uri("/other"))
                await ws.close()
            line = self.sim.wait_for_line(
                "WS connection with incorrect URI: /other (expected /simctl)")
            self.assertIsNotNone(line)
            self.assertTrue(line.startswith("[W]"), line)
            async with connect(self.sim.uri("/simctl")) as ws:
                self.assertEqual(await call(ws, request_text("no.such", "{}", 9)),
                                 error_text(-32601, "Method Not Found", "9"))
        self.run_async(body())


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    SIMULATOR = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
