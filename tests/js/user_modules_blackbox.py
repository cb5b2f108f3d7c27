"""The user-profile, user-activity and exercise modules as an installed app meets them: a
fixture app installed as a real bundle into the built simulator and launched through the
developer tools' fake relay, the wearer's profile, activity and heart rate sent by a front end
on the control server ("userprofile.update", "useractivity.update", "sensor.update"), the values
read back with the bridge's evaluation.

Usage: user_modules_blackbox.py PATH_TO_VELQOR_SIM [unittest names...]
"""

import asyncio
import json
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import runner_blackbox as rb  # noqa: E402
from runner_blackbox import bb  # noqa: E402

SCRIPT = r"""
var profile = require('user-profile');
var u = profile.user;
function show() {
  return [u.age, u.height, u.weight, u.gender, u.bmr, u.restingHeartRate, u.stride.walk,
          u.stride.run, u.heartRateZone(50), u.heartRateZone(100), u.heartRateZone(150),
          profile.default === u].map(String).join(' ');
}
console.log('ready');
"""


def profile(**changes):
    fields = {"age": "41", "height": "1.75", "weight": "72.5", "restingHeartRate": "58",
              "bmr": "1440", "walk": "0", "run": "1.25", "gender": "female",
              "custom": "100", "aboveCustom": "140"}
    fields.update(changes)
    return json.dumps({k: v for k, v in fields.items() if v is not None})


class UserProfile(rb.RunnerTestCase):
    def test_profile_values_by_permission_and_zones(self):
        rows = (
            # permissions, the front end's profile, the console line at load, what show() gives
            (["access_user_profile"], profile(),
             None, "41 1.75 72.5 female 1440 58 undefined 1.25 below-custom custom "
                   "above-custom true"),
            (["access_user_profile"],
             profile(gender="male", custom=None, aboveCustom=None, fatBurn="90", cardio="120",
                     peak="150", walk="0.8"),
             None, "41 1.75 72.5 male 1440 58 0.8 1.25 out-of-range fat-burn peak true"),
            # Without the permission nothing of the profile shows.
            ([], profile(), "No permission to access the user profile API",
             "undefined undefined undefined undefined undefined undefined undefined undefined "
             "undefined undefined undefined true"),
        )

        async def body():
            relay = await self.connected_relay()
            try:
                async with bb.connect(self.sim.uri()) as control:
                    for number, (permissions, params, line, shown) in enumerate(rows):
                        with self.subTest(row=number):
                            answer = await bb.call(control, bb.request_text(
                                "userprofile.update", params, number + 1))
                            self.assertIn('"result"', answer)
                            relay.notices = []
                            await self.install_and_launch(relay, rb.bundle(
                                rb.manifest(apiVersion="6.0.0",
                                            requestedPermissions=permissions),
                                rb.app_files(SCRIPT)))
                            if line is not None:
                                await relay.console(line)
                            await relay.console("ready")
                            answer = await relay.call("app.debug.evalToString",
                                                      {"cmd": "show()"})
                            self.assertEqual(answer.get("result"),
                                             {"success": True, "value": shown})
            finally:
                await relay.close()

        self.run_async(body())


ACTIVITY_SCRIPT = r"""
var activity = require('user-activity');
var user = require('user-profile').user;
var goals = activity.goals;
var reached = [];
goals.onreachgoal = function (e) { reached.push('handler ' + (this === goals) + ' ' + e); };
goals.addEventListener('reachgoal', function (e) {
  reached.push('event ' + e.type);
  console.log('goal reached');
});
function show() {
  var l = activity.today.local, a = activity.today.adjusted;
  return [user.height, user.weight, l.steps, a.steps, l.distance, a.distance, l.activeMinutes,
          l.calories, l.elevationGain, goals.steps, goals.distance, goals.activeMinutes,
          goals.calories, goals.elevationGain, activity.primaryGoal]
      .map(String).join(' ');
}
function days() {
  return activity.dayHistory.query().map(function (r) {
    return [r.steps, r.distance, r.floors, r.restingHeartRate, r.averageHeartRate].join('/');
  }).join(' ');
}
function minutes() {
  var m = activity.minuteHistory.query({limit: 100});
  return m.length + ' ' + m.every(function (r) {
    return [r.steps, r.distance, r.calories, r.floors, r.averageHeartRate,
            r.restingHeartRate].every(function (v) { return v === undefined; });
  });
}
console.log('ready');
"""


def activity_update(local_steps, adjusted_steps, goal_steps, local_distance="1.999"):
    def figures(steps, distance):
        return {"distance": distance, "calories": "300", "steps": steps,
                "elevationGain": "12.3", "activeMinutes": "25"}
    return json.dumps({"local": figures(local_steps, local_distance),
                       "adjusted": figures(adjusted_steps, "2.5"),
                       "goals": {"distance": "5000", "calories": "2000", "steps": goal_steps,
                                 "elevationGain": "10", "activeMinutes": "30"}})


class UserActivity(rb.RunnerTestCase):
    def test_front_end_figures_and_the_goal_reached_once(self):
        async def body():
            relay = await self.connected_relay()
            try:
                async with bb.connect(self.sim.uri()) as control:
                    async def update(method, params, number):
                        answer = await bb.call(control, bb.request_text(method, params, number))
                        self.assertIn('"result"', answer)

                    async def evaluate(expression):
                        answer = await relay.call("app.debug.evalToString", {"cmd": expression})
                        return answer.get("result", {}).get("value")

                    await update("userprofile.update", profile(), 1)
                    await update("useractivity.update", activity_update("4000", "4200", "5000"), 2)
                    await self.install_and_launch(relay, rb.bundle(
                        rb.manifest(apiVersion="6.0.0", requestedPermissions=[
                            "access_activity", "access_user_profile", "access_heart_rate"]),
                        rb.app_files(ACTIVITY_SCRIPT)))
                    await relay.console("ready")
                    # 1.999 m of local distance reads whole metres, 12.3 m of climb 12.
                    self.assertEqual(await evaluate("show()"),
                                     "1.75 72.5 4000 4200 1 2 25 300 12 5000 5000 30 2000 10 steps")
                    self.assertEqual(await evaluate("days()"),
                                     "1000/1000/0/50/ 1500/1500/100/55/ 2000/2000/200/60/ "
                                     "2500/2500/300/65/ 3000/3000/400/70/ 3500/3500/500/75/")
                    self.assertEqual(await evaluate("minutes()"), "60 true")
                    self.assertEqual(await evaluate("reached.join()"), "")

                    # The step goal is crossed: the handler, then the listener, once.
                    await update("useractivity.update", activity_update("6000", "6000", "5000"), 3)
                    await relay.console("goal reached")
                    self.assertEqual(await evaluate("show().split(' ').slice(2, 4).join()"),
                                     "6000,6000")
                    await update("useractivity.update", activity_update("7000", "7000", "5000"), 4)
                    self.assertEqual(await evaluate("reached.join()"),
                                     "handler true undefined,event reachgoal")
            finally:
                await relay.close()

        self.run_async(body())


EXERCISE_SCRIPT = r"""
var module = require('exercise');
var ex = module && module.exercise;
var changes = [];
if (ex) ex.addEventListener('statechange', function () { changes.push(ex.state); });
function attempt(f) { try { return String(f()); } catch (e) { return e.message; } }
function hr() {
  var h = ex.stats.heartRate;
  return [h.current, h.max, h.average].join('/');
}
console.log('ready');
"""

EXERCISE_PERMISSIONS = ["access_exercise", "access_activity", "access_heart_rate",
                        "access_location"]


class Exercise(rb.RunnerTestCase):
    def test_a_session_runs_through_its_states_and_reads_the_heart_rate(self):
        async def body():
            relay = await self.connected_relay()
            try:
                async with bb.connect(self.sim.uri()) as control:
                    async def evaluate(expression):
                        answer = await relay.call("app.debug.evalToString", {"cmd": expression})
                        return answer.get("result", {}).get("value")

                    await self.install_and_launch(relay, rb.bundle(
                        rb.manifest(apiVersion="6.0.0", requestedPermissions=EXERCISE_PERMISSIONS),
                        rb.app_files(EXERCISE_SCRIPT)))
                    await relay.console("ready")
                    rows = (
                        ("attempt(function () { ex.stop(); })", "Invalid exercise state transition"),
                        ("attempt(function () { ex.start('run', {gps: true}); return ex.state; })",
                         "started"),
                        ("attempt(function () { ex.start('walk'); })",
                         "Invalid exercise state transition"),
                        ("[ex.type, ex.startDate instanceof Date, ex.stats.activeTime >= 0].join()",
                         "run,true,true"),
                    )
                    for expression, value in rows:
                        with self.subTest(expression=expression):
                            self.assertEqual(await evaluate(expression), value)
                    # The simulated sensor's own reading may already be there.
                    before = await evaluate("ex.stats.heartRate.current")
                    # The simulated sensor's own reading may already be there.
                    before = await evaluate("ex.stats.heartRate.current")
                    answer = await bb.call(control, bb.request_text(
                        "sensor.update", json.dumps({"sensor": "hrm", "readings": [
                            {"timestamp": 1, "heartRate": 120}]}), 1))
                    self.assertIn('"result"', answer)
                    # The reading reaches the session through the app's heart-rate library.
                    for _ in range(50):
                        if await evaluate("ex.stats.heartRate.current") == "120":
                            break
                        await asyncio.sleep(0.1)
                    current, highest, average = (await evaluate("hr()")).split("/")
                    self.assertEqual((current, highest), ("120", "120"))
                    low = 120 if before == "undefined" else min(120, int(before))
                    self.assertTrue(low <= int(average) <= 120, average)
                    rows = (
                        ("attempt(function () { ex.pause(); ex.resume(); "
                         "return typeof ex.splitLap().speed.current; })", "undefined"),
                        ("attempt(function () { ex.stop(); return changes.join(); })",
                         "started,paused,started,stopped"),
                        ("attempt(function () { ex.splitLap(); })", "Exercise is stopped"),
                    )
                    for expression, value in rows:
                        with self.subTest(expression=expression):
                            self.assertEqual(await evaluate(expression), value)

                    # Without access_exercise the module does not load.
                    await self.install_and_launch(relay, rb.bundle(
                        rb.manifest(apiVersion="6.0.0", requestedPermissions=[]),
                        rb.app_files(EXERCISE_SCRIPT)))
                    await relay.console("No permission to access the exercise API")
                    await relay.console("ready")
                    self.assertEqual(await evaluate("String(module)"), "undefined")
            finally:
                await relay.close()

        self.run_async(body())


if __name__ == "__main__":
    bb.SIMULATOR = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
