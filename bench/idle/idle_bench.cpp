// Idle cost of the headless simulator with no front end and nothing changing: the share of
// one core its process uses (user plus system time from /proc/<pid>/stat) over a wall
// interval once start-up has settled, without and with a control server, with standard input
// at its end (/dev/null) and held open (a pipe nobody writes to), and how often its threads
// wake (voluntary context switches a second), in all and per thread name.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "proc_threads.h"
#include "support/sim_process.h"

namespace {

using zv::bench::voluntary_switches;

using namespace std::chrono_literals;

constexpr auto settle_time = 2s;
constexpr auto measure_time = 10s;

// User plus system CPU time of `pid` in clock ticks; nothing once it has gone.
std::optional<uint64_t> cpu_ticks(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(file, text)) return std::nullopt;
  // The command name may hold spaces; the fields after it are counted from its ')'.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  uint64_t utime = 0;
  uint64_t stime = 0;
  // Fields 3 to 13 precede utime (14) and stime (15).
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return utime + stime;
}


void measure_idle(benchmark::State& state, bool control_server, zv::test::SimProcess::Stdin input) {
  for (auto _ : state) {
    std::vector<std::string> args{"--headless"};
    if (control_server) {
      args.push_back("--simulator-control-port");
      args.push_back(std::to_string(zv::test::free_tcp_port()));
    }
    // In a fresh copy of the runtime tree, as the simulator runs from run/: the clock face
    // and the switcher's home view are there to be shown.
    zv::test::SimProcess sim(args, input);
    if (control_server &&
        !sim.wait_for_line("Simulator control server listening", std::chrono::seconds(10))) {
      state.SkipWithError("the control server did not come up");
      break;
    }
    std::this_thread::sleep_for(settle_time);
    const auto before = cpu_ticks(sim.pid());
    const auto switches_before = voluntary_switches(sim.pid());
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(measure_time);
    const auto after = cpu_ticks(sim.pid());
    const auto switches_after = voluntary_switches(sim.pid());
    const auto end = std::chrono::steady_clock::now();
    if (!before || !after || !sim.running()) {
      state.SkipWithError("the simulator ended during the measurement");
      break;
    }
    const double cpu_seconds =
        static_cast<double>(*after - *before) / static_cast<double>(sysconf(_SC_CLK_TCK));
    const double wall_seconds = std::chrono::duration<double>(end - start).count();
    state.counters["idle_cpu_percent"] = 100.0 * cpu_seconds / wall_seconds;
    // Per thread name (the main thread carries the program's), and their sum. A thread that
    // started during the interval counts from zero.
    uint64_t total = 0;
    for (const auto& [name, after_count] : switches_after) {
      const auto before_it = switches_before.find(name);
      const uint64_t before_count = before_it != switches_before.end() ? before_it->second : 0;
      const uint64_t wakes = after_count >= before_count ? after_count - before_count : 0;
      total += wakes;
      const double rate = static_cast<double>(wakes) / wall_seconds;
      if (rate >= 0.5) state.counters["wakes/s " + name] = rate;
    }
    state.counters["wakes_per_second"] = static_cast<double>(total) / wall_seconds;
    state.SetIterationTime(wall_seconds);
  }
}

using Stdin = zv::test::SimProcess::Stdin;

// Standard input at its end from the start: the console has nothing more to read.
void BM_IdleHeadless(benchmark::State& state) { measure_idle(state, false, Stdin::DevNull); }
void BM_IdleHeadlessWithControlServer(benchmark::State& state) {
  measure_idle(state, true, Stdin::DevNull);
}
// Standard input held open with nothing written: the console can still be given input.
void BM_IdleHeadlessStdinOpen(benchmark::State& state) { measure_idle(state, false, Stdin::Pipe); }
void BM_IdleHeadlessStdinOpenWithControlServer(benchmark::State& state) {
  measure_idle(state, true, Stdin::Pipe);
}

BENCHMARK(BM_IdleHeadless)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_IdleHeadlessWithControlServer)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK(BM_IdleHeadlessStdinOpen)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_IdleHeadlessStdinOpenWithControlServer)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace
