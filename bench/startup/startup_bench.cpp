// Start-up of the headless simulator to the end of its stage wait: the control server's
// start line is logged right after the wait, so the time to that line is the measure.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "support/sim_process.h"

namespace {

void BM_StartupToStageWaitEnd(benchmark::State& state) {
  for (auto _ : state) {
    const int port = zv::test::free_tcp_port();
    const auto start = std::chrono::steady_clock::now();
    zv::test::SimProcess sim({"--headless", "--simulator-control-port", std::to_string(port)},
                             zv::test::SimProcess::Stdin::DevNull);
    const auto line = sim.wait_for_line("Simulator control server starting",
                                        std::chrono::seconds(10));
    const auto end = std::chrono::steady_clock::now();
    if (!line) {
      state.SkipWithError("the simulator did not finish its start-up");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}
BENCHMARK(BM_StartupToStageWaitEnd)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
