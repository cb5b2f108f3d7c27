"""The data and exchange modules where users meet them: apps installed as real bundles into
the built simulator (as in runner_blackbox.py) that keep files with "fs", talk to the front end
through "messaging" over the control server's websocket, and send and receive files with
"file-transfer".

Usage: modules_blackbox.py PATH_TO_VELQOR_SIM [unittest names...]
"""

import asyncio
import base64
import json
import os
import sys
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import runner_blackbox as rb  # noqa: E402
from runner_blackbox import bb  # noqa: E402


class FrontEnd:
    """The control server's peer: the phone's side of messaging and file transfer."""

    def __init__(self, ws):
        self.ws = ws
        self.kept = []
        self.next_id = 500

    async def call(self, method, params):
        """The answer to the call. The simulator's own messages that come first (an app may
        send as soon as the call lets it) are kept for `request`."""
        self.next_id += 1
        await self.ws.send(bb.request_text(method, json.dumps(params), self.next_id))
        while True:
            text = await asyncio.wait_for(self.ws.recv(), bb.WATCHDOG_S)
            if not isinstance(text, str):
                continue
            if not bb.is_from_server(text):
                return json.loads(text)
            self.kept.append(json.loads(text))

    async def request(self, method, answer=True):
        """The next request of the simulator's with that method; answered unless the caller
        answers it (after reading the file it names)."""
        for message in self.kept:
            if message.get("method") == method:
                self.kept.remove(message)
                if answer:
                    await self.answer(message)
                return message
        while True:
            text = await asyncio.wait_for(self.ws.recv(), bb.WATCHDOG_S)
            if not isinstance(text, str):
                continue
            message = json.loads(text)
            if message.get("method") != method:
                continue
            if answer:
                await self.answer(message)
            return message

    async def answer(self, message):
        if "id" in message:
            await self.ws.send(json.dumps({"jsonrpc": "2.0", "result": None,
                                           "id": message["id"]}))


class ModulesTestCase(rb.RunnerTestCase):
    def run_app(self, script, test):
        """Installs and launches an app of API 6.0.0 running `script`, then runs
        `test(relay, front_end)` with the developer tools and the front end connected."""
        async def body():
            relay = await self.connected_relay()
            try:
                async with bb.connect(self.sim.uri()) as ws:
                    await self.install_and_launch(relay, rb.bundle(rb.manifest(),
                                                                   rb.app_files(script)))
                    await relay.console("App Started")
                    await test(relay, FrontEnd(ws))
            finally:
                await relay.close()

        self.run_async(body())


FS_SCRIPT = r"""
var fs = require('fs');
function attempt(label, f) {
  try { console.log(label + ': ' + f()); } catch (e) { console.log(label + ': ' + e.message); }
}
fs.writeFileSync('/private/data/t.txt', 'hi', 'utf-8');
attempt('read back', function() { return fs.readFileSync('/private/data/t.txt', 'utf-8'); });
fs.writeFileSync('/private/data/v.cbor', {n: [1, 'x']}, 'cbor');
attempt('cbor', function() { return JSON.stringify(fs.readFileSync('v.cbor', 'cbor')); });
var it = fs.listDirSync('/private/data/'), names = [];
for (var r = it.next(); !r.done; r = it.next()) names.push(r.value);
attempt('listed', function() { return names.sort().join(); });
attempt('resource', function() { return fs.readFileSync('resources/widgets.gui', 'ascii'); });
attempt('manifest', function() { return fs.readFileSync('/mnt/assets/manifest.json'); });
attempt('snapshot', function() {
  fs.writeFileSync('/private/data/../../mnt/cache/index.js.snapshot', 'x', 'utf-8'); });
attempt('system', function() { return fs.listDirSync('/mnt/sysassets/'); });
"""


class FsApp(ModulesTestCase):
    def test_an_app_keeps_its_files_and_reaches_no_other(self):
        async def test(relay, _front_end):
            for line in ("read back: hi", 'cbor: {"n":[1,"x"]}', "listed: t.txt,v.cbor",
                         "resource: " + rb.WIDGETS,
                         "manifest: Couldn't find file: /mnt/assets/manifest.json",
                         "snapshot: Couldn't open file: "
                         "/private/data/../../mnt/cache/index.js.snapshot",
                         'system: opendir failed for: "/mnt/sysassets/"'):
                with self.subTest(line):
                    await relay.console(line)
            # The refusals are explained to the developer.
            warning = await relay.console(
                'Invalid path.  Try "/private/data/" or "/mnt/assets/resources/"')
            self.assertEqual(warning["params"]["kind"], "warn")
            self.assertIsNotNone(self.sim.seen_or_wait_for_line("opendir not supported"))

        self.run_app(FS_SCRIPT, test)


MESSAGING_SCRIPT = r"""
var socket = require('messaging').peerSocket;
console.log('state ' + socket.readyState);
socket.onopen = function() { console.log('open'); socket.send({a: [1, 'x']}); };
socket.onmessage = function(e) { console.log('got ' + JSON.stringify(e.data)); };
socket.onclose = function(e) { console.log('closed ' + e.code + ' ' + e.reason); };
"""


class Messaging(ModulesTestCase):
    def test_messages_go_both_ways_between_the_app_and_the_front_end(self):
        async def test(relay, front_end):
            await relay.console("state 1")
            answer = await front_end.call("appcomm.messaging.status", {"status": "open"})
            self.assertIn("result", answer)
            await relay.console("open")
            sent = await front_end.request("appcomm.messaging.message")
            self.assertEqual(base64.b64decode(sent["params"]["payload"]),
                             bytes([0xA1, 0x61, 0x61, 0x82, 0x01, 0x61, 0x78]))
            # {"b": 2} from the phone.
            answer = await front_end.call("appcomm.messaging.message",
                                          {"payload": base64.b64encode(
                                              bytes([0xA1, 0x61, 0x62, 0x02])).decode()})
            self.assertIn("result", answer)
            await relay.console('got {"b":2}')
            # Bytes that are no CBOR value are reported and dropped.
            answer = await front_end.call("appcomm.messaging.message",
                                          {"payload": base64.b64encode(b"\x82\x01").decode()})
            self.assertIn("result", answer)
            await relay.console("Failed to deserialize CBOR buf of len: 2, err: 8")
            answer = await front_end.call("appcomm.messaging.status",
                                          {"status": "closed", "error": "peer-initiated"})
            if "result" in answer:
                await relay.console("closed")

        self.run_app(MESSAGING_SCRIPT, test)

    def test_the_front_end_is_refused_while_no_app_holds_the_session(self):
        async def test(relay, front_end):
            await relay.console("no session")
            await front_end.call("appcomm.messaging.status", {"status": "open"})
            answer = await front_end.call("appcomm.messaging.message", {"payload": "oWFiAg=="})
            self.assertEqual(answer["error"]["code"], -32603, answer)

        self.run_app("console.log('no session');\n", test)


FILE_SCRIPT = r"""
var ft = require('file-transfer'), fs = require('fs');
ft.outbox.enqueue('out.txt', 'hello phone', {encoding: 'utf-8'}).then(function(t) {
  console.log('staged ' + t.name + ' ' + t.readyState);
  // The service may report before this runs: the state is watched, not only its changes.
  var last = t.readyState;
  var watch = setInterval(function() {
    if (t.readyState == last) return;
    last = t.readyState;
    console.log('transfer ' + last);
    if (last == 'transferred') clearInterval(watch);
  }, 20);
});
ft.inbox.onnewfile = function() {
  var name;
  while ((name = ft.inbox.nextFile()) !== undefined) {
    console.log('received ' + name + ': ' + fs.readFileSync(name, 'utf-8'));
  }
};
"""


class FileTransfer(ModulesTestCase):
    def test_files_go_to_the_front_end_and_come_from_it(self):
        async def test(relay, front_end):
            # "pending", or already "transferring" when the service was first.
            await relay.console("staged out.txt ")
            request = await front_end.request("appcomm.file", answer=False)
            self.assertEqual(request["params"]["filename"], "out.txt")
            with open(request["params"]["path"], "rb") as sent:
                self.assertEqual(sent.read(), b"hello phone")
            await front_end.answer(request)
            await relay.console("transfer transferred")
            with tempfile.TemporaryDirectory(prefix="zv_modules_bb_") as folder:
                path = os.path.join(folder, "from-phone.txt")
                with open(path, "w") as f:
                    f.write("hello watch")
                answer = await front_end.call("appcomm.file", {
                    "app": request["params"]["app"], "filename": "in.txt", "path": path})
                self.assertIn("result", answer)
                await relay.console("received in.txt: hello watch")

        self.run_app(FILE_SCRIPT, test)


TRANSLATION_SOURCE = """# The fixture app's texts (the compiler asks every table for its time separator)
0x179588C8 time_separator
    all    @time_separator
_greeting
    all    "Hello"
    de_de  "Hallo"
_farewell
    all    "Goodbye, {name}"
"""

I18N_SCRIPT = r"""
var i18n = require('i18n');
console.log('texts: ' + ['_greeting', '_farewell', '_missing', 'greeting']
    .map(function (name) { return i18n.gettext(name); }).join('|'));
"""


def translation_blobs():
    """The fixture's table compiled by the build's string-table compiler: {locale: bytes}."""
    compiler = os.path.join(os.path.dirname(bb.SIMULATOR), "tools", "string_table_compiler",
                            "zv_string_table_compiler")
    with tempfile.TemporaryDirectory(prefix="zv_i18n_bb_") as folder:
        source = os.path.join(folder, "texts.txt")
        with open(source, "w") as f:
            f.write(TRANSLATION_SOURCE)
        subprocess.run([compiler, source, folder, os.path.join(folder, "texts.h"), "lang/"],
                       check=True)
        blobs = {}
        for locale in ("en_US", "de_DE"):
            with open(os.path.join(folder, locale + ".bin"), "rb") as f:
                blobs[locale] = f.read().decode("latin-1")
        return blobs


RESOURCES_SCRIPT = r"""
var r = require('resources');
console.log('resources: ' + [
    r.getResource('text', '_greeting'),
    r.getResource('text', '_farewell', {interpolationContext: {name: 'Ann'}}),
    r.getResource('text', '_farewell', {interpolationContext: [{}, {name: 'Bo'}]}),
    r.getResource('text', '_farewell', {}),
    r.getResource('text', '_missing'),
    r.getResource('image', '_greeting')].map(String).join('|'));
"""


class Translations(ModulesTestCase):
    def test_gettext_reads_the_app_table_of_the_language(self):
        blobs = translation_blobs()
        rows = (
            # the manifest's "i18n", the files beside the app's, what gettext gives
            ({"en-US": {"resources": "lang/en_US.bin"}, "de-DE": {"resources": "lang/de_DE.bin"}},
             {"lang/en_US.bin": blobs["en_US"], "lang/de_DE.bin": blobs["de_DE"]},
             "texts: Hello|Goodbye, {name}|_missing|greeting"),
            # Without a table every name comes back as it was given.
            (None, {}, "texts: _greeting|_farewell|_missing|greeting"),
        )

        async def body():
            relay = await self.connected_relay()
            try:
                for number, (i18n, files, line) in enumerate(rows):
                    with self.subTest(row=number):
                        app = rb.app_files(I18N_SCRIPT)
                        app.update(files)
                        await self.install_and_launch(relay, rb.bundle(
                            rb.manifest(i18n=i18n), app))
                        await relay.console(line)
            finally:
                await relay.close()

        self.run_async(body())

    def test_get_resource_fills_the_text_of_apps_before_api_6(self):
        blobs = translation_blobs()

        async def body():
            relay = await self.connected_relay()
            try:
                app = rb.app_files(RESOURCES_SCRIPT)
                app.update({"lang/en_US.bin": blobs["en_US"]})
                await self.install_and_launch(relay, rb.bundle(rb.manifest(
                    apiVersion="5.0.0", i18n={"en-US": {"resources": "lang/en_US.bin"}}), app))
                await relay.console("resources: Hello|Goodbye, Ann|Goodbye, Bo|"
                                    "Goodbye, {name}|null|null")
            finally:
                await relay.close()

        self.run_async(body())


if __name__ == "__main__":
    bb.SIMULATOR = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
