// Start-up of the headless simulator to the end of its stage wait: the control server's
// start line is logged right after the wait, so the time to that line is the measure.
//
// BM_StartupToStageWaitEnd copies the runtime tree for each start and counts the copy in.
// BM_StartupAgainstBareSdl compares, in one run, a bare SDL program that opens the same
// offscreen GL context (the reference) with the simulator's first start in a fresh copy of
// the runtime tree and its second start in the same tree (the copy is not timed), and the
// time from the control server's "starting" line to its "listening" line. The ratios are given
// of the sums and of the medians.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/runtime_tree.h"
#include "support/sim_process.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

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

// Milliseconds from the start of the bare program to its "ready" line; nothing on failure.
std::optional<double> bare_sdl_start() {
  int out[2] = {-1, -1};
  if (pipe(out) != 0) return std::nullopt;
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    execl(ZV_BARE_SDL_GL, ZV_BARE_SDL_GL, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[256];
  std::optional<double> ready;
  for (;;) {
    const ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
    if (text.find("ready") != std::string::npos && text.find('\n') != std::string::npos) {
      ready = ms_since(start);
      break;
    }
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return ready;
}

struct SimStart {
  double to_starting_ms;
  double starting_to_listening_ms;
};

// One start of the simulator in `tree`, to its control server's "listening" line.
std::optional<SimStart> sim_start(const std::string& tree) {
  const int port = zv::test::free_tcp_port();
  const auto start = Clock::now();
  zv::test::SimProcess sim({"--headless", "--simulator-control-port", std::to_string(port)},
                           zv::test::SimProcess::Stdin::DevNull, tree);
  if (!sim.wait_for_line("Simulator control server starting", std::chrono::seconds(20))) {
    return std::nullopt;
  }
  const double starting = ms_since(start);
  if (!sim.wait_for_line("Simulator control server listening", std::chrono::seconds(20))) {
    return std::nullopt;
  }
  return SimStart{starting, ms_since(start) - starting};
}

void BM_StartupAgainstBareSdl(benchmark::State& state) {
  double bare_total = 0;
  double first_total = 0;
  double second_total = 0;
  double listening_total = 0;
  // Per iteration, for the medians: one slow start of either side (this machine is shared)
  // moves a mean far more than a median.
  std::vector<double> bares;
  std::vector<double> firsts;
  std::vector<double> seconds;
  int runs = 0;
  for (auto _ : state) {
    const std::string tree = zv::test::copy_runtime_tree("zv_startup_");
    if (tree.empty()) {
      state.SkipWithError("no runtime tree to copy");
      break;
    }
    const auto bare = bare_sdl_start();
    const auto first = sim_start(tree);
    const auto second = sim_start(tree);
    std::error_code ignored;
    std::filesystem::remove_all(tree, ignored);
    if (!bare || !first || !second) {
      state.SkipWithError("a program did not start");
      break;
    }
    bare_total += *bare;
    first_total += first->to_starting_ms;
    second_total += second->to_starting_ms;
    listening_total += first->starting_to_listening_ms + second->starting_to_listening_ms;
    bares.push_back(*bare);
    firsts.push_back(first->to_starting_ms);
    seconds.push_back(second->to_starting_ms);
    ++runs;
    state.SetIterationTime(first->to_starting_ms / 1000.0);
  }
  if (runs == 0) return;
  state.counters["bare_sdl_ms"] = bare_total / runs;
  state.counters["first_start_ms"] = first_total / runs;
  state.counters["second_start_ms"] = second_total / runs;
  state.counters["first_ratio"] = first_total / bare_total;
  state.counters["second_ratio"] = second_total / bare_total;
  state.counters["starting_to_listening_ms"] = listening_total / (2 * runs);
  state.counters["first_ratio_median"] = median(firsts) / median(bares);
  state.counters["second_ratio_median"] = median(seconds) / median(bares);
}
BENCHMARK(BM_StartupAgainstBareSdl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

}  // namespace
