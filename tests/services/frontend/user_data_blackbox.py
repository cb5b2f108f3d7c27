"""The built simulator's user-data requests as a desktop front end meets them: a real
websocket client (python3-websockets) against `velqor-sim --headless
--simulator-control-port 0`; written settings are read back from the key/value store file.

Usage: user_data_blackbox.py PATH_TO_VELQOR_SIM
"""

import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "..", "host", "simcontrol"))
import control_server_blackbox as bb  # noqa: E402

SLOT_SIZE = 2930


def stored_setting(directory, setting_id):
    """(time, value bytes) of a setting in store 112, or None when absent."""
    path = os.path.join(directory, "Resources", "murvik_em_kv_112.bin")
    with open(path, "rb") as store:
        store.seek((setting_id + 704) * SLOT_SIZE)
        slot = store.read(SLOT_SIZE)
    if len(slot) < 4:
        return None
    (length,) = struct.unpack_from("<H", slot)
    if length in (0, 0xFFFF):
        return None
    (time,) = struct.unpack_from("<i", slot, 4)
    return time, slot[8:4 + length]


SETTINGS = ('{"distance":"metric","temperature":"C","speed":"metric","height":"metric",'
            '"weight":"us","bodyWeight":"stone","volume":"metric",'
            '"airplaneModeEnabled":"false","vibrationEnabled":"true","firstDayOfWeek":"0",'
            '"clockDisplay":"24h","language":"de-DE","poolLength":"50"}')


class UserData(bb.SimulatorTestCase):
    def test_requests_validate_store_and_answer(self):
        async def body():
            async with bb.connect(self.sim.uri()) as ws:
                conflicting = SETTINGS.replace('"temperature":"C"', '"temperature":"F"')
                self.assertEqual(
                    await bb.call(ws, bb.request_text("usersettings.update", conflicting, 1)),
                    bb.error_text(-32602, "Setting temperature conflicts with distance", "1"))
                self.assertEqual(
                    await bb.call(ws, bb.request_text("usersettings.update", SETTINGS, 2)),
                    '{"jsonrpc":"2.0","result":null,"id":2}')
                self.assertEqual(
                    await bb.call(ws, bb.request_text("primarygoal.update",
                                                      '{"primaryGoal":"floors"}', 3)),
                    bb.error_text(-32602, "Primary Goal invalid value", "3"))
                self.assertEqual(
                    await bb.call(ws, bb.request_text(
                        "sensor.update",
                        '{"sensor":"gps","readings":[{"timestamp":"1000","latitude":"-33.8688",'
                        '"longitude":"151.2093","altitude":"5","accuracy":"3","heading":"0",'
                        '"speed":"1"}]}', 4)),
                    '{"jsonrpc":"2.0","result":null,"id":4}')
                self.assertEqual(
                    await bb.call(ws, bb.request_text(
                        "sensor.update",
                        '{"sensor":"gyroscope","readings":[{"timestamp":"1",'
                        '"x":"35","y":"0","z":"0"}]}', 5)),
                    bb.error_text(-32602, "|x|, |y|, and |z| must be <= 34.906585", "5"))
            # Written by the request's thread before it answered.
            self.assertEqual(stored_setting(self.sim.dir, 3)[1], struct.pack("<I", 2))
            self.assertEqual(stored_setting(self.sim.dir, 2)[1], struct.pack("<I", 1))
            # The locale code packs "dede" big-endian into a little-endian word.
            self.assertEqual(stored_setting(self.sim.dir, 1)[1], struct.pack("<I", 0x64656465))
        self.run_async(body())


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    bb.SIMULATOR = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]], verbosity=2)
