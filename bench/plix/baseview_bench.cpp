// A fling through a 200-item list: the cost of one 10 ms spring step of a baseview (the timer
// event: the spring advanced in closed form, every part placed, the part at the reference point
// looked up, the timer armed again) against the step's 10 ms. Run by hand:
// build/bench/plix_baseview_bench; the figures are in bench/plix/README.md.

#include <benchmark/benchmark.h>

#include <string>

#include "bench_scene.h"
#include "plix/api/public_api.h"
#include "plix/baseview/baseview.h"
#include "plix/dispatch/event_dispatch.h"
#include "plix/model/tree_queries.h"

namespace {

using namespace zv::plix;
using zv::plix::bench::Scene;

// A snapping list over the whole display with 200 items of 40 pixels, each a rectangle and a
// label.
std::string list_view() {
  std::string v =
      "<svg id='root' width='348' height='250' viewport-fill='black' "
      "system-events='all'><svg id='list' type='baseview' system-events='all' "
      "data-size='128' width='348' height='250' mode='2000'>";
  for (int i = 0; i < 200; ++i) {
    v += "<svg type='baseview-item' system-events='all' data-size='4' width='348' "
         "height='40'><rect width='348' height='38' fill='#3050a0'/>"
         "<rect x='8' y='8' width='100' height='22' fill='#a05030'/></svg>";
  }
  return v + "</svg></svg>";
}

void BM_FlingSpringStep(benchmark::State& state) {
  Scene scene(zv::plix::bench::temporary_root("zv_bvbench"), list_view());
  svgml* view = scene.view();
  const ElementOffset list = find_element(view, 0, 0, 0, 0, "list");
  int64_t time = 100000;
  int32_t target = 199;
  uint64_t steps = 0, flings = 0;
  const auto fling = [&]() {
    // An animated scroll to the other end: the spring that a long throw starts.
    static_cast<void>(send_event(view, application_endpoint, list, static_cast<uint32_t>(time), 0,
                                 56, 0x80000000u, 0,
                                 reinterpret_cast<void*>(static_cast<intptr_t>(target))));
    target = 199 - target;
    ++flings;
  };
  fling();
  for (auto _ : state) {
    time += 10;
    static_cast<void>(
        send_event(view, system_endpoint, list, static_cast<uint32_t>(time), 0, 50, 0, 0, nullptr));
    ++steps;
    if (baseview_is_at_rest(view, list) == 1) {
      state.PauseTiming();
      fling();
      state.ResumeTiming();
    }
  }
  if (flings < 2 && steps > 1000) state.SkipWithError("the spring never came to rest");
  state.counters["steps_per_fling"] = static_cast<double>(steps) / static_cast<double>(flings);
  state.SetLabel("against a 10 ms step");
}
BENCHMARK(BM_FlingSpringStep)->Unit(benchmark::kMicrosecond);

}  // namespace
