// A virtual tile list of 1,000 items scrolled by one page (see README.md): the scroll's layout
// asks for the five rows that come into the view's margin, and each is filled
// - by the script's delegate through the tile-list classes (`getTileInfo`, then
//   `configureTile` finding the row's text and setting it), against
// - a delegate of the bench's own in C++ that supplies the same tiles and sets the same texts
//   through the widget library's calls;
// against the frame tick period of the frame cycle (33 ms).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "js/api/api_util.h"
#include "js/port/bramoport_display.h"
#include "js/runner/widget_types.h"
#include "plix/api/public_api.h"
#include "plix/dispatch/event_dispatch.h"
#include "plix/dispatch/widget_types.h"
#include "plix/draw/display.h"
#include "plix/lib/plix_context.h"
#include "plix/lib/plix_hooks.h"
#include "plix/loop/event_loop.h"
#include "plix/model/byte_order.h"
#include "plix/model/element_handles.h"
#include "plix/model/element_store.h"
#include "plix/model/tree_queries.h"
#include "plix/svgml/svgml_parser.h"
#include "plix/svgml/text_values.h"
#include "plix/viewload/view_list.h"
#include "support/js/js_fixture.h"
#include "support/plix/widget_type_names.h"
#include "sysapps/startup/sysapps_startup.h"
#include "sysapps/widgets/tile_list_widget.h"

namespace {

using namespace zv;
using Clock = std::chrono::steady_clock;

constexpr int32_t item_count = 1000;
// 50-pixel rows in a 250-pixel list: a page is five rows.
constexpr int32_t page_rows = 5;
constexpr int pool_tiles = 16;
constexpr double frame_tick_seconds = 0.033;

std::string row(int i) {
  const std::string id = "rows" + std::to_string(i);
  return "<use id='" + id +
         "' href='#cell' type='tile-list-item' data-size='128' x='0' y='0' width='348' "
         "height='50'><svg width='348' height='50'><rect width='348' height='50'/>"
         "<text id='" +
         id + "-text' x='4' y='30' text-length='24'>-</text></svg></use>";
}

// The contexts, the app's thread with the API of an app of 6.0.0, the system apps' tile list
// registered and handed in as at start-up, and a view with one virtual list whose pool holds a
// screen of rows and a margin on each side.
class TileListBench {
 public:
  TileListBench() {
    sysapps::register_js_widgets();
    m_bench.start_engine(true, ZvJsApiVersion{6, 0, 0, {}});
    std::string markup =
        "<svg id='root' width='348' height='250'><symbol id='cell'/>"
        "<use id='list' href='#cell' type='tile-list' data-size='344' x='0' y='0' width='348' "
        "height='250'><var id='virtual' value='1'/>"
        "<use id='rows' href='#cell' type='tile-list-pool' data-size='16'>";
    for (int i = 0; i < pool_tiles; ++i) markup += row(i);
    markup += "</use></use></svg>";
    // A running app's context has a display and its glue's block, which the list's repaints
    // reach: a display that is never drawn to and the block in a record of the bench's own.
    m_hooks.app_glue_state = [](void* record) { return static_cast<PlixGlueState*>(record); };
    (void)m_bench.m_app.run([&] {
      PlixContext* ui = m_bench.m_ui;
      (void)context_set_platform(ui, &m_glue_state);
      svgml* placeholder = nullptr;
      if (init_event_loop(ui, &placeholder) != 0) return;
      free_view(placeholder);
      (void)context_set_handler_lookup(ui, &handler_by_name);
      (void)context_set_handler_name(ui, &handler_name);
      m_display.context = ui;
      (void)context_set_display(ui, &m_display);
      (void)set_handle_table_size(ui, 256);
      const ZvJsWidgetRegistration registration =
          Zv_JsApp_GetWidgetRegistration(kzv_js_widget_tile_list);
      if (registration == nullptr || registration(ui) != 0) return;
      svgml* view = create_view(ui, "/mnt/assets/resources/index.gui", 348, 250, 0, nullptr,
                                nullptr, nullptr, nullptr, nullptr);
      if (view == nullptr) return;
      m_view = view;
      if (parse_svgml_begin(view) != 0 ||
          parse_svgml_text(view, static_cast<int32_t>(markup.size()), markup.data()) != 0 ||
          parse_svgml_end_document(view) != 0 || parse_svgml_free(view) != 0) {
        return;
      }
      test::resolve_widget_type_names(view);
      if (move_view_to_top(view, nullptr) != 0) return;
      view->state |= plix::view_takes_input;
      m_list = find_element(view, 0, 0, kplix_find_compare_start, 0, "list");
      // The load's two phases, as the loop hands them to a view's widgets.
      for (intptr_t phase : {1, 2}) {
        if (send_event(view, plix::system_endpoint, m_list, 0, 0x80000000u, 35, 0, 0,
                       reinterpret_cast<void*>(phase)) != 0) {
          return;
        }
      }
      m_ready = true;
    });
  }
  ~TileListBench() {
    m_bench.stop_engine();
    if (m_view != nullptr) free_view(m_view);
    if (PlixLoop* loop = context_get_loop(m_bench.m_ui)) {
      (void)context_set_loop(m_bench.m_ui, nullptr);
      loop->~PlixLoop();
      (void)glue_free(m_bench.m_ui, loop);
    }
    if (PlixHandleTable* table = context_get_handles(m_bench.m_ui)) {
      (void)free_handle_table(table);
    }
    (void)context_set_display(m_bench.m_ui, nullptr);
    (void)context_set_platform(m_bench.m_ui, nullptr);
    Zv_JsAPI_SetTileListOps(nullptr);
    Zv_JsApp_SetWidgetRegistration(kzv_js_widget_tile_list, nullptr);
  }

  bool ready() const { return m_ready; }
  svgml* view() const { return m_view; }
  ElementOffset list() const { return m_list; }

  bool eval(const std::string& source) {
    bool fine = false;
    (void)m_bench.m_app.run([&] {
      js::JsValue result = m_bench.engine().eval(source, "bench.js");
      fine = !result.is_exception();
      if (!fine) (void)Zv_JsAPI_ReportIfError(result.release());
    });
    return fine;
  }
  template <typename Call>
  double timed(Call call) {
    double seconds = 0;
    (void)m_bench.m_app.run([&] {
      const auto start = Clock::now();
      call();
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
    });
    return seconds;
  }
  template <typename Call>
  void on_app_thread(Call call) {
    (void)m_bench.m_app.run(call);
  }

 private:
  plix::Hooks m_hooks{};
  plix::Hooks::Install m_hooks_installed{m_hooks};
  struct Bench : test::JsBench {
    using test::JsBench::m_ui;
  } m_bench;
  PlixGlueState m_glue_state{};
  PlixDisplay m_display{};
  svgml* m_view = nullptr;
  ElementOffset m_list = 0;
  bool m_ready = false;
};

// Scrolls the list a page down per iteration, timed; at the end of the list it goes back to the
// top untimed. `filled` counts the rows filled so far.
template <typename Filled>
void scroll_pages(benchmark::State& state, TileListBench& bench, Filled filled) {
  int32_t top = 0;
  int64_t rows = 0;
  for (auto _ : state) {
    if (top + 2 * page_rows > item_count) {
      bench.on_app_thread([&] { (void)set_widget_value(bench.view(), bench.list(), 0, 0x2); });
      top = 0;
    }
    top += page_rows;
    const int64_t before = filled();
    // The page down a key or the crown asks for: the list scrolls without animation and lays
    // itself out, asking its delegate for the rows that come into its margin.
    state.SetIterationTime(
        bench.timed([&] { (void)set_widget_value(bench.view(), bench.list(), top, 0x2); }));
    rows += filled() - before;
  }
  int32_t first = 0, last = 0;
  bench.on_app_thread(
      [&] { (void)tile_list_get_visible_range(bench.view(), bench.list(), &first, &last); });
  if (first != top || last != top + page_rows - 1) state.SkipWithError("the list did not scroll");
  state.counters["rows_per_page"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kAvgIterations);
  state.counters["tick_us"] = frame_tick_seconds * 1e6;
}

void BM_ScriptDelegatePage(benchmark::State& state) {
  TileListBench bench;
  if (!bench.ready() ||
      !bench.eval("var document = require('document');\n"
                  "var list = document.getElementById('list');\n"
                  "var filled = 0;\n"
                  "list.delegate = {\n"
                  "  getTileInfo: function(i) { return { type: 'rows', index: i }; },\n"
                  "  configureTile: function(tile, info) {\n"
                  "    tile.getElementById(tile.id + '-text').text = 'Item ' + info.index;\n"
                  "    filled++; }\n"
                  "};\n"
                  "list.length = 1000;\n"
                  "if (list.lastVisibleTile !== 4) throw new Error('list');")) {
    state.SkipWithError("no view or the set-up threw");
    return;
  }
  scroll_pages(state, bench, [&] {
    int64_t filled = 0;
    bench.on_app_thread([&] {
      JSContext* context = js::api_context();
      js::JsValue global(context, JS_GetGlobalObject(context));
      js::JsValue value(context, JS_GetPropertyStr(context, global.get(), "filled"));
      int32_t n = 0;
      (void)JS_ToInt32(context, &n, value.get());
      filled = n;
    });
    return filled;
  });
}

// The same rows filled in C++: the tile's text found and set, its layout dropped and a repaint
// asked for, as the script's assignment does.
struct NativeDelegate {
  static inline int64_t filled = 0;
  static int configure(svgml* view, ElementOffset tile, int32_t index, void*) {
    const std::string id = std::string(element_id_string(view, tile)) + "-text";
    const ElementOffset text = find_element(view, tile, 0, 8, 0, id.c_str());
    const std::string value = "Item " + std::to_string(index);
    (void)set_text_content(view, text, static_cast<int32_t>(value.size()), value.c_str());
    plix::invalidate_text_layout(view, text);
    Zv_Bramoport_Display_RequestRedraw();
    ++filled;
    return 0;
  }
  static int request(svgml* view, ElementOffset list, int32_t index, void*) {
    return tile_list_supply_tile(view, list, index, "rows", &configure, nullptr);
  }
};

void BM_NativeDelegatePage(benchmark::State& state) {
  TileListBench bench;
  int status = -1;
  int32_t last = 0;
  if (bench.ready()) {
    bench.on_app_thread([&] {
      status = tile_list_set_virtual_length(bench.view(), bench.list(), item_count, 0,
                                            &NativeDelegate::request, nullptr);
      (void)tile_list_get_visible_range(bench.view(), bench.list(), nullptr, &last);
    });
  }
  if (status != 0 || last != page_rows - 1) {
    state.SkipWithError("no view or the list did not fill");
    return;
  }
  scroll_pages(state, bench, [] { return NativeDelegate::filled; });
}

BENCHMARK(BM_ScriptDelegatePage)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NativeDelegatePage)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
