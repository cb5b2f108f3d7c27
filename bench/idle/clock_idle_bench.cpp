// Idle cost of a clock face that paints, in the running simulator: the headless simulator in a
// fresh copy of the runtime tree, with app 111 as built or replaced there by a face of the
// benchmark's own, display on, no front end during the measurement. For each face: the share of
// one core the process uses over a wall interval once start-up has settled, its threads' wakes
// a second (voluntary context switches, in all and per thread name), and then, with a front end
// connected that asks for frames, how many frames a second the window manager presents (each
// presented frame is streamed once), that is, repaints a second.
//
// The faces, in this order (the ratios are taken against the first):
// - still: a text that never changes, no clock ticks: the app only answers the launcher's
//   heartbeats;
// - seconds: the same text set from the clock module's ticks every second (granularity
//   "seconds") to the time with its seconds;
// - built-in: app 111 as the build lays it out (its clock widget turns the hands each second,
//   its digits follow minute ticks);
// - ticking: the seconds face's ticks with a handler that changes nothing, so nothing is
//   repainted: what a face ticking every second costs before any paint, the least any such
//   face can cost against the still one.
#include <benchmark/benchmark.h>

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
#include "support/host/raw_ws_peer.h"
#include "support/runtime_tree.h"
#include "support/sim_process.h"

namespace {

using zv::bench::voluntary_switches;

using namespace std::chrono_literals;

// Long enough for the glyph atlas to have taken in every digit the seconds show (a frame that
// uploads a glyph is drawn whole) and for the launcher's start-up to be over.
constexpr auto settle_time = 12s;
constexpr auto measure_time = 10s;
constexpr auto count_time = 5s;
constexpr size_t frame_bytes = 348 * 250 * 4;

const char* const face_view =
    "<svg id='face' width='348' height='250' viewport-fill='#000000'>\n"
    "  <text id='time' x='174' y='140' font-family='Open Sans' font-size='40' "
    "text-anchor='middle' fill='#e8ecf0'>12:00:00</text>\n"
    "</svg>\n";

const char* const still_script = "console.log(\"bench face started\");\n";

const char* const seconds_script =
    "var document = require(\"document\");\n"
    "var clock = require(\"clock\").clock;\n"
    "var time = document.getElementById(\"time\");\n"
    "function two(v) { return v < 10 ? \"0\" + v : String(v); }\n"
    "clock.granularity = \"seconds\";\n"
    "clock.ontick = function (event) {\n"
    "  var d = event.date;\n"
    "  time.text = two(d.getHours()) + \":\" + two(d.getMinutes()) + \":\" + "
    "two(d.getSeconds());\n"
    "};\n"
    "console.log(\"bench face started\");\n";

const char* const ticking_script =
    "var clock = require(\"clock\").clock;\n"
    "clock.granularity = \"seconds\";\n"
    "clock.ontick = function (event) {};\n"
    "console.log(\"bench face started\");\n";

// CPU time of `pid`'s threads in nanoseconds (the scheduler's run time of each, summed): the
// clock ticks of /proc/<pid>/stat, 10 ms each, are too coarse for a share well under 1 %. A
// thread that ends during the interval takes its time with it; the faces start none then.
std::optional<uint64_t> cpu_ns(pid_t pid) {
  std::error_code error;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  if (!std::filesystem::exists(tasks, error)) return std::nullopt;
  uint64_t total = 0;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream schedstat(task.path() / "schedstat");
    uint64_t run_ns = 0;
    if (schedstat >> run_ns) total += run_ns;
  }
  return total;
}

bool write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

// Frames a second the simulator streams to a front end that asks for them: after "initialize"
// every presented frame is sent once.
std::optional<double> presented_per_second(int port) {
  zv::test::RawWsPeer front_end;
  if (!front_end.connect(static_cast<uint16_t>(port), "/", 5000ms)) return std::nullopt;
  if (!front_end.send_text(R"({"jsonrpc":"2.0","method":"initialize","params":{},"id":1})")) {
    return std::nullopt;
  }
  // The frames that the connection itself brings (a repaint for the new viewer) are let pass.
  const auto start_counting = std::chrono::steady_clock::now() + 1500ms;
  const auto end = start_counting + count_time;
  size_t frames = 0;
  size_t bytes = 0;
  while (std::chrono::steady_clock::now() < end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    const auto frame = front_end.read_frame(std::max(left, 1ms));
    if (!frame) continue;
    if (frame->opcode == 8) return std::nullopt;
    if (frame->opcode != 2 && frame->opcode != 0) continue;
    bytes += frame->payload.size();
    if (!frame->fin) continue;
    const bool whole = bytes == frame_bytes;
    bytes = 0;
    if (whole && std::chrono::steady_clock::now() >= start_counting) ++frames;
  }
  return static_cast<double>(frames) / std::chrono::duration<double>(count_time).count();
}

enum class Face { Still, Seconds, BuiltIn, Ticking };

const char* script_of(Face face) {
  switch (face) {
    case Face::Still:
      return still_script;
    case Face::Seconds:
      return seconds_script;
    case Face::Ticking:
      return ticking_script;
    case Face::BuiltIn:
      break;
  }
  return nullptr;
}

double s_still_cpu_percent = 0;

void measure_face(benchmark::State& state, Face face) {
  for (auto _ : state) {
    const std::string tree = zv::test::copy_runtime_tree("zv_clock_idle_");
    if (tree.empty()) {
      state.SkipWithError("no runtime tree (build zv_runtime_tree)");
      break;
    }
    const std::filesystem::path app = std::filesystem::path(tree) / "Resources/builtin/111";
    if (face != Face::BuiltIn &&
        (!write_file(app / "resources/index.gui", face_view) ||
         !write_file(app / "app/index.js", script_of(face)))) {
      state.SkipWithError("could not write the face into the copied tree");
      break;
    }
    const int port = zv::test::free_tcp_port();
    double cpu_percent = 0;
    {
      zv::test::SimProcess sim(
          {"--headless", "--simulator-control-port", std::to_string(port)},
          zv::test::SimProcess::Stdin::Pipe, tree);
      const char* const started =
          face == Face::BuiltIn ? "Calyx clock face started" : "bench face started";
      if (!sim.wait_for_line(started, 20s)) {
        state.SkipWithError("the face did not start");
        break;
      }
      std::this_thread::sleep_for(settle_time);
      const auto before = cpu_ns(sim.pid());
      const auto switches_before = voluntary_switches(sim.pid());
      const auto start = std::chrono::steady_clock::now();
      std::this_thread::sleep_for(measure_time);
      const auto after = cpu_ns(sim.pid());
      const auto switches_after = voluntary_switches(sim.pid());
      const auto end = std::chrono::steady_clock::now();
      if (!before || !after || !sim.running()) {
        state.SkipWithError("the simulator ended during the measurement");
        break;
      }
      const double wall_seconds = std::chrono::duration<double>(end - start).count();
      cpu_percent = 100.0 * static_cast<double>(*after - *before) / 1e9 / wall_seconds;
      state.counters["cpu_percent"] = cpu_percent;
      uint64_t total = 0;
      for (const auto& [name, after_count] : switches_after) {
        const auto it = switches_before.find(name);
        const uint64_t before_count = it != switches_before.end() ? it->second : 0;
        const uint64_t wakes = after_count >= before_count ? after_count - before_count : 0;
        total += wakes;
        const double rate = static_cast<double>(wakes) / wall_seconds;
        if (rate >= 0.5) state.counters["wakes/s " + name] = rate;
      }
      state.counters["wakes_per_second"] = static_cast<double>(total) / wall_seconds;
      if (const auto presented = presented_per_second(port)) {
        state.counters["repaints_per_second"] = *presented;
        // The seconds face ticks once a second; the still one never.
        if (face == Face::Seconds) state.counters["repaints_per_tick"] = *presented;
      } else {
        state.SkipWithError("no front end could count the frames");
      }
      state.SetIterationTime(wall_seconds);
    }
    std::error_code ignored;
    std::filesystem::remove_all(tree, ignored);
    if (face == Face::Still) {
      s_still_cpu_percent = cpu_percent;
    } else if (s_still_cpu_percent > 0) {
      state.counters["cpu_ratio_to_still"] = cpu_percent / s_still_cpu_percent;
    }
  }
}

void BM_StillFace(benchmark::State& state) { measure_face(state, Face::Still); }
void BM_SecondsFace(benchmark::State& state) { measure_face(state, Face::Seconds); }
void BM_BuiltInFace(benchmark::State& state) { measure_face(state, Face::BuiltIn); }
void BM_TickingFace(benchmark::State& state) { measure_face(state, Face::Ticking); }

BENCHMARK(BM_StillFace)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_SecondsFace)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_BuiltInFace)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_TickingFace)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
