"""The system apps' product widgets as an installed app meets them: a fixture app installed as
a real bundle into the built simulator and launched through the developer tools' fake relay,
with a virtual tile list of 1,000 rows filled by its script's delegate and a combo button. The
tools' evaluations scroll the list to known rows, and the frames the control server streams
are compared with golden PNGs (the drag under a finger is the runner black box's).

Set ZV_UPDATE_GOLDENS=1 to write the goldens from the frames instead (then look at them).

Usage: widgets_blackbox.py PATH_TO_VELQOR_SIM [unittest names...]
"""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import document_frames_blackbox as frames_bb  # noqa: E402
import runner_blackbox as rb  # noqa: E402
from runner_blackbox import bb  # noqa: E402


def row(name):
    # 50 pixels: a band, the row's text and a thin separator.
    return ("<use id='%s' href='#cell' type='tile-list-item' data-size='128' x='0' y='0' "
            "width='348' height='50'><svg width='348' height='50'>"
            "<rect id='%s-band' width='348' height='49' fill='#203040'/>"
            "<text id='%s-text' x='12' y='34' font-family='Open Sans' font-size='22' "
            "fill='#ffffff' text-length='24'>-</text></svg></use>" % (name, name, name))


VIEW = ("<svg id='main' width='348' height='250' viewport-fill='#000000'><symbol id='cell'/>"
        "<use id='list' href='#cell' type='tile-list' data-size='344' x='0' y='0' width='348' "
        "height='250' system-events='all'><var id='virtual' value='1'/>"
        "<use id='rows' href='#cell' type='tile-list-pool' data-size='16'>"
        + "".join(row("rows%d" % i) for i in range(12)) +
        "</use></use>"
        "<use id='combo' href='#cell' type='combo-button' x='288' y='190' width='50' "
        "height='50'><rect width='50' height='50' fill='#c06020'/></use></svg>")

SCRIPT = r"""
var document = require('document');
var list = document.getElementById('list');
var combo = document.getElementById('combo');
var tileOf = {};
list.delegate = {
  getTileInfo: function (i) { return { type: 'rows', index: i }; },
  configureTile: function (tile, info) {
    tileOf[info.index] = tile;
    // The delegate reads its own list while the list is filling.
    tile.getElementById(tile.id + '-text').text = 'Row ' + info.index + ' of ' + list.length;
    tile.getElementById(tile.id + '-band').style.fill = info.index % 2 ? '#203040' : '#402030';
  }
};
list.addEventListener('listforward', function (e) {
  console.log('listforward ' + e.first + ' ' + e.middle + ' ' + e.last);
});
list.length = 1000;
combo.show();
function range() { return list.firstVisibleTile + ' ' + list.lastVisibleTile; }
function top(index) {
  tileOf[index].align({ alignment: 'top', animate: false });
  return range();
}
console.log('classes ' + (list instanceof document.VirtualTileList) + ' ' +
            (combo instanceof document.ComboButton) + ' ' + range());
"""


class TileList(frames_bb.FrameGoldens):
    golden_prefix = "widgets"

    async def evaluate(self, relay, command):
        answer = await relay.call("app.debug.evalToString", {"cmd": command})
        self.assertTrue(answer.get("result", {}).get("success"), answer)
        return answer["result"]["value"]

    def test_a_virtual_list_shows_the_rows_its_delegate_fills(self):
        async def body():
            relay = await self.connected_relay()
            async with bb.connect(self.sim.uri()) as control:
                self.assertIn('"result"', await bb.call(
                    control, '{"jsonrpc":"2.0","method":"initialize","params":{},"id":1}'))
                frames = frames_bb.Frames(control)
                try:
                    await self.install_and_launch(relay, rb.bundle(rb.manifest(), {
                        "app/index.js": SCRIPT, "resources/index.gui": VIEW,
                        "resources/widgets.gui": rb.WIDGETS}))
                    # Five rows of 50 pixels fill the screen.
                    await relay.console("classes true true 0 4")
                    await self.shown(frames, 0, "tiles_initial")

                    # Known rows, without animation: the frame shows rows 7 to 11.
                    count = frames.count
                    self.assertEqual(await self.evaluate(relay, "top(7)"), "7 11")
                    await self.shown(frames, count, "tiles_row7")
                    self.assertNotIn("Invalid call from outside PLIX event loop",
                                     "\n".join(self.sim.seen))
                finally:
                    frames.stop()
                    await relay.close()

        self.run_async(body())


if __name__ == "__main__":
    bb.SIMULATOR = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
