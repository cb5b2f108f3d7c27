#!/usr/bin/python3
"""The eval round trip at the developer tools' end, against a request the bridge answers
itself ("ping"): the built simulator, the fake relay on loopback, an installed app that waits.

The bare engine's time for the same line is js_script_bench's BM_EvalLineBare; the bound is
eval <= 1.5 x (ping + bare eval). Figures in README.md.

Usage: eval_round_trip.py PATH_TO_VELQOR_SIM [ROUNDS]
"""

import asyncio
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "js"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "host", "simcontrol"))
import control_server_blackbox as bb  # noqa: E402
import runner_blackbox as rb  # noqa: E402


async def measure(rounds):
    sim = bb.Simulator(runtime=True)
    try:
        case = rb.RunnerTestCase()
        case.sim = sim
        relay = await case.connected_relay()
        try:
            await case.install_and_launch(
                relay, rb.bundle(rb.manifest(), rb.app_files("console.log('waiting');\n")))
            await relay.console("waiting")
            results = {}
            for name, method, params in (
                    ("ping", "ping", {}),
                    ("eval", "app.debug.evalToString", {"cmd": "1+1"})):
                times = []
                for _ in range(rounds):
                    start = time.perf_counter()
                    answer = await relay.call(method, params)
                    times.append(time.perf_counter() - start)
                    if "error" in answer:
                        raise AssertionError(answer)
                results[name] = times
            return results
        finally:
            await relay.close()
    finally:
        sim.close()


def main():
    bb.SIMULATOR = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    results = asyncio.run(measure(rounds))
    for name, times in results.items():
        micro = [t * 1e6 for t in times]
        print("%-5s rounds %d  mean %.0f us  median %.0f us  p90 %.0f us"
              % (name, len(micro), statistics.mean(micro), statistics.median(micro),
                 sorted(micro)[int(len(micro) * 0.9)]))


if __name__ == "__main__":
    main()
