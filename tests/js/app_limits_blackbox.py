"""Apps that try to take the simulator down with them, each followed by a known-good app that
must still run: what an app makes the framework hold on its behalf is bounded by its heap, a
timer storm lets the launcher stop it, a value nested too deep for the app thread's stack
ends only its app, files larger than an app could hold are refused before anything is
allocated or copied, names that cannot name a file are refused, and a write that a kill
interrupts leaves the file whole. Installed as real bundles into the built simulator, as in
runner_blackbox.py.

Usage: app_limits_blackbox.py PATH_TO_VELQOR_SIM [unittest names...]
"""

import asyncio
import json
import os
import signal
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import runner_blackbox as rb  # noqa: E402
from runner_blackbox import bb  # noqa: E402
from modules_blackbox import FrontEnd  # noqa: E402

GOOD_UUID = "7e1f0c2a-7b3d-4c8e-9a01-23456789abcd"
GOOD_APP = rb.bundle(rb.manifest(uuid=GOOD_UUID), rb.app_files("console.log('good app ran');\n"))
GOOD_BUILD = "%016x" % rb.bundle.build
# The launcher gives an app that answers nothing ten seconds before it ends it; then the next
# app starts. Waits for it are generous: a loaded machine only makes them longer.
SLOW_STEP_S = 50
# A walk of the engine's JSON writer down to the app thread's stack end.
DEEP_WALK_S = 80


class LimitsTestCase(rb.RunnerTestCase):
    def run_async(self, coroutine):
        # The tests here wait on the launcher's own ten seconds at most once: twice the usual
        # watchdog for the whole test.
        try:
            asyncio.run(asyncio.wait_for(coroutine, 2 * bb.TEST_WATCHDOG_S))
        except Exception as error:
            raise self.with_tail(error) from error

    async def good_app_runs(self, relay):
        """The known-good app starts after whatever the hostile one did."""
        await self.install_and_launch(relay, GOOD_APP, GOOD_UUID)
        await self.console_within(relay, "good app ran", SLOW_STEP_S)

    async def console_within(self, relay, text, seconds):
        """A console line that may come after a long silence (the relay's own wait is per
        message)."""
        return await self.notice_within(
            relay, lambda m: m.get("method") == "console.message" and
            any(text in part for part in m["params"].get("message", [])), seconds)

    async def notice_within(self, relay, predicate, seconds):
        deadline = asyncio.get_running_loop().time() + seconds
        while True:
            try:
                return await relay.notice(predicate)
            except AssertionError:
                if asyncio.get_running_loop().time() > deadline:
                    raise

    def run_app(self, script, test, manifest=None):
        """Installs and launches `script`, runs `test(relay, front_end)`, then the good app."""
        async def body():
            relay = await self.connected_relay()
            try:
                async with bb.connect(self.sim.uri()) as ws:
                    data = rb.bundle(manifest or rb.manifest(), rb.app_files(script))
                    self.build = rb.bundle.build
                    await self.install_and_launch(relay, data)
                    await test(relay, FrontEnd(ws))
                    await self.good_app_runs(relay)
                self.assertIsNone(self.sim.proc.poll(), "the simulator has ended")
            finally:
                await relay.close()

        self.run_async(body())


PORT_BOUND_SCRIPT = r"""
function f() {}
// Makes records until one is refused (an undefined handle or a throw), takes them all back,
// then tells how far it came: the handles are consecutive numbers, kept as the first and last.
function storm(label, make, undo) {
  var first, last, made = 0, refusal = '';
  try {
    for (; made < 300000; made++) {
      var handle = make(made);
      if (handle === undefined) break;
      if (first === undefined) first = handle;
      last = handle;
    }
  } catch (e) {
    refusal = ': ' + e.name;
  }
  for (var h = first; first !== undefined && h <= last; h++) undo(h);
  console.log(label + (made < 300000 ? ' refused' : ' all made') + ' after ' + (made > 500) +
              refusal);
}
storm('timers', function(i) { return setTimeout(f, 2000000000 - i); }, clearTimeout);
var geolocation = require('geolocation').geolocation;
storm('watches', function() { return geolocation.watchPosition(f); },
      function(id) { geolocation.clearWatch(id); });
var socket = require('messaging').peerSocket;
socket.onopen = function() {
  storm('messages', function(i) { socket.send(i); return i; }, f);
};
console.log('storms over');
"""


class PortBounds(LimitsTestCase):
    """Timer records, position requests and queued messages count against the app's heap:
    past it each call fails as it does when nothing is left, and the app runs on."""

    def test_records_an_app_makes_the_framework_hold_are_bounded_by_its_heap(self):
        async def test(relay, front_end):
            for line in ("timers refused after true", "watches refused after true: RangeError",
                         "storms over"):
                with self.subTest(line):
                    await relay.console(line)
            # Messages wait while the link is busy with the first: each one queued.
            answer = await front_end.call("appcomm.messaging.status", {"status": "open"})
            self.assertIn("result", answer)
            await relay.console("messages refused after true: Error")
            self.assertEqual((await relay.call("app.debug.evalToString", {"cmd": "1+1"}))
                             .get("result"), {"success": True, "value": "2"})

        self.run_app(PORT_BOUND_SCRIPT, test,
                     rb.manifest(requestedPermissions=["access_location"]))


class TimerPass(LimitsTestCase):
    """Callbacks that each arm fifty more: the launcher's stop ends the pass that runs them."""
    # Room for hundreds of thousands of timers, each inserted among all the others.
    env = {"ZV_JS_HEAP_KB": "65536"}

    def test_timers_that_rearm_themselves_do_not_keep_the_next_app_out(self):
        async def test(relay, _front_end):
            await relay.console("armed")

        self.run_app("var n = 0;\n"
                     "function f() { for (var i = 0; i < 50; i++) setTimeout(f, 0); ++n; }\n"
                     "f();\nconsole.log('armed');\n", test)


DEEP_SCRIPT = r"""
var cbor = require('cbor');
var bytes = new Uint8Array(60001);
for (var j = 0; j < 60000; j++) bytes[j] = 0x81;
var decoded = cbor.decode(bytes.buffer);
// Built a turn at a time, so that the app answers the launcher meanwhile.
var nested = [], levels = 0;
var building = setInterval(function() {
  for (var i = 0; i < 20000; i++) nested = [nested];
  if ((levels += 20000) < 200000) return;
  clearInterval(building);
  console.log('built');
  try { JSON.stringify(%s); console.log('written'); } catch (e) { console.log('caught'); }
}, 0);
"""


class DeepValues(LimitsTestCase):
    """JSON.stringify of a value deeper than the app thread's stack can walk: the app ends (as
    one that runs out of memory does), the simulator does not. The engine's writer looks for
    cycles at every level, so the walk down to the stack's end takes seconds, more on a loaded
    machine, and the launcher may find the app unresponsive meanwhile: the end is read from
    the simulator's own output and the good app started through the control server."""
    env = {"ZV_JS_HEAP_KB": "65536"}

    def ends_only_its_app(self, value):
        async def body():
            relay = await self.connected_relay()
            try:
                await self.install(relay, GOOD_APP, GOOD_UUID)
                await self.install_and_launch(
                    relay, rb.bundle(rb.manifest(), rb.app_files(DEEP_SCRIPT % value)))
                await self.console_within(relay, "built", SLOW_STEP_S)
            finally:
                await relay.close()
            self.assertIsNotNone(self.sim.seen_or_wait_for_line(
                "Fatal Jerryscript Error: ERR_OUT_OF_MEMORY", DEEP_WALK_S))
            # A start that comes while the ended app's thread is still leaving may be refused:
            # it is asked again until the good app runs.
            params = json.dumps({"app": {"uuid": GOOD_UUID, "buildID": GOOD_BUILD}})
            deadline = asyncio.get_running_loop().time() + DEEP_WALK_S
            ran = None
            async with bb.connect(self.sim.uri()) as control:
                for attempt in range(1, 1000):
                    answer = await bb.call(control, bb.request_text("app.start", params, attempt))
                    ran = self.sim.seen_or_wait_for_line(
                        "good app ran", 5 if '"error"' in answer else DEEP_WALK_S)
                    if ran is not None or asyncio.get_running_loop().time() > deadline:
                        break
            self.assertIsNotNone(ran)
            self.assertIsNone(self.sim.proc.poll(), "the simulator has ended")

        self.run_async(body())

    def test_a_nested_array_ends_only_its_app(self):
        self.ends_only_its_app("nested")

    def test_what_cbor_decoded_ends_only_its_app(self):
        self.ends_only_its_app("decoded")


LARGE_FILE_SCRIPT = r"""
var fs = require('fs');
var outbox = require('file-transfer').outbox;
function sparse(name, last) {
  var fd = fs.openSync('/private/data/' + name, 'w');
  fs.writeSync(fd, new Uint8Array([1]).buffer, 0, 1, last);
  fs.closeSync(fd);
}
sparse('huge', 2147483647);
sparse('above', 10 * 1024 * 1024);
sparse('below', 10 * 1024 * 1024 - 1);
['utf-8', undefined].forEach(function(encoding) {
  try { fs.readFileSync('huge', encoding); console.log('read'); }
  catch (e) { console.log('refused ' + encoding + ': ' + e.name + ': ' + e.message); }
});
function stage(name) {
  return outbox.enqueueFile('/private/data/' + name).then(
    function(t) { console.log('staged ' + t.name); },
    function(e) { console.log('not staged ' + name + ': ' + e); });
}
stage('huge').then(function() { return stage('above'); })
  .then(function() { return stage('below'); });
"""


class LargeFiles(LimitsTestCase):
    """A 2 GiB sparse file: reading it is refused before anything is allocated, and so is
    staging it (or any file over the 10 MiB a file from the phone may have) for the phone."""

    def test_files_larger_than_an_app_may_hold_or_send_are_refused_up_front(self):
        async def test(relay, _front_end):
            for line in ("refused utf-8: RangeError: Out of memory: Couldn't create buffer",
                         "refused undefined: RangeError: Out of memory: Couldn't create buffer",
                         "not staged huge: Failed to stage file for transfer",
                         "not staged above: Failed to stage file for transfer",
                         "staged below"):
                with self.subTest(line):
                    await relay.console(line)
            # Nothing of the refused files was copied (beside a staged file lie its properties).
            stage = os.path.join(self.sim.dir, "apps", "1", "outgoing", "stage")
            self.assertEqual([name for name in sorted(os.listdir(stage))
                              if not name.endswith(".xattr")], ["below"])
            self.assertEqual(os.path.getsize(os.path.join(stage, "below")), 10 * 1024 * 1024)

        self.run_app(LARGE_FILE_SCRIPT, test, rb.manifest(apiVersion="6.0.0"))


NAMES_SCRIPT = r"""
var fs = require('fs');
var outbox = require('file-transfer').outbox;
fs.writeFileSync('/private/data/kept', 'kept', 'utf-8');
function attempt(label, f) {
  try { f(); console.log(label + ': done'); } catch (e) { console.log(label + ': ' + e.message); }
}
attempt('nul', function() { fs.writeFileSync('/private/data/a\u0000/../x', 'v', 'utf-8'); });
attempt('surrogate', function() { fs.writeFileSync('/private/data/\ud800', 'v', 'utf-8'); });
attempt('unlink', function() { fs.unlinkSync('/private/data/kept\u0000.other'); });
attempt('read', function() { fs.readFileSync('/private/data/kept\u0000x', 'utf-8'); });
outbox.enqueue('out\u0000x', 'v', {encoding: 'utf-8'}).then(
  function() { console.log('enqueued'); }, function(e) { console.log('enqueue: ' + e); });
console.log('listed ' + fs.readFileSync('/private/data/kept', 'utf-8') + ' ' +
            fs.existsSync('/private/data/a'));
"""


class Names(LimitsTestCase):
    """Names holding NUL, or a lone surrogate, are refused with each call's own error: by the
    script's file calls, the front end's "appcomm.file" and a manifest's "main"."""

    def test_names_that_cannot_name_a_file_are_refused(self):
        async def test(relay, front_end):
            for line in ("nul: Couldn't open file: /private/data/a",
                         "surrogate: Couldn't open file: /private/data/",
                         "unlink: Couldn't open file: /private/data/kept",
                         "read: Couldn't find file: /private/data/kept",
                         "listed kept false", "enqueue: Invalid filename"):
                with self.subTest(line):
                    await relay.console(line)
            data = os.path.join(self.sim.dir, "apps", "1", "private", "data")
            self.assertEqual(os.listdir(data), ["kept"])
            app = {"uuid": rb.UUID, "buildID": "%016x" % self.build}
            with tempfile.TemporaryDirectory(prefix="zv_limits_bb_") as folder:
                path = os.path.join(folder, "from-phone.txt")
                with open(path, "w") as f:
                    f.write("hello watch")
                answer = await front_end.call("appcomm.file", {
                    "app": app, "filename": "nul\u0000x", "path": path})
                self.assertEqual(answer["error"]["code"], -32602, answer)
                answer = await front_end.call("appcomm.file", {
                    "app": app, "filename": "in.txt", "path": path + "\u0000.other"})
                self.assertEqual(answer["error"]["code"], -32602, answer)

        self.run_app(NAMES_SCRIPT, test)

    def test_a_manifest_main_holding_nul_is_refused(self):
        async def body():
            relay = await self.connected_relay()
            try:
                files = rb.app_files("console.log('ran');\n")
                await self.install_and_launch(relay, rb.bundle(
                    rb.manifest(main="app/index.js\u0000../x"), files))
                await relay.console('Invalid manifest: "main" cannot be read')
                await self.good_app_runs(relay)
            finally:
                await relay.close()

        self.run_async(body())


KILLED_WRITE_SCRIPT = r"""
var fs = require('fs');
var text = '\u00e9'.repeat(2 * 1024 * 1024);
fs.writeFileSync('/private/data/big', text, 'utf-8');
var rounds = 0;
// Rewrites without a pause, a round at a time, so that a kill is all but sure to come during
// one of them.
setInterval(function() {
  if (++rounds === 2) console.log('writing');
  for (var i = 0; i < 10; i++) fs.writeFileSync('/private/data/big', text, 'utf-8');
}, 0);
"""


class KilledWrites(LimitsTestCase):
    """The simulator killed while an app rewrites a file: the file is whole afterwards. A
    write straight to the file leaves it cut at most kills: three are made."""
    env = {"ZV_JS_HEAP_KB": "16384"}

    def test_a_kill_during_writes_leaves_the_file_whole(self):
        async def body():
            relay = await self.connected_relay()
            try:
                await self.install_and_launch(
                    relay, rb.bundle(rb.manifest(), rb.app_files(KILLED_WRITE_SCRIPT)))
                await relay.console("writing")
                # The process started is the lifetime cap; the simulator is its child.
                cap = self.sim.proc.pid
                with open("/proc/%d/task/%d/children" % (cap, cap)) as children:
                    simulator = int(children.read().split()[0])
                os.kill(simulator, signal.SIGKILL)
                self.sim.proc.wait(timeout=bb.WATCHDOG_S)
            finally:
                await relay.close()
            path = os.path.join(self.sim.dir, "apps", "1", "private", "data", "big")
            self.assertEqual(os.path.getsize(path), 4 * 1024 * 1024)

        for kill in range(3):
            with self.subTest(kill=kill):
                if kill > 0:
                    self.sim = bb.Simulator(self.env, self.runtime)
                    self.addCleanup(self.sim.close)
                self.run_async(body())


if __name__ == "__main__":
    bb.SIMULATOR = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
