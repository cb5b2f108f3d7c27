#!/usr/bin/python3
"""What a user waits for, each beside its reference side, in one run, interleaved round by
round (figures in README.md):

  first_picture   the simulator's start to the first clock-face frame at a front end that
                  connects as soon as the control server listens, against bare_first_frame's
                  start to its first frame read back and written to a pipe;
  front_end       a front end's "initialize" to its first frame, the face still (it never
                  repaints of itself), against a forced repaint on the same connection
                  (display off, then the time from "on" to the frame);
  app_start       an installed app's start to its first frame at the front end, from the
                  app's window resume (the launcher's foreground message), against the widget
                  library loading the same view without an engine (bare_view_serve);
  memory          resident memory after start, and after 100 launches and closes of two apps,
                  against bare_first_frame's with its context open;
  idle_off        the share of a core with the display off, against sleeper_1hz, measured
                  side by side over the same interval.

Usage: user_wait_bench.py BUILD_DIR [ROW ...] [--rounds N]
"""

import asyncio
import datetime
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "js"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "host", "simcontrol"))
import control_server_blackbox as bb  # noqa: E402
import runner_blackbox as rb  # noqa: E402

BUILD = None
FRAME_BYTES = 348 * 250 * 4
STILL_VIEW = ("<svg id='face' width='348' height='250' viewport-fill='#000000'>\n"
              "  <text id='time' x='174' y='140' font-family='Open Sans' font-size='40' "
              "text-anchor='middle' fill='#e8ecf0'>12:00</text>\n</svg>\n")
STILL_SCRIPT = "console.log(\"still face started\");\n"
INITIALIZE = '{"jsonrpc":"2.0","method":"initialize","params":{},"id":1}'
STAMP = re.compile(r"^\[\w\]\[(\d\d):(\d\d):(\d\d)\.(\d\d\d)\]")


def load():
    return "%.2f" % os.getloadavg()[0]


def median(values):
    return statistics.median(values) if values else float("nan")


def report(name, columns, rows):
    """Each round's figures, then their medians."""
    print("\n%s (load %s)" % (name, load()))
    print("  " + " | ".join(columns))
    for row in rows:
        print("  " + " | ".join("%.2f" % v if isinstance(v, float) else str(v) for v in row))
    medians = [median([r[i] for r in rows if isinstance(r[i], float)])
               for i in range(len(columns))]
    print("  medians: " + " | ".join("%s %.2f" % (c, m) for c, m in zip(columns, medians)
                                     if m == m))
    return medians


def runtime_copy(face=None):
    """A fresh copy of the runtime tree, with app 111's view and script replaced by `face`."""
    folder = tempfile.mkdtemp(prefix="zv_wait_")
    shutil.copytree(os.path.join(BUILD, "runtime"), folder, dirs_exist_ok=True)
    if face is not None:
        app = os.path.join(folder, "Resources", "builtin", "111")
        with open(os.path.join(app, "resources", "index.gui"), "w") as f:
            f.write(face[0])
        with open(os.path.join(app, "app", "index.js"), "w") as f:
            f.write(face[1])
    return folder


class Sim(bb.Simulator):
    """The simulator in a runtime tree made beforehand (its copy is not timed)."""

    def __init__(self, tree):
        self.started_at = time.monotonic()
        self.tree = tree
        bb.Simulator.__init__(self)

    def close(self):
        bb.Simulator.close(self)
        shutil.rmtree(self.tree, ignore_errors=True)


def start_sim(tree):
    # Simulator.__init__ makes and removes its own folder: here it runs in `tree` instead.
    original = tempfile.mkdtemp
    tempfile.mkdtemp = lambda **_: tree
    try:
        return Sim(tree)
    finally:
        tempfile.mkdtemp = original


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def cpu_ns(pid):
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total


async def frame_where(ws, condition):
    while True:
        frame = await bb.next_frame(ws)
        if len(frame) == FRAME_BYTES and condition(frame):
            return frame


def bare_frame():
    """Milliseconds from the bare program's start to its whole frame on the pipe, and the
    process (still running, its context open) for a memory reading."""
    start = time.monotonic()
    proc = subprocess.Popen([os.path.join(BUILD, "bench", "bare_first_frame")],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    if proc.stdout.readline() != b"frame\n":
        raise AssertionError("bare_first_frame gave no frame")
    data = proc.stdout.read(FRAME_BYTES)
    elapsed = (time.monotonic() - start) * 1000
    if len(data) != FRAME_BYTES:
        raise AssertionError("bare_first_frame's frame was short")
    return elapsed, proc


def end_bare(proc):
    proc.stdin.close()
    proc.wait(timeout=20)
    proc.stdout.close()


# ---- first picture --------------------------------------------------------------------------

async def sim_first_picture():
    tree = runtime_copy()
    sim = start_sim(tree)
    try:
        async with bb.connect(sim.uri()) as ws:
            await ws.send(INITIALIZE)
            await frame_where(ws, bb.shows_clock)
            return (time.monotonic() - sim.started_at) * 1000
    finally:
        sim.close()


def first_picture(rounds):
    rows = []
    for n in range(rounds):
        for side in (("bare", "sim") if n % 2 == 0 else ("sim", "bare")):
            if side == "bare":
                bare, proc = bare_frame()
                end_bare(proc)
            else:
                sim = asyncio.run(sim_first_picture())
        rows.append([bare, sim, sim / bare, load()])
    report("first picture (ms)", ["bare", "simulator", "ratio", "load"], rows)


# ---- a front end's first frame --------------------------------------------------------------

async def front_end_rounds(sim, rounds):
    rows = []
    for n in range(rounds):
        async with bb.connect(sim.uri()) as ws:
            start = time.monotonic()
            await ws.send(INITIALIZE)
            try:
                await asyncio.wait_for(frame_where(ws, lambda f: True), 10)
                first = (time.monotonic() - start) * 1000
            except asyncio.TimeoutError:
                first = float("inf")
            await bb.call(ws, bb.request_text("display.update", '{"on":"false"}', 2))
            await asyncio.sleep(0.2)
            start = time.monotonic()
            await ws.send(bb.request_text("display.update", '{"on":"true"}', 3))
            await frame_where(ws, lambda f: True)
            forced = (time.monotonic() - start) * 1000
            rows.append([first, forced, first / forced, load()])
        await asyncio.sleep(0.3)
    return rows


def front_end(rounds):
    sim = start_sim(runtime_copy((STILL_VIEW, STILL_SCRIPT)))
    try:
        if sim.seen_or_wait_for_line("still face started") is None:
            raise AssertionError("the still face did not start")
        time.sleep(3)
        rows = asyncio.run(front_end_rounds(sim, rounds))
    finally:
        sim.close()
    report("a front end's first frame (ms)", ["initialize to frame", "forced repaint", "ratio",
                                              "load"], rows)


# ---- an app's start and memory after launches -------------------------------------------------

def pad_apps():
    """Two apps showing the test apps' good view, with pads of different colours."""
    out = subprocess.run([os.path.join(BUILD, "bench", "bare_view_serve"), "--markup"],
                         check=True, capture_output=True, text=True).stdout
    head, markup = out.split("\n", 1)
    _, x, y, colour = head.split()
    apps = []
    for n, pad in enumerate((colour, "c06030")):
        uuid = "5e1f0c2a-7b3d-4c8e-9a01-2345678900%02x" % n
        view = re.sub("#" + colour, "#" + pad, markup, flags=re.IGNORECASE)
        files = {"app/index.js": "console.log('pad app %d');\n" % n,
                 "resources/index.gui": view, "resources/widgets.gui": rb.WIDGETS}
        apps.append((uuid, tuple(int(pad[i:i + 2], 16) for i in (0, 2, 4)),
                     rb.bundle(rb.manifest(uuid=uuid), files)))
    return int(x), int(y), apps


def stamp_ms(line):
    """The log line's time of day in milliseconds since midnight."""
    h, m, s, ms = (int(g) for g in STAMP.match(line).groups())
    return ((h * 60 + m) * 60 + s) * 1000 + ms


def now_ms():
    t = datetime.datetime.now()
    return ((t.hour * 60 + t.minute) * 60 + t.second) * 1000 + t.microsecond / 1000


class Launches:
    """A simulator with the tools' relay and a front end, two pad apps installed."""

    def __init__(self, sim):
        self.sim = sim
        self.x, self.y, self.apps = pad_apps()
        self.case = rb.RunnerTestCase()
        self.case.sim = sim

    async def open(self):
        self.relay = await self.case.connected_relay()
        for uuid, _, data in self.apps:
            await self.case.install(self.relay, data, uuid)
        self.ws = await bb.connect(self.sim.uri())
        await self.ws.send(INITIALIZE)

    async def launch(self, n):
        """Milliseconds to the app's first frame at the front end from its launch (the
        launcher's "Process creation" line, once the launcher's tick has come) and from its
        window resume (the foreground message, after its view was loaded)."""
        uuid, pad, _ = self.apps[n % 2]
        await self.relay.send("app.launchComponent", {"component": "app", "uuid": uuid})
        loop = asyncio.get_running_loop()
        frame_task = asyncio.ensure_future(frame_where(
            self.ws, lambda f: bb.pixel(f, self.x, self.y) == pad))
        created = await loop.run_in_executor(
            None, self.sim.wait_for_line, "Process creation of app_id")
        resumed = await loop.run_in_executor(
            None, self.sim.wait_for_line, "App informed of window resume")
        await asyncio.wait_for(frame_task, 20)
        arrived = now_ms()
        if created is None or resumed is None:
            raise AssertionError("no launch lines")
        return arrived - stamp_ms(created), arrived - stamp_ms(resumed)

    async def close(self):
        await self.ws.close()
        await self.relay.close()


async def app_start_rounds(sim, rounds):
    bare = subprocess.Popen([os.path.join(BUILD, "bench", "bare_view_serve")],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    # Its log lines come first.
    for line in bare.stdout:
        if line.strip() == "ready":
            break
    else:
        raise AssertionError("bare_view_serve did not start")
    launches = Launches(sim)
    await launches.open()
    rows = []
    try:
        await launches.launch(1)  # the first launch's snapshots are made: not counted
        for n in range(rounds):
            from_launch, from_resume = await launches.launch(n)
            # The bare view three times: the first as cold as the launch, the others warm.
            times = []
            for _ in range(3):
                bare.stdin.write("go\n")
                bare.stdin.flush()
                word, ms, shown = bare.stdout.readline().split()
                if word != "run" or shown != "1":
                    raise AssertionError("the bare view did not show")
                times.append(float(ms))
            warm = min(times[1:])
            rows.append([from_launch, from_resume, times[0], warm, from_launch / warm,
                         from_launch / times[0], load()])
    finally:
        await launches.close()
        bare.stdin.close()
        bare.wait(timeout=20)
    return rows


def app_start(rounds):
    sim = start_sim(runtime_copy())
    try:
        sim.seen_or_wait_for_line("Calyx clock face started")
        rows = asyncio.run(app_start_rounds(sim, rounds))
    finally:
        sim.close()
    report("an app's start to its first frame (ms)",
           ["from launch", "from resume", "bare cold", "bare warm", "ratio to warm",
            "ratio to cold", "load"], rows)


async def memory_launches(sim, count, marks):
    launches = Launches(sim)
    await launches.open()
    try:
        for n in range(count):
            await launches.launch(n)
            if n + 1 in marks:
                await asyncio.sleep(1)
                marks[n + 1] = rss_kib(sim.proc.pid)
    finally:
        await launches.close()


def memory(rounds):
    rows = []
    for _ in range(rounds):
        _, proc = bare_frame()
        time.sleep(1)
        bare = rss_kib(proc.pid)
        end_bare(proc)
        sim = start_sim(runtime_copy())
        try:
            sim.seen_or_wait_for_line("Calyx clock face started")
            time.sleep(3)
            started = rss_kib(sim.proc.pid)
            marks = {20: 0, 50: 0, 100: 0}
            asyncio.run(memory_launches(sim, 100, marks))
        finally:
            sim.close()
        rows.append([bare / 1024.0, started / 1024.0, marks[20] / 1024.0, marks[100] / 1024.0,
                     marks[100] / float(started), started / float(bare), load()])
    report("resident memory (MiB)", ["bare", "after start", "after 20", "after 100",
                                     "100 / start", "start / bare", "load"], rows)


# ---- idle with the display off ----------------------------------------------------------------

async def display_off(sim):
    async with bb.connect(sim.uri()) as ws:
        await bb.call(ws, bb.request_text("display.update", '{"on":"false"}', 1))


def idle_off(rounds, seconds=30):
    rows = []
    sim = start_sim(runtime_copy())
    sleeper = subprocess.Popen([os.path.join(BUILD, "bench", "sleeper_1hz")])
    try:
        sim.seen_or_wait_for_line("Calyx clock face started")
        time.sleep(5)
        asyncio.run(display_off(sim))
        time.sleep(3)
        for _ in range(rounds):
            before = (cpu_ns(sim.proc.pid), cpu_ns(sleeper.pid), time.monotonic())
            time.sleep(seconds)
            after = (cpu_ns(sim.proc.pid), cpu_ns(sleeper.pid), time.monotonic())
            wall = after[2] - before[2]
            simulator = 100.0 * (after[0] - before[0]) / 1e9 / wall
            reference = 100.0 * (after[1] - before[1]) / 1e9 / wall
            rows.append([simulator, reference, simulator / reference if reference else
                         float("inf"), load()])
    finally:
        sleeper.kill()
        sleeper.wait()
        sim.close()
    report("idle, display off (% of a core)", ["simulator", "1 Hz sleeper", "ratio", "load"],
           rows)


ROWS = {"first_picture": first_picture, "front_end": front_end, "app_start": app_start,
        "memory": memory, "idle_off": idle_off}


def main():
    global BUILD
    args = sys.argv[1:]
    rounds = 9
    if "--rounds" in args:
        at = args.index("--rounds")
        rounds = int(args[at + 1])
        del args[at:at + 2]
    BUILD = os.path.abspath(args[0])
    # No life cap around the simulator: its own process is the one measured, and the driver
    # ends it.
    bb.LIFETIME_CAP = []
    bb.SIMULATOR = os.path.join(BUILD, "velqor-sim")
    for name in args[1:] or list(ROWS):
        ROWS[name](rounds)


if __name__ == "__main__":
    main()
