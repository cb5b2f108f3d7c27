// Input and animation costs on the host's GL context (SDL's offscreen driver, Mesa llvmpipe
// when there is no GPU): a tap (press and release through the hit test to a button) in a
// 200-element view against a repaint of that view, and the step of 100 running animations
// against the loop's 10 ms frame grid. Run by hand: build/bench/plix_input_bench; the figures
// are in bench/plix/README.md.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/fs/vfs.h"
#include "base/vos/thread.h"
#include "host/sdl/gl_functions.h"
#include "host/sdl/sdl_display.h"
#include "plix/anim/animation_engine.h"
#include "plix/font/glyph_cache.h"
#include "plix/font/ui_framework.h"
#include "plix/glue/glue_loop.h"
#include "plix/glue/ui_glue.h"
#include "plix/input/loop_input.h"
#include "plix/lib/plix_context.h"
#include "plix/lib/plix_hooks.h"
#include "plix/loop/event_loop.h"
#include "plix/viewload/view_list.h"
#include "plix/startup/plix_library.h"

namespace {

using namespace zv::plix;

constexpr uint32_t width = 348;
constexpr uint32_t height = 250;

struct AppRecord {
  static constexpr uint32_t ui_heap_size = 128 * 1024;
  AppRecord() {
    static_cast<void>(ZvGui_MurvikCtx_Init(&ui_framework, kzv_glyph_cache_default,
                                           kzv_kern_cache_default, 0, nullptr, tail, sizeof tail,
                                           ui_heap_size, ui_heap.get(), -1, 0));
  }
  PlixGlueState glue{};
  ZvGuiMurvikCtx ui_framework{};
  alignas(16) uint8_t tail[1024]{};
  std::unique_ptr<uint8_t[]> ui_heap = std::make_unique<uint8_t[]>(ui_heap_size);
};

// 200 elements: a grid of 198 small rectangles under the root and a button on top.
std::string grid_view() {
  std::string v = "<svg id='root' width='348' height='250' viewport-fill='black'>";
  for (int i = 0; i < 198; ++i) {
    v += "<rect x='" + std::to_string((i % 18) * 19) + "' y='" + std::to_string((i / 18) * 22) +
         "' width='16' height='18' fill='#3050a0'/>";
  }
  return v + "<rect id='button' type='default-widget' x='150' y='100' width='60' height='40' "
             "fill='#a05030'/></svg>";
}

// 100 rectangles, each moved by its own animation that runs for the whole run.
std::string animated_view() {
  std::string v = "<svg id='root' width='348' height='250' viewport-fill='black'>";
  for (int i = 0; i < 100; ++i) {
    v += "<rect x='0' y='" + std::to_string(i * 2) + "' width='10' height='2' fill='white'>"
         "<animate attributeName='x' from='0' to='300' dur='100000s'/></rect>";
  }
  return v + "</svg>";
}

class Scene {
 public:
  explicit Scene(const std::string& markup) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zv_ibench.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    m_root = pattern;
    std::filesystem::create_directories(m_root + "/apps/clock");
    std::ofstream(m_root + "/apps/clock/bench.gui") << markup;
    zv::fs::vfs_set_main_root(m_root.c_str());
    Zv_Vos_ProcessSetDefaultId(kzv_app_id_system);
    zv::fs::vfs_set_process_dirs(kzv_app_id_system, "apps/clock/", "/private/data/");
    Hooks h{};
    h.app_glue_state = [](void* record) { return &static_cast<AppRecord*>(record)->glue; };
    h.app_ui_framework = [](void* record) { return &static_cast<AppRecord*>(record)->ui_framework; };
    h.app_window = [](const void*) -> uint32_t { return 1; };
    h.window_rect = [](uint32_t, WindowRect* out) -> int32_t {
      *out = WindowRect{0, 0, static_cast<uint16_t>(width), static_cast<uint16_t>(height)};
      return 0;
    };
    set_hooks(h);
    m_library.connect_parts();
    auto display = zv::sdl::Display::create({"bench", width, height, true}, m_sdl_hooks);
    if (!display.ok()) std::abort();
    m_display = std::move(*display);
    m_context = glue_create_context(&m_app);
    static_cast<void>(context_set_platform(m_context, &m_app));
    static_cast<void>(context_set_property(m_context, 13, 64));
    svgml* placeholder = nullptr;
    if (init_event_loop(m_context, &placeholder) != 0) std::abort();
    const std::string path = "/system/apps/clock/bench.gui";
    const char* views[] = {path.c_str()};
    zv::sdl::GlContextGuard gl(*m_display);
    if (start_event_loop_with(placeholder, "bench", width, height, static_cast<int>(0x80000000u),
                              0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, views) != 0) {
      std::abort();
    }
  }
  ~Scene() {
    {
      zv::sdl::GlContextGuard gl(*m_display);
      static_cast<void>(glue_exit(m_context, 0));
    }
    static_cast<void>(glue_destroy_context(m_context));
    m_display.reset();
    set_hooks(Hooks{});
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }

  void paint() {
    zv::sdl::GlContextGuard gl(*m_display);
    static_cast<void>(loop_on_paint(m_context, 0));
    uint8_t pixel[4];
    zv::sdl::gl().glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  }

  // A press and a release on the button, through the loop's callbacks.
  void tap(int64_t time) {
    zv::sdl::GlContextGuard gl(*m_display);
    static_cast<void>(loop_on_touch(m_context, time, 0, 0, 180, 120));
    static_cast<void>(loop_on_touch(m_context, time + 50, 0, 1, 180, 120));
  }

  svgml* view() { return top_view(m_context); }
  PlixContext* context() { return m_context; }

 private:
  Library m_library;  // its tables, installed while the scene lives
  std::string m_root;
  AppRecord m_app;
  zv::sdl::Hooks m_sdl_hooks;
  std::unique_ptr<zv::sdl::Display> m_display;
  PlixContext* m_context = nullptr;
};

void BM_TapOnAButton(benchmark::State& state) {
  Scene scene(grid_view());
  scene.paint();
  int64_t time = 10000;
  for (auto _ : state) {
    scene.tap(time);
    time += 100;
  }
}
BENCHMARK(BM_TapOnAButton)->Unit(benchmark::kMicrosecond);

void BM_RepaintOfTheTappedView(benchmark::State& state) {
  Scene scene(grid_view());
  scene.paint();
  for (auto _ : state) scene.paint();
}
BENCHMARK(BM_RepaintOfTheTappedView)->Unit(benchmark::kMicrosecond);

void BM_AdvanceHundredAnimations(benchmark::State& state) {
  Scene scene(animated_view());
  svgml* view = scene.view();
  const int64_t start = glue_get_time(scene.context());
  int64_t time = start + 10;
  int64_t next = 0;
  for (auto _ : state) {
    view->mem->next_animation_time = 0;
    next = advance_view(view, time, view->first, view->end);
    benchmark::DoNotOptimize(next);
    time += 10;
  }
  // The animations still run: each step asks for the next frame.
  if (next != time - 10 + 1) state.SkipWithError("the animations are not running");
  state.SetLabel("against a 10 ms frame");
}
BENCHMARK(BM_AdvanceHundredAnimations)->Unit(benchmark::kMicrosecond);

}  // namespace
