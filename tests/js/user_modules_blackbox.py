"""The user-profile module as an installed app meets it: a fixture app installed as a real
bundle into the built simulator and launched through the developer tools' fake relay, the
wearer's profile sent by a front end on the control server ("userprofile.update"), the
values read back with the bridge's evaluation.

Usage: user_modules_blackbox.py PATH_TO_VELQOR_SIM [unittest names...]
"""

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


if __name__ == "__main__":
    bb.SIMULATOR = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
