"""The sensor and device-state modules as an app meets them: a fixture app installed as a real
bundle into the built simulator and launched through the developer tools' fake relay, fed by a
front end on the control server ("sensor.update", "display.update") over a real websocket, its
console lines read back.

Usage: sensors_blackbox.py PATH_TO_VELQOR_SIM [unittest names...]
"""

import asyncio
import json
import os
import struct
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import runner_blackbox as rb  # noqa: E402
from runner_blackbox import bb  # noqa: E402

# The hub's accelerometer: full scale 32767 is 39.2266 m/s² (4 g), reported in 20-bit fixed
# point, then as a 32-bit float.
FULL_SCALE = 39.2266


def accel_seen(value):
    """What a script reads for a value the front end sends, computed from the two scalings."""
    raw = int(value * 32767.0 / FULL_SCALE)  # the front end's conversion truncates
    product = raw * 41132071
    q = abs(product) // 32767 * (1 if product >= 0 else -1)  # truncated toward zero
    return struct.unpack("f", struct.pack("f", q / 1048576.0))[0]


FIRST_SCRIPT = r"""
var A = require('accelerometer').Accelerometer;
var a = new A({frequency: 100});
a.onreading = function () {
  console.log('accel ' + [a.x, a.y, a.z].map(function (v) { return v.toFixed(4); }).join(' ') +
              ' at ' + a.timestamp);
};
a.start();
var clock = require('clock').clock;
var display = require('display').display;
var ticks = 0;
clock.ontick = function (event) {
  ticks++;
  console.log('tick ' + (event.date instanceof Date));
};
clock.granularity = 'seconds';
display.onchange = function () {
  console.log('display ' + display.on);
  if (!display.on) {
    var before = ticks;
    setTimeout(function () { console.log('ticks while off: ' + (ticks - before)); }, 2500);
  }
};
console.log('ready');
"""


def readings(samples):
    return json.dumps({"sensor": "accelerometer", "readings": [
        {"timestamp": t, "x": x, "y": y, "z": z} for (t, x, y, z) in samples]})


class FirstEndToEnd(rb.RunnerTestCase):
    def test_accelerometer_readings_and_clock_ticks_that_follow_the_display(self):
        async def body():
            relay = await self.connected_relay()
            try:
                await self.install_and_launch(relay, rb.bundle(
                    rb.manifest(apiVersion="3.0.0"), rb.app_files(FIRST_SCRIPT)))
                await relay.console("ready")
                await relay.console("tick true")
                async with bb.connect(self.sim.uri()) as control:
                    # A start drops the hub's first 100 / 100 + 13 samples. Each sample
                    # posts a data-ready notice to the app's queue (15 messages), so they go
                    # in two halves: the app's queue is in order, and an evaluation answered
                    # means the notices before it were handled.
                    settling = [(t, 1.0, 1.0, 1.0) for t in range(14)]
                    for half in (settling[:7], settling[7:]):
                        answer = await bb.call(control, bb.request_text(
                            "sensor.update", readings(half), 1))
                        self.assertIn('"result"', answer)
                        await relay.call("app.debug.evalToString", {"cmd": "1"})
                    self.assertFalse([m for m in relay.notices if "accel" in json.dumps(m)])
                    for request_id, sample in enumerate(((100, 9.81, -4.5, 0.25),
                                                         (110, 19.62, 0.0, -39.2),
                                                         (120, -0.001, 12.5, 3.75)), 2):
                        answer = await bb.call(control, bb.request_text(
                            "sensor.update", readings([sample]), request_id))
                        self.assertIn('"result"', answer)
                        t, x, y, z = sample
                        expected = "accel %s at %d" % (
                            " ".join("%.4f" % accel_seen(v) for v in (x, y, z)), t)
                        await relay.console(expected)

                    # Display off: no ticks; back on: ticks again.
                    answer = await bb.call(control, bb.request_text(
                        "display.update", '{"on":"false"}', 10))
                    self.assertIn('"result"', answer)
                    await relay.console("display false")
                    await relay.console("ticks while off: 0")
                    relay.notices = [m for m in relay.notices if "tick true" not in json.dumps(m)]
                    answer = await bb.call(control, bb.request_text(
                        "display.update", '{"on":"true"}', 11))
                    self.assertIn('"result"', answer)
                    await relay.console("display true")
                    await relay.console("tick true")
            finally:
                await relay.close()

        self.run_async(body())


PERMISSION_SCRIPT = r"""
var B = require('body-presence').BodyPresenceSensor;
var b = new B();
b.onreading = function () { console.log('present ' + b.present); };
b.start();
var d = require('display').display;
d.aodAllowed = true;
console.log('loaded aod ' + d.aodAllowed + ' active ' + b.activated);
"""


def body_presence(present, t):
    return json.dumps({"sensor": "bodypresence",
                       "readings": [{"timestamp": t, "present": "true" if present else "false"}]})


class Permissions(rb.RunnerTestCase):
    def test_modules_without_their_permission_load_say_so_and_give_no_data(self):
        rows = (
            # permissions, console lines, whether body presence delivers
            ([], ["No permission to access the body presence API",
                  "Cannot enable app AOD mode since permission was not granted",
                  "loaded aod false active true"], False),
            (["access_activity"], ["Cannot enable app AOD mode since permission was not granted",
                                   "loaded aod false active true"], True),
            (["access_activity", "access_aod"], ["loaded aod true active true"], True),
        )

        async def body():
            relay = await self.connected_relay()
            try:
                async with bb.connect(self.sim.uri()) as control:
                    for number, (permissions, lines, delivers) in enumerate(rows):
                        with self.subTest(permissions=permissions):
                            answer = await bb.call(control, bb.request_text(
                                "sensor.update", body_presence(True, number), 1))
                            self.assertIn('"result"', answer)
                            relay.notices = []
                            await self.install_and_launch(relay, rb.bundle(
                                rb.manifest(apiVersion="5.1.0",
                                            requestedPermissions=permissions),
                                rb.app_files(PERMISSION_SCRIPT)))
                            for line in lines:
                                await relay.console(line)
                            if delivers:
                                await relay.console("present true")
                            answer = await bb.call(control, bb.request_text(
                                "sensor.update", body_presence(False, number), 2))
                            self.assertIn('"result"', answer)
                            if delivers:
                                await relay.console("present false")
                            else:
                                # The change was queued before the evaluation's answer.
                                await relay.call("app.debug.evalToString", {"cmd": "1"})
                                seen = json.dumps(relay.notices)
                                self.assertNotIn("present ", seen)
                                self.assertNotIn("No permission to access the body presence",
                                                 seen.replace(lines[0], "", 1))
            finally:
                await relay.close()

        self.run_async(body())


HEART_RATE_SCRIPT = r"""
var hr = require('heart-rate');
var h = new hr.HeartRateSensor(%s);
function floats(a) { return a ? Array.from(a).join(',') : '-'; }
h.onreading = function () {
  console.log('hr ' + h.heartRate + ' ' + ('confidence' in h ? h.confidence : '-') +
              (h.readings ? ' batch ' + floats(h.readings.heartRate) + ' ' +
                            floats(h.readings.confidence) : ''));
};
h.start();
var g = new hr.HeartRateSensor();
g.onreading = function () { console.log('g ' + g.heartRate); };
console.log('hr module ' + [hr.default === hr.HeartRateSensor, JSON.stringify(hr.confidence),
                            h.frequency, h.batch, String(h.heartRate)].join(' '));
"""


def heart_rate(bpm):
    return json.dumps({"sensor": "hrm", "readings": [{"timestamp": 1, "heartRate": bpm}]})


def console_texts(relay):
    return [part for m in relay.notices if m.get("method") == "console.message"
            for part in m["params"].get("message", [])]


class HeartRate(rb.RunnerTestCase):
    def test_readings_from_the_front_end_by_permission_and_api_version(self):
        # The service keeps the front end's last rate and sends it when an app starts reading;
        # a rate of 255 is no reading (confidence 0), 45 is a tentative one (confidence 1).
        rows = (
            # version, permissions, options, console lines after launch, after 255 and 45
            ("3.0.0", ["access_heart_rate"], "",
             ["hr module true  1 0 null", "hr 72 -"], ["hr 45 -"]),
            ("4.0.0", ["access_heart_rate", "access_raw_ppg"], "{batch: 2}",
             ['hr module true {"invalid":0,"tentative":1,"good":2,"microstill":3,"max":4} 1 2 '
              'null'], ["hr 45 1 batch 72,45 2,1"]),
            ("4.0.0", ["access_heart_rate"], "", ["hr module true  1 0 null", "hr 72 -"],
             ["hr 45 -"]),
            ("4.0.0", [], "", ["No permission to access the heart rate API",
                               "hr module true  1 0 null"], []),
        )

        async def body():
            relay = await self.connected_relay()
            try:
                async with bb.connect(self.sim.uri()) as control:
                    async def send(bpm, request_id):
                        answer = await bb.call(control, bb.request_text(
                            "sensor.update", heart_rate(bpm), request_id))
                        self.assertIn('"result"', answer)

                    async def settled():
                        # Messages queued before the evaluation are handled before its answer.
                        await relay.call("app.debug.evalToString", {"cmd": "1"})

                    for version, permissions, options, launched, later in rows:
                        with self.subTest(version=version, permissions=permissions):
                            await send(72, 1)
                            relay.notices = []
                            await self.install_and_launch(relay, rb.bundle(
                                rb.manifest(apiVersion=version,
                                            requestedPermissions=permissions),
                                rb.app_files(HEART_RATE_SCRIPT % options)))
                            for line in launched:
                                await relay.console(line)
                            await send(255, 2)
                            await send(45, 3)
                            for line in later:
                                await relay.console(line)
                            await settled()
                            self.assertEqual([t for t in console_texts(relay)
                                              if t.startswith(("hr ", "g "))], [])
                            if not later:
                                continue
                            # A second object gets the same deliveries; stopping the first
                            # leaves the second reading, stopping both ends the stream.
                            await relay.call("app.debug.evalToString",
                                             {"cmd": "g.start(); h.stop(); 1"})
                            await relay.console("g 45")
                            await send(80, 4)
                            await relay.console("g 80")
                            await relay.call("app.debug.evalToString", {"cmd": "g.stop(); 1"})
                            relay.notices = []
                            await send(90, 5)
                            await settled()
                            self.assertEqual([t for t in console_texts(relay)
                                              if t.startswith(("hr ", "g "))], [])
            finally:
                await relay.close()

        self.run_async(body())


PPG_SCRIPT = r"""
var P = require('internal/heart-rate-ppg');
var S = P.HeartRatePPGSensor;
var d = new S(), ten = new S({batch: 10, frequency: 5});
var r = ten.readings;
console.log('ppg ' + [P.default === S, d.frequency, d.batch, d.readings.ir.rx.length,
                      Object.keys(r).join('/'), r.green.tx.length, r.timestamp.length,
                      r.green.invalid, r.red.discontinuity, isNaN(r.ir.tx[9]), r.red !== r.ir,
                      Object.create(Object.getPrototypeOf(r.ir)).invalid].join(' '));
try { new S({batch: 0}); } catch (e) { console.log(e.name + ': ' + e.message); }
ten.start();
try { ten.setOptions({frequency: 6}); } catch (e) { console.log('ppg ' + e.message); }
console.log('ppg active ' + ten.activated + ' ' + ten.frequency);
ten.onreading = function () { console.log('ppg reading'); };
var q;
function again() {
  ten.stop(); ten.start(); ten.stop(); ten.start();
  q = new S({batch: 2}); q.onreading = ten.onreading; q.start();
  return [ten.activated, q.activated, isNaN(ten.readings.green.tx[0]),
          isNaN(q.readings.timestamp[1]), ten.readings.ir.invalid].join(' ');
}
"""


class Ppg(rb.RunnerTestCase):
    def test_sensor_shape_and_a_start_that_finds_no_channels(self):
        # This device has no PPG channels: with or without the permission the sensor starts
        # without data, and the app goes on.
        rows = (
            (["access_raw_ppg"], []),
            ([], ["No permission to access the heart rate ppg API"]),
        )

        async def body():
            relay = await self.connected_relay()
            try:
                for permissions, first in rows:
                    with self.subTest(permissions=permissions):
                        relay.notices = []
                        await self.install_and_launch(relay, rb.bundle(
                            rb.manifest(apiVersion="5.0.0", requestedPermissions=permissions),
                            rb.app_files(PPG_SCRIPT)))
                        for line in first + [
                                "ppg true 25 25 25 green/red/ir/timestamp 10 10 false false "
                                "true true ",
                                "Error: HR PPG expects the sensor batch option to be greater "
                                "than 0",
                                "ppg Sensor start failed", "ppg active true 6"]:
                            await relay.console(line)
                        # Starting again after stops finds the library's block of the first
                        # start and is refused the same way; no reading ever comes, and the
                        # app goes on answering.
                        relay.notices = []
                        answer = await relay.call("app.debug.evalToString", {"cmd": "again()"})
                        self.assertEqual(answer.get("result"),
                                         {"success": True, "value": "true true true true false"})
                        await asyncio.sleep(0.5)
                        answer = await relay.call("app.debug.evalToString",
                                                  {"cmd": "q.stop(); ten.stop(); 'stopped'"})
                        self.assertEqual(answer.get("result"),
                                         {"success": True, "value": "stopped"})
                        self.assertEqual([t for t in console_texts(relay) if "ppg" in t], [])
            finally:
                await relay.close()

        self.run_async(body())


DISPLAY_SCRIPT = r"""
var d = require('display').display;
var seen = [d.brightnessOverride];
function attempt(value) {
  try { d.brightnessOverride = value; seen.push(d.brightnessOverride); }
  catch (e) { seen.push(e.name + ': ' + e.message); }
}
%s
d.brightnessOverride = undefined;
seen.push(d.brightnessOverride, 'aodAvailable' in d ? d.aodAvailable + ' ' + d.aodActive : 'no aod');
console.log('display ' + seen.map(String).join(' | '));
"""


class DisplayOverride(rb.RunnerTestCase):
    def test_brightness_override_by_api_version(self):
        rows = (
            ("4.0.0", "attempt(1.7); attempt(-2); attempt('max');",
             "display undefined | 1 | 0 | TypeError: Cannot set property to 'max': Unexpected "
             "type. Expected a Number or undefined | undefined | no aod"),
            ("5.0.0", "attempt('max'); attempt(0.5);",
             "display undefined | max | Error: display brightness value is invalid | undefined"
             " | no aod"),
            ("5.1.0", "attempt('dim');",
             "display undefined | dim | undefined | false false"),
        )

        async def body():
            relay = await self.connected_relay()
            try:
                for version, attempts, expected in rows:
                    with self.subTest(version=version):
                        relay.notices = []
                        await self.install_and_launch(relay, rb.bundle(
                            rb.manifest(apiVersion=version),
                            rb.app_files(DISPLAY_SCRIPT % attempts)))
                        await relay.console(expected)
            finally:
                await relay.close()

        self.run_async(body())


GEO_SCRIPT = r"""
var geo = require('geolocation').geolocation;
function fix(p) {
  var c = p.coords;
  return [c.latitude.toFixed(4), c.longitude.toFixed(4), c.accuracy, c.altitude,
          c.altitudeAccuracy].map(String).join(' ');
}
var holder = {name: 'holder'};
var watched = geo.watchPosition.call(holder, function (p) {
  console.log('watch ' + this.name + ' ' + fix(p));
}, function (e) { console.log('watch error ' + e.code + ' ' + e.message); }, {timeout: 400});
geo.getCurrentPosition(function (p) { console.log('once ' + fix(p)); },
                       function (e) { console.log('once error ' + e.code); });
var third = geo.watchPosition(function () {}, {});
console.log('ids ' + watched + ' ' + third);
function cached() {
  geo.getCurrentPosition(function (p) { console.log('cached ' + fix(p)); }, {maximumAge: 60000});
  console.log('asked');
}
"""

GPS = ('{"sensor":"gps","readings":[{"timestamp":"1000","latitude":"-33.8688",'
       '"longitude":"151.2093","altitude":"5","accuracy":"3","heading":"0","speed":"1"}]}')


class Geolocation(rb.RunnerTestCase):
    def test_requests_watches_the_cache_and_time_outs(self):
        async def body():
            relay = await self.connected_relay()
            try:
                await self.install_and_launch(relay, rb.bundle(
                    rb.manifest(apiVersion="3.0.0", requestedPermissions=["access_location"]),
                    rb.app_files(GEO_SCRIPT)))
                await relay.console("ids 1 3")
                # No position for the watch's 400 ms: a time-out, and again 400 ms later.
                await relay.console("watch error 3 Timeout")
                await relay.console("watch error 3 Timeout")
                async with bb.connect(self.sim.uri()) as control:
                    answer = await bb.call(control, bb.request_text("sensor.update", GPS, 1))
                    self.assertIn('"result"', answer)
                # The service keeps degrees and minutes in fixed point: a few metres off.
                def check(line, prefix):
                    text = line["params"]["message"][0]
                    lat, lon, accuracy, altitude, altitude_accuracy = \
                        text[len(prefix):].split(" ")
                    self.assertAlmostEqual(float(lat), -33.8688, places=3)
                    self.assertAlmostEqual(float(lon), 151.2093, places=3)
                    self.assertEqual((accuracy, altitude, altitude_accuracy), ("3", "5", "null"))

                check(await relay.console("watch holder "), "watch holder ")
                check(await relay.console("once "), "once ")
                # Less than a minute after a fix, the cache answers at once: before the call
                # returns.
                relay.notices = []
                answer = await relay.call("app.debug.evalToString", {"cmd": "cached()"})
                self.assertIn("result", answer)
                order = [m["params"]["message"][0] for m in relay.notices
                         if m.get("method") == "console.message"]
                self.assertEqual([t.split(" ")[0] for t in order], ["cached", "asked"])
                check(await relay.console("cached "), "cached ")
                # Clearing both watches drops the subscription and the time-outs.
                answer = await relay.call("app.debug.evalToString",
                                          {"cmd": "geo.clearWatch(1); geo.clearWatch(3); "
                                                  "geo.clearWatch(77); 'cleared'"})
                self.assertEqual(answer.get("result"), {"success": True, "value": "cleared"})
            finally:
                await relay.close()

        self.run_async(body())


if __name__ == "__main__":
    bb.SIMULATOR = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
