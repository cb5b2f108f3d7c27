// The document API against what it is built on, in one run, as ratios (see README.md):
// - a script changing the texts of 100 text elements in one go (the wrappers fetched before),
//   against the same 100 changes through the widget library's own calls (the text set
//   without the element's handler chain and its layout dropped, then one repaint request, as
//   the script's change does);
// - a tap on an element from the library's element event callback to the script's `click`
//   listener (the `mouseup` listener first, as every tap reaches scripts), against the frame
//   tick period of the frame cycle (33 ms).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "js/api/api_util.h"
#include "js/document/svg_events.h"
#include "js/port/bramoport_display.h"
#include "plix/api/public_api.h"
#include "plix/draw/display.h"
#include "plix/glue/glue_loop.h"
#include "plix/lib/plix_hooks.h"
#include "plix/loop/event_loop.h"
#include "plix/lib/plix_context.h"
#include "plix/model/element_handles.h"
#include "plix/model/element_store.h"
#include "plix/model/tree_queries.h"
#include "plix/svgml/svgml_parser.h"
#include "plix/svgml/text_values.h"
#include "support/js/js_fixture.h"

namespace {

using namespace zv;
using Clock = std::chrono::steady_clock;

constexpr int text_count = 100;
// The frame cycle gives a tick whenever 33 ms pass without input.
constexpr double frame_tick_seconds = 0.033;

// The contexts, the app's thread with the API of an app of 6.0.0, and a view of 100 text
// elements and a button on its widget-library context.
class DocumentBench {
 public:
  DocumentBench() {
    m_bench.start_engine(true, ZvJsApiVersion{6, 0, 0, {}});
    std::string markup = "<svg id='root' width='348' height='250'>";
    for (int i = 0; i < text_count; ++i) {
      markup += "<text id='t" + std::to_string(i) + "' x='2' y='" + std::to_string(2 * i) +
                "' text-length='16'>start</text>";
    }
    markup += "<rect id='button' x='40' y='40' width='100' height='60'/></svg>";
    // A running app's context has a display, its glue's block and the library's loop, which
    // the library's repaint and change notice of a changed element reach; the fixture's has
    // none, and the library would report every change as an error. A display that is never
    // drawn to, the glue's block in a record of the bench's own and a loop stand in for them.
    m_hooks.app_glue_state = [](void* record) { return static_cast<PlixGlueState*>(record); };
    (void)m_bench.m_app.run([&] {
      PlixContext* ui = m_bench.m_ui;
      (void)context_set_platform(ui, &m_glue_state);
      // The library's loop, which takes the change notices that a changed element posts.
      svgml* placeholder = nullptr;
      if (init_event_loop(ui, &placeholder) != 0) return;
      free_view(placeholder);
      m_display.context = ui;
      (void)context_set_display(ui, &m_display);
      // Every element a script holds keeps a library handle, as in a running app.
      (void)set_handle_table_size(ui, 256);
      m_view = create_view(ui, "/mnt/assets/resources/index.gui", 348, 250, 0, nullptr, nullptr,
                           nullptr, nullptr, nullptr);
      if (m_view == nullptr || parse_svgml_begin(m_view) != 0 ||
          parse_svgml_text(m_view, static_cast<int32_t>(markup.size()), markup.data()) != 0 ||
          parse_svgml_end_document(m_view) != 0 || parse_svgml_free(m_view) != 0) {
        m_view = nullptr;
        return;
      }
      for (int i = 0; i < text_count; ++i) {
        m_texts.push_back(find_element(m_view, 0, 0, kplix_find_compare_start, 0,
                                       ("t" + std::to_string(i)).c_str()));
      }
      m_button = find_element(m_view, 0, 0, kplix_find_compare_start, 0, "button");
    });
  }
  ~DocumentBench() {
    m_bench.stop_engine();
    (void)context_set_display(m_bench.m_ui, nullptr);
    (void)context_set_platform(m_bench.m_ui, nullptr);
    if (m_view != nullptr) free_view(m_view);
    if (PlixHandleTable* table = context_get_handles(m_bench.m_ui)) {
      (void)free_handle_table(table);
    }
  }

  bool ready() const { return m_view != nullptr; }
  // Runs a script on the app's thread; false when it threw.
  bool eval(const std::string& source) {
    bool fine = false;
    (void)m_bench.m_app.run([&] {
      js::JsValue result = m_bench.engine().eval(source, "bench.js");
      fine = !result.is_exception();
    });
    return fine;
  }
  // Calls a global function of the scripts on the app's thread, timed; negative when it threw.
  double timed_call(const char* name) {
    double seconds = -1;
    (void)m_bench.m_app.run([&] {
      JSContext* context = m_bench.engine().context();
      js::JsValue global(context, JS_GetGlobalObject(context));
      js::JsValue function(context, JS_GetPropertyStr(context, global.get(), name));
      const auto start = Clock::now();
      js::JsValue result(context, JS_Call(context, function.get(), JS_UNDEFINED, 0, nullptr));
      const double taken = std::chrono::duration<double>(Clock::now() - start).count();
      if (!result.is_exception()) seconds = taken;
    });
    return seconds;
  }
  // The seconds a call takes on the app's thread.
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

  svgml* view() const { return m_view; }
  const std::vector<ElementOffset>& texts() const { return m_texts; }
  ElementOffset button() const { return m_button; }

 private:
  // The library's hooks while the bench lives: only the glue's block of an app record.
  zv::plix::Hooks m_hooks{};
  zv::plix::Hooks::Install m_hooks_installed{m_hooks};
  // The fixture's widget-library context is reached through its bench class.
  struct Bench : test::JsBench {
    using test::JsBench::m_ui;
  } m_bench;
  PlixGlueState m_glue_state{};
  PlixDisplay m_display{};
  svgml* m_view = nullptr;
  std::vector<ElementOffset> m_texts;
  ElementOffset m_button = 0;
};

// Two sets of 100 texts, taken in turn, so that every round changes every element.
std::vector<std::string> round_texts(int round) {
  std::vector<std::string> texts;
  for (int i = 0; i < text_count; ++i) {
    texts.push_back((round % 2 == 0 ? "even " : "odd ") + std::to_string(i));
  }
  return texts;
}

void BM_ScriptSets100Texts(benchmark::State& state) {
  DocumentBench bench;
  if (!bench.ready() ||
      !bench.eval("var document = require('document');\n"
                  "var texts = document.getElementsByTagName('text');\n"
                  "var sets = [[], []];\n"
                  "for (var i = 0; i < texts.length; i++) {\n"
                  "  sets[0].push('even ' + i); sets[1].push('odd ' + i); }\n"
                  "var round = 0;\n"
                  "function change() {\n"
                  "  var set = sets[round++ % 2];\n"
                  "  for (var i = 0; i < texts.length; i++) texts[i].text = set[i]; }\n"
                  "if (texts.length !== 100) throw new Error('texts');")) {
    state.SkipWithError("no view or the set-up threw");
    return;
  }
  for (auto _ : state) {
    // The script's function as the app's timer or event handler would call it.
    const double seconds = bench.timed_call("change");
    if (seconds < 0) {
      state.SkipWithError("the change threw");
      break;
    }
    state.SetIterationTime(seconds);
  }
  state.counters["elements"] = text_count;
}

void BM_LibrarySets100Texts(benchmark::State& state) {
  DocumentBench bench;
  if (!bench.ready()) {
    state.SkipWithError("no view");
    return;
  }
  const std::vector<std::string> sets[2] = {round_texts(0), round_texts(1)};
  int round = 0;
  for (auto _ : state) {
    const std::vector<std::string>& set = sets[round++ % 2];
    state.SetIterationTime(bench.timed([&] {
      for (int i = 0; i < text_count; ++i) {
        const std::string& text = set[static_cast<size_t>(i)];
        const ElementOffset at = bench.texts()[static_cast<size_t>(i)];
        (void)set_text_content(bench.view(), at, static_cast<int32_t>(text.size()),
                               text.c_str());
        zv::plix::invalidate_text_layout(bench.view(), at);
      }
      Zv_Bramoport_Display_RequestRedraw();
    }));
  }
  state.counters["elements"] = text_count;
}

void BM_TapToClickListener(benchmark::State& state) {
  DocumentBench bench;
  if (!bench.ready() ||
      !bench.eval("var document = require('document');\n"
                  "var button = document.getElementById('button');\n"
                  "var ups = 0, clicks = 0;\n"
                  "button.addEventListener('mouseup', function (e) { ups += e.screenX; });\n"
                  "button.addEventListener('click', function (e) { clicks += e.screenY; });")) {
    state.SkipWithError("no view or the set-up threw");
    return;
  }
  for (auto _ : state) {
    state.SetIterationTime(bench.timed([&] {
      (void)Zv_JsAPI_SvgEvents_OnElementEvent(bench.view(), bench.button(), bench.button(), 10,
                                              60, 70, static_cast<int32_t>(0x80000000u));
    }));
  }
  if (!bench.eval("if (ups !== clicks * 60 / 70 || clicks === 0) throw new Error('taps');")) {
    state.SkipWithError("the listeners missed taps");
  }
  state.counters["tick_us"] = frame_tick_seconds * 1e6;
}

BENCHMARK(BM_ScriptSets100Texts)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibrarySets100Texts)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TapToClickListener)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
