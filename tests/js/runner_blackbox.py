"""JavaScript apps as a developer meets them: the built simulator, a fake relay of the
developer tools on loopback (python3-websockets) that the simulator's developer bridge
connects to, a bundle written by tests/appmgr/bundle/make_zip.py installed through the
relay's install stream and launched with "app.launchComponent".

Usage: runner_blackbox.py PATH_TO_VELQOR_SIM [unittest names...]
"""

import asyncio
import base64
import contextlib
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "host", "simcontrol"))
import control_server_blackbox as bb  # noqa: E402
import websockets  # noqa: E402

MAKE_ZIP = os.path.join(HERE, "..", "appmgr", "bundle", "make_zip.py")
UUID = "5e1f0c2a-7b3d-4c8e-9a01-23456789abcd"
VIEW = ("<svg id='main' width='348' height='250' viewport-fill='#000000'>"
        "<text id='t' x='10' y='40' font-family='Open Sans' font-size='24' "
        "fill='#ffffff'>app</text></svg>")
WIDGETS = "<svg id='widgets'></svg>"


def manifest(**members):
    base = {"uuid": UUID, "name": "Fixture",
            "appType": "app", "apiVersion": "6.0.0", "main": "app/index.js",
            "svgMain": "resources/index.gui", "svgWidgets": "resources/widgets.gui"}
    base.update(members)
    return json.dumps({k: v for k, v in base.items() if v is not None})


def bundle(manifest_text, files):
    # Each bundle its own build: an install of the build already there copies nothing.
    bundle.build += 1
    parsed = json.loads(manifest_text)
    parsed["buildId"] = "0x%016x" % bundle.build
    manifest_text = json.dumps(parsed)
    """The zip's bytes: the manifest and {name: text}."""
    entries = [{"name": "manifest.json", "data": manifest_text}]
    entries += [{"name": name, "data": data, "deflate": True} for name, data in files.items()]
    with tempfile.TemporaryDirectory(prefix="zv_runner_bb_") as folder:
        out = os.path.join(folder, "app.zip")
        subprocess.run(["/usr/bin/python3", MAKE_ZIP, out, json.dumps(entries)], check=True)
        with open(out, "rb") as f:
            return f.read()


bundle.build = 0x40


def app_files(script):
    return {"app/index.js": script, "resources/index.gui": VIEW,
            "resources/widgets.gui": WIDGETS}


HEAP_TYPES = ["Hidden", "Array", "String", "Object", "Code", "Sourcemap", "Closure", "Native",
              "hidden", "lexenv", "prototype", "bind", "this", "bindargs", "element",
              "property", "propertyname", "propertyget", "propertyset", "promiseresult",
              "promisefulfill", "promisereject", "scope"]


def cbor_text(text):
    data = text.encode()
    assert len(data) < 24
    return bytes([0x60 | len(data)]) + data


def heap_snapshot_head():
    """The fixed start of every heap snapshot, written from the format's description."""
    out = bytes([0xA2]) + cbor_text("meta") + bytes([0xA3]) + cbor_text("types")
    out += bytes([0x97]) + b"".join(cbor_text(name) for name in HEAP_TYPES)
    out += cbor_text("nodeFields") + bytes([0x83]) + b"".join(
        cbor_text(t) for t in ("id", "size", "repr"))
    out += cbor_text("edgeFields") + bytes([0x83]) + b"".join(
        cbor_text(t) for t in ("from", "to", "name"))
    return out + cbor_text("items") + bytes([0x9F])


def cbor_item_end(data, at=0):
    """Where the CBOR item starting at `at` ends (definite lengths, and the indefinite arrays
    and maps the snapshot uses); raises on anything malformed or cut."""
    first = data[at]
    major, info = first >> 5, first & 31
    at += 1
    if info == 31:
        if major not in (4, 5):
            raise ValueError("indefinite item of major type %d" % major)
        while data[at] != 0xFF:
            at = cbor_item_end(data, at)
        return at + 1
    if info < 24:
        value = info
    elif info in (24, 25, 26, 27):
        size = 1 << (info - 24)
        value = int.from_bytes(data[at:at + size], "big")
        if at + size > len(data):
            raise ValueError("cut")
        at += size
    else:
        raise ValueError("reserved additional information")
    if major in (0, 1, 7):
        return at
    if major in (2, 3):
        if at + value > len(data):
            raise ValueError("cut")
        return at + value
    if major == 4:
        for _ in range(value):
            at = cbor_item_end(data, at)
        return at
    if major == 5:
        for _ in range(2 * value):
            at = cbor_item_end(data, at)
        return at
    raise ValueError("major type %d" % major)


class Relay:
    """The developer tools' end: the first connection the bridge makes, and what it sent."""

    def __init__(self, sim):
        self.sim = sim
        self.connected = asyncio.get_running_loop().create_future()
        self.server = None
        self.ws = None
        self.notices = []
        self.next_id = 100

    async def start(self):
        async def handler(ws, *_):
            if not self.connected.done():
                self.connected.set_result(ws)
            await ws.wait_closed()
        self.server = await websockets.serve(handler, "127.0.0.1", 0, ping_interval=None,
                                             max_size=None)
        return self.server.sockets[0].getsockname()[1]

    async def accept(self):
        self.ws = await asyncio.wait_for(self.connected, bb.WATCHDOG_S)

    async def call(self, method, params):
        """The answer to one request; what the system sends of its own is kept."""
        self.next_id += 1
        request_id = self.next_id
        await self.ws.send(json.dumps({"jsonrpc": "2.0", "method": method, "params": params,
                                       "id": request_id}))
        while True:
            message = json.loads(await asyncio.wait_for(self.ws.recv(), bb.WATCHDOG_S))
            if "method" not in message and message.get("id") == request_id:
                return message
            self.notices.append(message)

    async def send(self, method, params):
        """Sends a request and gives its id; its answer is taken with `answer`."""
        self.next_id += 1
        await self.ws.send(json.dumps({"jsonrpc": "2.0", "method": method, "params": params,
                                       "id": self.next_id}))
        return self.next_id

    async def answer(self, request_id):
        """The answer to an earlier request, kept or new."""
        return await self.notice(lambda m: "method" not in m and m.get("id") == request_id)

    async def notice(self, predicate):
        """The first message of the system's own, kept or new, that `predicate` accepts."""
        for message in self.notices:
            if predicate(message):
                self.notices.remove(message)
                return message
        while True:
            try:
                message = json.loads(await asyncio.wait_for(self.ws.recv(), bb.WATCHDOG_S))
            except asyncio.TimeoutError:
                # What the simulator said is the first thing such a failure needs.
                self.sim.wait_for_line("(the rest of the output)", 1)
                raise AssertionError("no such message; the simulator's last lines:\n" +
                                     "\n".join(self.sim.seen[-60:])) from None
            if predicate(message):
                return message
            self.notices.append(message)

    async def console(self, text):
        def matches(message):
            return (message.get("method") == "console.message"
                    and any(text in part for part in message["params"].get("message", [])))
        return await self.notice(matches)

    async def close(self):
        if self.server is not None:
            self.server.close()
            await self.server.wait_closed()


class RunnerTestCase(bb.SimulatorTestCase):
    runtime = True


    async def connected_relay(self):
        relay = Relay(self.sim)
        port = await relay.start()
        async with bb.connect(self.sim.uri()) as control:
            answer = await bb.call(control, bb.request_text(
                "devbridge.connect", '{"uri":"ws://127.0.0.1:%d/"}' % port, 1))
            self.assertIn('"result"', answer)
            await relay.accept()
        self.assertIn("result", await relay.call("initialize", {}))
        return relay

    def with_tail(self, error):
        """`error` with what the simulator said last: the first thing such a failure needs."""
        if "the simulator's last lines" in str(error):
            return error
        self.sim.wait_for_line("(the rest of the output)", 1)
        return AssertionError("%r; the simulator's last lines:\n%s"
                              % (error, "\n".join(self.sim.seen[-60:])))

    def run_async(self, coroutine):
        try:
            super().run_async(coroutine)
        except Exception as error:
            raise self.with_tail(error) from error

    @contextlib.contextmanager
    def subTest(self, *args, **params):
        # A sub-test keeps its failure to itself, so the tail is added here.
        with super().subTest(*args, **params):
            try:
                yield
            except Exception as error:
                raise self.with_tail(error) from error

    def expect_line(self, pattern):
        """The next line of the simulator's output that matches; a failure shows its tail."""
        line = self.sim.wait_for_line(pattern)
        if line is None:
            self.fail("no line %r; the simulator's last lines:\n%s"
                      % (pattern, "\n".join(self.sim.seen[-60:])))
        return line

    async def install_and_launch(self, relay, data, uuid=UUID):
        await self.install(relay, data, uuid)
        await self.launch(relay, uuid)

    async def launch(self, relay, uuid):
        launched = await relay.call("app.launchComponent", {"component": "app", "uuid": uuid})
        self.assertIn("result", launched)

    async def install(self, relay, data, uuid=UUID):
        begin = await relay.call("app.install.stream.begin", {"componentBundle": "app"})
        stream = begin["result"]["stream"]
        written = await relay.call("io.write", {"stream": stream, "encoding": "base64",
                                                "data": base64.b64encode(data).decode()})
        self.assertIn("result", written)
        installed = await relay.call("app.install.stream.finalize", {"stream": stream})
        self.assertEqual(installed["result"]["app"]["uuid"], uuid, installed)


class FirstApp(RunnerTestCase):
    def test_a_sideloaded_app_starts_logs_evaluates_and_closes(self):
        script = ("console.log('hello from the app');\n"
                  "var counter = 41;\n"
                  "var kept = ['kept', 'in the heap'].join(' ');\n"
                  "Promise.resolve(1).then(function () { console.log('promise ran'); });\n")

        async def body():
            relay = await self.connected_relay()
            try:
                await self.install_and_launch(relay, bundle(manifest(), app_files(script)))
                await relay.console("App Started")
                await relay.notice(
                    lambda m: m.get("method") == "experimental.lifecycle.appRunning")
                line = await relay.console("hello from the app")
                self.assertEqual(line["params"]["position"]["source"], "app:///app/index.js")
                self.assertEqual(line["params"]["position"]["line"], 0)
                await relay.console("promise ran")
                self.assertIsNotNone(self.sim.seen_or_wait_for_line(
                    "app/index.js:1:1> hello from the app"))
                self.assertIsNotNone(self.sim.seen_or_wait_for_line(
                    "JS Application Compatibility Version: 6.0.0"))

                # Evaluations: a value, the app's own state, a throw.
                for command, expected in (("1+2", {"success": True, "value": "3"}),
                                          ("counter + 1", {"success": True, "value": "42"}),
                                          ("'é'.repeat(100)",
                                           {"success": True, "value": "é" * 63}),
                                          ("'x'.repeat(300)", {"success": True, "value": ""}),
                                          ("throw new Error('nope')", {"success": False})):
                    with self.subTest(command=command):
                        answer = await relay.call("app.debug.evalToString", {"cmd": command})
                        self.assertEqual(answer.get("result"), expected, answer)
                self.assertIsNotNone(self.sim.seen_or_wait_for_line("Unhandled Error: nope"))

                # A heap snapshot streams and decodes as one CBOR item.
                captured = await relay.call("app.debug.heapSnapshot.capture",
                                            {"format": "jerryscript-1", "stream": 7})
                self.assertIn("result", captured)
                data = b""
                while True:
                    message = await relay.notice(lambda m: m.get("method") in (
                        "io.write", "app.debug.heapSnapshot.finalize",
                        "app.debug.heapSnapshot.abort"))
                    if message["method"] != "io.write":
                        break
                    self.assertEqual(message["params"]["stream"], 7)
                    data += base64.b64decode(message["params"]["data"])
                self.assertEqual(message["method"], "app.debug.heapSnapshot.finalize")
                head = heap_snapshot_head()
                self.assertEqual(len(head), 274)
                self.assertEqual(data[:274], head)
                self.assertEqual(data[-1], 0xFF)
                self.assertEqual(cbor_item_end(data), len(data))
                # The script's own string is among the nodes.
                self.assertIn(cbor_text("kept in the heap"), data)

                # Another app: the first one gets its exit.
                other = "6e1f0c2a-7b3d-4c8e-9a01-23456789abcd"
                await self.install_and_launch(
                    relay, bundle(manifest(uuid=other), app_files("console.log('second');\n")),
                    other)
                await relay.console("App Closed")
                await relay.console("second")
            finally:
                await relay.close()

        self.run_async(body())


REQUIRE_SCRIPT = r"""
function attempt(name) {
  try {
    var value = require(name);
    console.log('require ' + name + ': ' + JSON.stringify(value));
  } catch (e) {
    console.log('require ' + name + ': ' + e.message);
  }
}
var exports = 'main exports';
attempt('./lib/a.js');
console.log('exports after: ' + exports);
attempt('./lib/thrower.js');
console.log('exports after a throw: ' + exports);
attempt('');
attempt('nope');
attempt('resources');
attempt('i18n');
attempt('crypto');
attempt('./missing.js');
attempt('../../../../Resources/switcher/switcher_main.gui');
attempt('./lib/../../../app/index.js');
"""

REQUIRE_FILES = {
    "app/index.js": REQUIRE_SCRIPT,
    # Relative to the file that requires: ./b.js from app/lib/a.js is app/lib/b.js.
    "app/lib/a.js": "exports.a = 1; exports.b = require('./b.js').b;\n",
    "app/lib/b.js": "exports.b = 'from b';\n",
    "app/lib/thrower.js": "exports.x = 1; throw new Error('thrown while loading');\n",
    "resources/index.gui": VIEW,
    "resources/widgets.gui": WIDGETS,
}


class ThrowingApp(RunnerTestCase):
    def test_an_uncaught_error_reaches_stdout_and_the_tools_with_its_frames(self):
        # (script, report, the frames' lines for the tools (0-based, callee first), stdout)
        cases = (
            ("function fail() {\n  throw new Error('boom');\n}\nfail();\n",
             "Unhandled Error: boom", [1, 3],
             ["app/index.js:2:1> Unhandled Error: boom", "  at app/index.js:2:1",
              "  at app/index.js:4:1"]),
            # The arrow function never leaves line 2: the engine keeps no line table for it.
            ("var x = {};\nsetTimeout(() => { x.y(); }, 100);\n",
             "Unhandled TypeError: not a function", [1],
             ["app/index.js:2:1> Unhandled TypeError: not a function",
              "  at app/index.js:2:1"]),
        )

        async def body():
            relay = await self.connected_relay()
            try:
                for script, report, lines, printed in cases:
                    with self.subTest(report):
                        await self.install_and_launch(relay, bundle(manifest(),
                                                                    app_files(script)))
                        trace = await relay.notice(
                            lambda m: m.get("method") == "console.traceMessage")
                        self.assertEqual(trace["params"]["message"], [report])
                        frames = [(f["source"], f["line"], f["column"])
                                  for f in trace["params"]["stack"]]
                        self.assertEqual(frames,
                                         [("app:///app/index.js", line, 0) for line in lines])
                        # stdout: 1-based, the report then each frame.
                        for line in printed:
                            self.expect_line(line)
            finally:
                await relay.close()

        self.run_async(body())

    def test_an_errors_stack_names_each_frames_file_line_and_column(self):
        script = ("function make() {\n  return new Error('x');\n}\n"
                  "console.log(JSON.stringify(make().stack));\n")

        async def body():
            relay = await self.connected_relay()
            try:
                await self.install_and_launch(relay, bundle(manifest(), app_files(script)))
                await relay.console(r'"  at app/index.js:2:1\n  at app/index.js:4:1"')
            finally:
                await relay.close()

        self.run_async(body())


def steps_script(kib):
    """About `kib` KB of functions, loops, objects and strings; it logs how many steps ran."""
    parts = ["var results = [];\n"]
    size = len(parts[0])
    i = 0
    while size < kib * 1024:
        part = ("function step%d(count) {\n  var total = 0;\n"
                "  for (var i = 0; i < count; i++) { total += i; }\n"
                "  return { id: %d, label: 'step ' + %d, total: total };\n}\n"
                "results.push(step%d(4).label);\n" % (i, i, i, i))
        parts.append(part)
        size += len(part)
        i += 1
    parts.append("console.log('steps ran: ' + results.length);\n")
    return "".join(parts)


class AppEnds(RunnerTestCase):
    """Apps with the default engine heap: a 20 KB script compiles and runs; apps that run out
    of heap (a script too large to run in it, a script that keeps allocating) end; the tools'
    connection outlives every app's end."""

    def test_a_large_script_runs_and_the_bridge_outlives_each_app(self):
        eater = ("console.log('eating');\nvar kept = [];\n"
                 "while (true) kept.push(new Array(256).fill(kept.length));\n")

        async def closed(relay):
            await relay.notice(lambda m: m.get("method") == "experimental.lifecycle.appClosed"
                               and m["params"].get("uuid") == UUID)

        async def body():
            relay = await self.connected_relay()
            try:
                await self.install_and_launch(
                    relay, bundle(manifest(), app_files(steps_script(20))))
                await relay.console("steps ran: ")
                self.assertIsNone(self.sim.wait_for_line("Failed to create new snapshot", 0.1))
                for script, first_line in ((steps_script(64), "Snapshot saved"),
                                           (eater, "eating")):
                    with self.subTest(first_line=first_line):
                        await self.install_and_launch(relay, bundle(manifest(), app_files(script)))
                        self.assertIsNotNone(self.sim.wait_for_line(first_line))
                        await closed(relay)
                        self.assertIsNotNone(self.sim.wait_for_line("Fatal Jerryscript Error"))
                        # The same connection still answers.
                        self.assertIn("result", await relay.call("ping", {}))
                await self.install_and_launch(
                    relay, bundle(manifest(), app_files("console.log('after');\n")))
                await relay.console("after")
                self.assertIn("result", await relay.call("ping", {}))
            finally:
                await relay.close()

        self.run_async(body())


class Require(RunnerTestCase):
    def test_require_table(self):
        expected_by_version = {
            "6.0.0": [
                'require ./lib/a.js: {"a":1,"b":"from b"}',
                "exports after: main exports",
                "require ./lib/thrower.js: thrown while loading",
                "exports after a throw: main exports",
                "require : Empty path for require()",
                "require nope: Cannot find module 'nope'",
                "require resources: Cannot find module 'resources'",
                "require i18n: {}",
                "require crypto: {}",
                "require ./missing.js: Cannot find module './missing.js'",
                "require ../../../../Resources/switcher/switcher_main.gui: "
                "Cannot find module '../../../../Resources/switcher/switcher_main.gui'",
                "require ./lib/../../../app/index.js: "
                "Cannot find module './lib/../../../app/index.js'",
            ],
            "2.0.0": [
                "require resources: {}",
                "require i18n: Cannot find module 'i18n'",
                "require crypto: Cannot find module 'crypto'",
            ],
        }

        async def body():
            relay = await self.connected_relay()
            try:
                for version, expected in expected_by_version.items():
                    with self.subTest(version):
                        await self.install_and_launch(
                            relay, bundle(manifest(apiVersion=version), REQUIRE_FILES))
                        for line in expected:
                            message = await relay.console(line)
                            self.assertEqual(message["params"]["message"], [line])
                            self.assertIsNotNone(self.sim.seen_or_wait_for_line(
                                "app/index.js:"), line)
                        await relay.notice(lambda m: m.get("method") ==
                                           "experimental.lifecycle.appRunning" and
                                           m["params"]["uuid"] == UUID)
            finally:
                await relay.close()

        self.run_async(body())


OTHER_UUID = "6e1f0c2a-7b3d-4c8e-9a01-23456789abcd"


class Snapshots(RunnerTestCase):
    """The main file runs from its cached bytecode; what the cache holds is checked first."""

    def test_cache_lines_across_launches(self):
        cache = os.path.join(self.sim.dir, "apps", "1", "assets", "cache", "index.js.snapshot")
        source = os.path.join(self.sim.dir, "apps", "1", "assets", "app", "index.js")
        saved = "Snapshot saved: /mnt/cache/index.js.snapshot"

        def touch():
            with open(source, "a") as f:
                f.write("// touched\n")

        def write_cache(data):
            with open(cache, "wb") as f:
                f.write(data)

        def forged():
            # The format word and a header of the right size, but a tag made without the key:
            # the bytecode after it must never reach the engine.
            with open(cache, "rb") as f:
                real = f.read()
            return real[:32] + bytes(32) + real[64:]

        steps = (
            ("first start", None, ["No snapshot found, creating new snapshot...", saved]),
            ("second start", None, ["Snapshot found: /mnt/cache/index.js.snapshot"]),
            ("touched source", touch, ["Snapshot outdated, creating new snapshot...", saved]),
            ("three bytes", lambda: write_cache(b"\x03\x00\x00"),
             ["Snapshot format outdated/corrupt, creating new snapshot...", saved]),
            ("another first word", lambda: write_cache(b"\x04" + bytes(200)),
             ["Snapshot format outdated/corrupt, creating new snapshot...", saved]),
            ("forged tag", lambda: write_cache(forged()),
             ["Snapshot format outdated/corrupt, creating new snapshot...", saved]),
        )

        async def body():
            relay = await self.connected_relay()
            try:
                # Installed first, so its files are those of app 1.
                await self.install(relay, bundle(manifest(),
                                                 app_files("console.log('snapshot app');\n")))
                await self.install(relay, bundle(manifest(uuid=OTHER_UUID),
                                                 app_files("console.log('other');\n")),
                                   OTHER_UUID)
                for name, change, lines in steps:
                    with self.subTest(name):
                        if change is not None:
                            change()
                        await self.launch(relay, UUID)
                        for line in lines:
                            self.expect_line(line)
                        self.expect_line(
                            re.compile(r"Snapshot loaded and executed \(total time: \d+ ms\)"))
                        await relay.console("snapshot app")
                        await self.launch(relay, OTHER_UUID)
                        await relay.console("other")
            finally:
                await relay.close()

        self.run_async(body())

class StoppedApps(RunnerTestCase):
    """An app the system stops (its heap exhausted, or its thread never answering the
    launcher) says why once: the error that then unwinds its script is not reported."""

    async def stopped_once(self, script, end):
        relay = await self.connected_relay()
        try:
            await self.install_and_launch(relay, bundle(manifest(), app_files(script)))
            await relay.console("stopping soon")
            self.expect_line(end)
            # The app's thread says "App Closed" after all it reported, and the clock face
            # comes back only once that thread has gone.
            await relay.console("App Closed")
            self.expect_line("Calyx clock face started")
            self.assertFalse([line for line in self.sim.seen if "Unhandled" in line])
            self.assertFalse([m for m in relay.notices if "Unhandled" in json.dumps(m)])
        finally:
            await relay.close()

    def test_an_exhausted_heap_is_reported_once(self):
        script = ("console.log('stopping soon');\nvar keep = [];\n"
                  "setTimeout(function () {\n  for (;;) keep.push(new Array(1000).fill(1));\n"
                  "}, 0);\n")
        self.run_async(self.stopped_once(script, "Fatal Jerryscript Error: ERR_OUT_OF_MEMORY"))

    def test_an_unresponsive_app_is_reported_once(self):
        script = "console.log('stopping soon');\nsetTimeout(function () { for (;;) {} }, 0);\n"
        self.run_async(self.stopped_once(
            script, re.compile(r"Terminating app_id \d+: Unresponsive")))


class Bytecode(RunnerTestCase):
    """A main file whose bytecode passes 65,536 bytes is refused; one just below runs."""
    # Compiling such a file takes more than the default engine heap.
    env = {"ZV_JS_HEAP_KB": "8192"}

    def test_bytecode_bound(self):
        cache = os.path.join(self.sim.dir, "apps", "1", "assets", "cache", "index.js.snapshot")

        def script(calls):
            return "function f() {}\n" + "f();\n" * calls + "console.log('ran ' + %d);\n" % calls

        async def body():
            relay = await self.connected_relay()
            try:
                # The bytes one call adds, from a first file (our header is 64 bytes).
                await self.install_and_launch(relay, bundle(manifest(), app_files(script(2000))))
                await relay.console("ran 2000")
                per_call = (os.path.getsize(cache) - 64) / 2000.0
                below = int(62000 / per_call)
                above = int(70000 / per_call)

                await self.install_and_launch(relay, bundle(manifest(), app_files(script(below))))
                await relay.console("ran %d" % below)
                self.assertGreater(os.path.getsize(cache) - 64, 60000)
                self.assertLessEqual(os.path.getsize(cache) - 64, 65536)

                await self.install_and_launch(relay, bundle(manifest(), app_files(script(above))))
                self.expect_line("Failed to create new snapshot")
                report = await relay.notice(lambda m: m.get("method") in (
                    "console.message", "console.traceMessage") and
                    "failed to pre-parse snapshot" in json.dumps(m))
                self.assertIn("failed to pre-parse snapshot", json.dumps(report))
                self.assertFalse(os.path.exists(cache))
            finally:
                await relay.close()

        self.run_async(body())


class BadManifests(RunnerTestCase):
    def test_a_manifest_the_runner_cannot_use_closes_only_its_app(self):
        cases = (
            ("main missing", manifest(main=None), '"main" is missing'),
            ("svgMain escapes", manifest(svgMain="../../../Resources/switcher/switcher_main.gui"),
             '"svgMain" leads outside the app'),
            ("bad apiVersion", manifest(apiVersion="5.0"), '"apiVersion" is not a version'),
            ("appType missing", manifest(appType=None), '"appType" is missing'),
        )

        async def body():
            relay = await self.connected_relay()
            try:
                for name, text, reason in cases:
                    with self.subTest(name):
                        await self.install_and_launch(
                            relay, bundle(text, app_files("console.log('ran');\n")))
                        message = await relay.console("Invalid manifest: " + reason)
                        self.assertEqual(message["params"]["kind"], "error")
                        self.assertIsNotNone(self.sim.seen_or_wait_for_line(
                            "Invalid manifest: " + reason))
                        await relay.notice(lambda m: m.get("method") ==
                                           "experimental.lifecycle.appClosed" and
                                           m["params"]["uuid"] == UUID)
                # The simulator lives on: the same app with a good manifest runs.
                await self.install_and_launch(
                    relay, bundle(manifest(), app_files("console.log('good one ran');\n")))
                await relay.console("good one ran")
            finally:
                await relay.close()

        self.run_async(body())


class Cancel(RunnerTestCase):
    """The back button's press and release: with no listener to prevent it the app ends."""

    def test_back_button_closes_an_app_that_does_not_take_it(self):
        async def body():
            relay = await self.connected_relay()
            try:
                await self.install_and_launch(
                    relay, bundle(manifest(), app_files("console.log('waiting');\n")))
                await relay.console("waiting")
                async with bb.connect(self.sim.uri()) as control:
                    for number, pressed in enumerate(("true", "false")):
                        answer = await bb.call(control, bb.request_text(
                            "input.button", '{"button":"back","pressed":"%s"}' % pressed,
                            number + 1))
                        self.assertIn('"result"', answer)
                        if pressed == "true":
                            # The press lasts as long as a finger's: the button service
                            # reads the pin once its 10 ms debounce is over.
                            await asyncio.sleep(0.3)
                    await relay.console("App Closed")
                    await relay.notice(lambda m: m.get("method") ==
                                       "experimental.lifecycle.appClosed" and
                                       m["params"]["uuid"] == UUID)
            finally:
                await relay.close()

        self.run_async(body())


QUORIN_SCRIPT = r"""
var me = require('quorin').me;
me.onunload = function () { console.log('unloading'); };
me.addEventListener('unload', function (e) { console.log('event ' + e.type); });
console.log('me ' + [me.applicationId, me.buildId, me.permissions.granted('access_exercise'),
                     me.permissions.granted('access_location')].join(' '));
"""


class Quorin(RunnerTestCase):
    """The app object of an installed app: who it is, what it may do, and its own exit."""

    def test_the_app_knows_itself_and_exits_with_its_unload_notice(self):
        async def body():
            relay = await self.connected_relay()
            try:
                data = bundle(manifest(requestedPermissions=["access_exercise"]),
                              app_files(QUORIN_SCRIPT))
                await self.install_and_launch(relay, data)
                await relay.console("me %s %016x true false" % (UUID, bundle.build))
                answer = await relay.call("app.debug.evalToString", {"cmd": "me.exit()"})
                self.assertEqual(answer.get("result"), {"success": True, "value": "undefined"})
                for line in ("unloading", "event unload", "App Closed"):
                    await relay.console(line)
            finally:
                await relay.close()

        self.run_async(body())


# Many elements before the button: every one a script holds keeps its own library handle.
EVENTS_VIEW = ("<svg id='main' width='348' height='250' viewport-fill='#000000'>" +
               "".join("<rect x='%d' y='230' width='4' height='4' fill='#00ff00'/>" % (5 * i)
                       for i in range(60)) +
               "<rect id='button' x='40' y='40' width='200' height='150' fill='#ff0000'/>"
               "</svg>")

EVENTS_SCRIPT = r"""
var document = require('document');
var rects = document.getElementsByTagName('rect');
var button = rects[rects.length - 1];
console.log('rects ' + rects.length + ' ' + button.id);
button.addEventListener('mouseup', function (e) {
  console.log('button ' + e.type + ' at ' + e.screenX + ',' + e.screenY);
});
button.onclick = function (e) {
  console.log('button ' + e.type + ' at ' + e.screenX + ',' + e.screenY);
};
var keys = 0;
document.onkeypress = function (e) {
  keys += 1;
  console.log('key ' + e.type + ' ' + e.key + ' #' + keys);
  // The first back press is the app's own; the second one leaves.
  if (keys === 1) e.preventDefault();
};
document.addEventListener('unload', function (e) { console.log('document ' + e.type); });
button.sendEvent({type: 'click', screenX: 1.4, screenY: 2});
console.log('listening');
"""


class ElementEvents(RunnerTestCase):
    """A tap on an element of the app's view reaches the script's listeners, and the back
    button reaches the document, which may keep it or let the app end."""

    def test_a_tap_reaches_the_element_and_the_back_key_the_document(self):
        async def press_back(control, number):
            for offset, pressed in enumerate(("true", "false")):
                answer = await bb.call(control, bb.request_text(
                    "input.button", '{"button":"back","pressed":"%s"}' % pressed,
                    number + offset))
                self.assertIn('"result"', answer)
                if pressed == "true":
                    # Longer than the button service's debounce.
                    await asyncio.sleep(0.3)

        async def body():
            relay = await self.connected_relay()
            try:
                await self.install_and_launch(relay, bundle(manifest(), {
                    "app/index.js": EVENTS_SCRIPT, "resources/index.gui": EVENTS_VIEW,
                    "resources/widgets.gui": WIDGETS}))
                await relay.console("rects 61 button")
                # An event the script sends goes through the library as a tap does.
                await relay.console("button mouseup at 1,2")
                await relay.console("button click at 1,2")
                await relay.console("listening")
                async with bb.connect(self.sim.uri()) as control:
                    for number, state in enumerate(("down", "up")):
                        answer = await bb.call(control, bb.request_text(
                            "input.touch",
                            '{"state":"%s","location":{"x":"120","y":"100"}}' % state,
                            number + 1))
                        self.assertIn('"result"', answer)
                    await relay.console("button mouseup at 120,100")
                    await relay.console("button click at 120,100")

                    await press_back(control, 10)
                    await relay.console("key keypress back #1")
                    # Prevented: the app runs on.
                    answer = await relay.call("app.debug.evalToString", {"cmd": "keys"})
                    self.assertEqual(answer.get("result"), {"success": True, "value": "1"})

                    await press_back(control, 20)
                    await relay.console("key keypress back #2")
                    await relay.console("document unload")
                    await relay.console("App Closed")
            finally:
                await relay.close()

        self.run_async(body())


    def test_a_script_replaces_its_view_by_another_of_its_own_files(self):
        second = ("<svg id='main' width='348' height='250' viewport-fill='#000000'>"
                  "<text id='second' x='10' y='40' font-family='Open Sans' font-size='24' "
                  "fill='#ffffff'>second</text></svg>")
        script = r"""
var document = require('document');
var location = document.location;
console.log('path ' + location.pathname + ' ' + (document.location === location));
document.onkeypress = function () { console.log('old handler'); };
function attempt(path) {
  try { document.replaceSync(path); console.log('replaced by ' + path); }
  catch (e) { console.log(e.message); }
}
attempt('../../../Resources/switcher/switcher_main.gui');
attempt('missing.gui');
console.log('handler ' + document.onkeypress + ' ' + document.getElementById('t').id);
attempt('second.gui');
console.log('path ' + location.pathname + ' ' + document.getElementById('second').text + ' ' +
            document.getElementById('t'));
"""

        async def body():
            relay = await self.connected_relay()
            try:
                files = app_files(script)
                files["resources/second.gui"] = second
                await self.install_and_launch(relay, bundle(manifest(), files))
                await relay.console("path /mnt/assets/resources/index.gui true")
                # Outside the app's assets: refused before the library sees it.
                await relay.console("Cannot load svgml "
                                    "'../../../Resources/switcher/switcher_main.gui': error 22")
                await relay.console("Cannot load svgml 'missing.gui': error")
                # The old view stays, without the document's handlers.
                await relay.console("handler null t")
                await relay.console("replaced by second.gui")
                await relay.console("path /mnt/assets/resources/second.gui second null")
            finally:
                await relay.close()

        self.run_async(body())


    def test_the_document_sees_its_views_preparation_and_measures_its_texts(self):
        script = r"""
var document = require('document');
var t = document.getElementById('t');
console.log('overflowing ' + t.textOverflowing);
t.width = 5;
console.log('overflowing ' + t.textOverflowing);
document.addEventListener('beforeload', function (e) {
  console.log(e.type + ' ' + document.getElementById('t').text);
});
console.log('main done');
"""

        async def body():
            relay = await self.connected_relay()
            try:
                await self.install_and_launch(relay, bundle(manifest(), app_files(script)))
                await relay.console("overflowing false")
                # Too narrow for its text.
                await relay.console("overflowing true")
                await relay.console("main done")
                # The document reset the view after the main file: its preparation again.
                await relay.console("beforeload app")
            finally:
                await relay.close()

        self.run_async(body())


def tile_row(i):
    rid = "rows%d" % i
    return ("<use id='%s' href='#cell' type='tile-list-item' system-events='all' "
            "data-size='128' x='0' y='0' "
            "width='348' height='50'><svg width='348' height='50'>"
            "<rect width='348' height='49' fill='#203040'/>"
            "<text id='%s-text' x='10' y='34' font-family='Open Sans' font-size='24' "
            "fill='#ffffff' text-length='16'>-</text></svg></use>") % (rid, rid)


TILE_LIST_VIEW = ("<svg id='main' width='348' height='250' viewport-fill='#000000'>"
                  "<symbol id='cell'/>"
                  "<use id='list' href='#cell' type='tile-list' system-events='all' "
                  "pointer-events='monitor' data-size='344' x='0' y='0' "
                  "width='348' height='250'><var id='virtual' value='1'/>"
                  "<use id='rows' href='#cell' type='tile-list-pool' data-size='16'>" +
                  "".join(tile_row(i) for i in range(16)) + "</use></use></svg>")

TILE_LIST_SCRIPT = r"""
var document = require('document');
var list = document.getElementById('list');
var configured = 0;
list.delegate = {
  getTileInfo: function (i) { return { type: 'rows', index: i }; },
  configureTile: function (tile, info) {
    tile.getElementById(tile.id + '-text').text = 'Row ' + info.index;
    configured++;
  }
};
list.addEventListener('listforward', function (e) {
  console.log('forward ' + e.first + ' ' + e.middle + ' ' + e.last);
  if (e.first > 0) console.log('dragged ' + (e.middle > e.first) + ' ' + (e.last > e.middle));
});
list.length = 1000;
console.log(Object.getPrototypeOf(list).constructor.name + ' ' + list.length + ' ' +
            list.firstVisibleTile + '-' + list.lastVisibleTile + ' ' + configured + ' ' +
            document.getElementById('rows3-text').text);
"""


class TileList(RunnerTestCase):
    """A virtual tile list in an app's own view: filled by the script's delegate when the
    length is set, and scrolled by a drag on the screen, which the script hears as list
    events."""

    def test_a_drag_scrolls_the_virtual_list_and_the_script_hears_it(self):
        async def body():
            relay = await self.connected_relay()
            try:
                await self.install_and_launch(relay, bundle(manifest(), {
                    "app/index.js": TILE_LIST_SCRIPT, "resources/index.gui": TILE_LIST_VIEW,
                    "resources/widgets.gui": WIDGETS}))
                await relay.console("forward 0 2 4")
                await relay.console("VirtualTileList 1000 0-4 10 Row 3")
                async with bb.connect(self.sim.uri()) as control:
                    moves = [("down", 200)] + [("move", y) for y in range(180, 20, -20)] + \
                            [("up", 20)]
                    for number, (state, y) in enumerate(moves):
                        answer = await bb.call(control, bb.request_text(
                            "input.touch",
                            '{"state":"%s","location":{"x":"170","y":"%d"}}' % (state, y),
                            number + 1))
                        self.assertIn('"result"', answer)
                        await asyncio.sleep(0.05)
                    await relay.console("dragged true true")
                    self.assertEqual((await relay.call("app.debug.evalToString", {
                        "cmd": "list.firstVisibleTile > 0 && configured > 10"})).get("result"),
                        {"success": True, "value": "true"})
            finally:
                await relay.close()

        self.run_async(body())


SPIN_SCRIPT = r"""
function spin(ms) {
  console.log('spinning');
  var end = Date.now() + ms;
  while (Date.now() < end) {}
  return 'spun';
}
console.log('ready');
"""


class Requests(RunnerTestCase):
    """Evaluations and heap snapshots: each one gets its answer, whatever the app is doing."""

    def test_a_busy_app_answers_later_and_a_second_eval_meanwhile_is_refused(self):
        async def body():
            relay = await self.connected_relay()
            try:
                await self.install_and_launch(relay, bundle(manifest(), app_files(SPIN_SCRIPT)))
                await relay.console("ready")
                first = await relay.send("app.debug.evalToString", {"cmd": "spin(1500)"})
                await relay.console("spinning")
                second = await relay.send("app.debug.evalToString", {"cmd": "1+1"})
                refused = await relay.answer(second)
                self.assertIn("error", refused)
                self.assertIn("Concurrent eval requests are not supported.",
                              json.dumps(refused))
                self.assertEqual((await relay.answer(first)).get("result"),
                                 {"success": True, "value": "spun"})
                # The mailbox is free again.
                self.assertEqual((await relay.call("app.debug.evalToString",
                                                   {"cmd": "2+2"})).get("result"),
                                 {"success": True, "value": "4"})
            finally:
                await relay.close()

        self.run_async(body())

    def test_requests_sent_while_the_app_is_told_to_exit_are_answered(self):
        # The launcher's exit reaches the spinning app at its next tick, so the eval and the
        # heap snapshot may come before or behind it: handled, or answered as failures when
        # the app's end empties its queue. Either way each one is answered, and the next app
        # can be evaluated (nothing is left pending in the bridge).
        async def body():
            relay = await self.connected_relay()
            try:
                await self.install(relay, bundle(manifest(uuid=OTHER_UUID),
                                                 app_files("console.log('second');\n")),
                                   OTHER_UUID)
                await self.install_and_launch(relay, bundle(manifest(), app_files(SPIN_SCRIPT)))
                await relay.console("ready")
                armed = await relay.call("app.debug.evalToString",
                                         {"cmd": "setTimeout(function () { spin(2500); }, 0); 1"})
                self.assertEqual(armed.get("result"), {"success": True, "value": "1"})
                await relay.console("spinning")
                await self.launch(relay, OTHER_UUID)
                evaluated = await relay.send("app.debug.evalToString", {"cmd": "3+3"})
                captured = await relay.call("app.debug.heapSnapshot.capture",
                                            {"format": "jerryscript-1", "stream": 9})
                self.assertIn("result", captured)
                self.assertIn((await relay.answer(evaluated)).get("result"),
                              ({"success": True, "value": "6"}, {"success": False}))
                ended = await relay.notice(lambda m: m.get("method") in (
                    "app.debug.heapSnapshot.finalize", "app.debug.heapSnapshot.abort"))
                self.assertIn(ended["method"], ("app.debug.heapSnapshot.finalize",
                                                "app.debug.heapSnapshot.abort"))
                await relay.console("App Closed")
                await relay.console("second")
                self.assertEqual((await relay.call("app.debug.evalToString",
                                                   {"cmd": "5+5"})).get("result"),
                                 {"success": True, "value": "10"})
            finally:
                await relay.close()

        self.run_async(body())

if __name__ == "__main__":
    bb.SIMULATOR = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
