// Repaint and hit test of a typical watch view (348 × 250: 30 shapes with gradients, a cached
// group and a masked group) through the library's loop paint on the host's GL context (SDL's
// offscreen driver, Mesa llvmpipe when there is no GPU), and the same view without the surface
// and the mask. Each paint ends with a one-pixel read, so the time includes the GL's work.
// Run by hand: build/bench/plix_render_bench; the figures are in bench/plix/README.md.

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
#include "plix/draw/display.h"
#include "plix/font/glyph_cache.h"
#include "plix/font/ui_framework.h"
#include "plix/glue/glue_loop.h"
#include "plix/glue/ui_glue.h"
#include "plix/lib/plix_context.h"
#include "plix/lib/plix_hooks.h"
#include "plix/loop/event_loop.h"
#include "plix/render/view_renderer.h"
#include "plix/startup/plix_library.h"
#include "plix/viewload/view_list.h"

namespace {

using namespace zv::plix;

constexpr uint32_t width = 348;
constexpr uint32_t height = 250;

// The glue block and the UI framework block an app record carries (graphics set up their font
// state from the latter; the view draws no text, so no font manager is needed).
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

// 30 shapes: rectangles, rounded rectangles, circles, lines, arcs and gradients.
std::string shapes() {
  std::string s;
  for (int i = 0; i < 5; ++i) {
    const std::string x = std::to_string(10 + i * 66);
    s += "<rect x='" + x + "' y='10' width='56' height='30' fill='#3050a0'/>";
    s += "<rect x='" + x + "' y='50' width='56' height='30' rx='8' ry='8' fill='#a05030'/>";
    s += "<circle cx='" + std::to_string(38 + i * 66) + "' cy='110' r='18' fill='#30a050'/>";
    s += "<line x1='" + x + "' y1='140' x2='" + std::to_string(60 + i * 66) +
         "' y2='160' stroke-width='4' stroke-linecap='round' fill='white'/>";
    s += "<gradientRect x='" + x + "' y='170' width='56' height='30' gradient-type='linear' "
         "gradient-color1='#102040' gradient-color2='#80c0ff'/>";
    s += "<gradientArc x='" + x + "' y='205' width='40' height='40' arc-width='6' "
         "sweep-angle='270' gradient-color1='yellow' gradient-color2='red'/>";
  }
  return s;
}

// Variant 1: the shapes, a cached group and a masked group; 0: no surface and no mask;
// 2: nothing but the clear.
std::string view(int variant) {
  std::string v = "<svg id='root' width='348' height='250' viewport-fill='black'>";
  if (variant == 2) return v + "</svg>";
  const bool surfaces = variant == 1;
  v += "<mask id='m'><circle cx='60' cy='60' r='60' fill='white'/></mask>";
  v += shapes();
  v += std::string("<svg id='cached' x='220' y='120' width='120' height='120'") +
       (surfaces ? " rendering-hint='texture'" : "") +
       "><arc x='0' y='0' width='120' height='120' arc-width='12' fill='#ff8000'/>"
       "<rect x='40' y='40' width='40' height='40' rx='10' fill='#0080ff'/></svg>";
  v += std::string("<svg id='masked' x='10' y='120' width='120' height='120'") +
       (surfaces ? " mask='m'" : "") +
       "><gradientRect x='0' y='0' width='120' height='120' gradient-type='radial' "
       "gradient-x1='60' gradient-y1='60' gradient-color1='white' gradient-color2='#203040'/>"
       "</svg>";
  return v + "</svg>";
}

// One app's library context running the loop over a view, on a hidden display.
class Scene {
 public:
  explicit Scene(int variant) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zv_rbench.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    m_root = pattern;
    std::filesystem::create_directories(m_root + "/apps/clock");
    std::ofstream(m_root + "/apps/clock/bench.gui") << view(variant);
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

  // A paint through the loop's callback, finished by a one-pixel read.
  void paint() {
    zv::sdl::GlContextGuard gl(*m_display);
    static_cast<void>(loop_on_paint(m_context, 0));
    uint8_t pixel[4];
    zv::sdl::gl().glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  }

  ElementOffset hit(int x, int y) {
    auto* display = static_cast<PlixDisplay*>(m_context->display);
    svgml* top = top_view(m_context);
    static_cast<void>(display_begin_hit_test(display, x, y));
    static_cast<void>(render_view_if_shown(top));
    static_cast<void>(display_end_hit_test(display));
    return display_get_hit(display, 0, no_element);
  }

 private:
  Library m_library;  // its tables, installed while the scene lives
  std::string m_root;
  AppRecord m_app;
  zv::sdl::Hooks m_sdl_hooks;
  std::unique_ptr<zv::sdl::Display> m_display;
  PlixContext* m_context = nullptr;
};

void BM_RepaintTypicalView(benchmark::State& state) {
  Scene scene(static_cast<int>(state.range(0)));
  scene.paint();  // textures and surfaces made
  for (auto _ : state) scene.paint();
  const char* labels[] = {"no surface, no mask", "cached group and mask", "the clear alone"};
  state.SetLabel(labels[state.range(0)]);
}
BENCHMARK(BM_RepaintTypicalView)->Arg(1)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_HitTestTypicalView(benchmark::State& state) {
  Scene scene(1);
  scene.paint();
  for (auto _ : state) benchmark::DoNotOptimize(scene.hit(240, 200));
}
BENCHMARK(BM_HitTestTypicalView)->Unit(benchmark::kMicrosecond);

}  // namespace
