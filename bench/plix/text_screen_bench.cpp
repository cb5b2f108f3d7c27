// A screen of text drawn warm on the host's GL context (SDL's offscreen driver, Mesa llvmpipe
// when there is no GPU): ten text elements of thirty Latin characters at 24 pixels and one CJK
// line that an English view takes from the CJK fallback face, painted through the library's
// loop with the glyph and kerning caches filled by a first paint. Every glyph goes through the
// bitmap drawer's scratch texture (one upload per glyph). The same view without its texts
// gives the cost of the clear and the root. Each paint ends with a one-pixel read, so the
// time includes the GL's work. Run by hand: build/bench/plix_text_screen_bench; the figures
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
#include "plix/font/font_manager.h"
#include "plix/font/ui_framework.h"
#include "plix/glue/glue_loop.h"
#include "plix/glue/ui_glue.h"
#include "plix/lib/plix_context.h"
#include "plix/lib/plix_hooks.h"
#include "plix/loop/event_loop.h"
#include "plix/startup/plix_library.h"
#include "support/runtime_tree.h"

namespace {

using namespace zv::plix;

constexpr uint32_t width = 348;
constexpr uint32_t height = 250;

const char* const latin_lines[] = {
    "The quick brown fox jumps over", "Pack my box with five dozen li", "Sphinx of black quartz, judge ",
    "How vexingly quick daft zebras", "Waltz, bad nymph, for quick jig", "Jackdaws love my big sphinx of",
    "The five boxing wizards jump q", "Bright vixens jump; dozy fowl q", "Quick zephyrs blow, vexing daf",
    "Amazingly few discotheques pro"};
const char* const cjk_line = "今日は良い天気ですね。明日も晴れるでしょう。";

// The app record: the glue's block and the UI framework part (the font state's caches).
struct AppRecord {
  static constexpr uint32_t heap_size = 256 * 1024;
  AppRecord() {
    static_cast<void>(ZvGui_MurvikCtx_Init(&framework, 0, 0, 0, nullptr, tail, sizeof tail,
                                           heap_size, heap.get(), -1, 0));
  }
  PlixGlueState glue{};
  ZvGuiMurvikCtx framework{};
  alignas(16) uint8_t tail[1024]{};
  std::unique_ptr<uint8_t[]> heap = std::make_unique<uint8_t[]>(heap_size);
};

// The lines sit 22 pixels apart (a little closer than their line height, so that eleven fit
// the display): drawing cost does not depend on overlap.
std::string view(bool with_text) {
  std::string v = "<svg id='root' width='348' height='250' viewport-fill='black' "
                  "font-family='OpenSans-Regular' font-size='24' fill='white'>";
  if (!with_text) return v + "</svg>";
  int y = 20;
  for (const char* line : latin_lines) {
    v += "<text x='4' y='" + std::to_string(y) + "'>" + line + "</text>";
    y += 22;
  }
  v += "<text x='4' y='" + std::to_string(y) + "'>" + cjk_line + "</text>";
  return v + "</svg>";
}

class Scene {
 public:
  explicit Scene(bool with_text) {
    m_root = zv::test::copy_runtime_tree("zv_text_screen_bench");
    std::filesystem::create_directories(m_root + "/apps/clock");
    std::ofstream(m_root + "/apps/clock/bench.gui") << view(with_text);
    zv::fs::vfs_set_main_root(m_root.c_str());
    zv_vfs_set_overlay_root(nullptr);
    Zv_Vos_ProcessSetDefaultId(kzv_app_id_system);
    zv::fs::vfs_set_process_dirs(kzv_app_id_system, "apps/clock/", "/private/data/");
    m_fonts = std::make_unique<FontManager>();
    m_install = std::make_unique<FontManager::Install>(*m_fonts);
    if (Zv_Gui_FontInit() != 0 || Zv_Gui_FontSetLanguage(0x656E7573) != 0) std::abort();
    Hooks h{};
    h.app_glue_state = [](void* record) { return &static_cast<AppRecord*>(record)->glue; };
    h.app_ui_framework = [](void* record) { return &static_cast<AppRecord*>(record)->framework; };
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
    m_install.reset();
    m_fonts.reset();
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

 private:
  Library m_library;  // its tables, installed while the scene lives
  std::string m_root;
  std::unique_ptr<FontManager> m_fonts;
  std::unique_ptr<FontManager::Install> m_install;
  AppRecord m_app;
  zv::sdl::Hooks m_sdl_hooks;
  std::unique_ptr<zv::sdl::Display> m_display;
  PlixContext* m_context = nullptr;
};

void BM_TextScreenWarm(benchmark::State& state) {
  const bool with_text = state.range(0) != 0;
  Scene scene(with_text);
  scene.paint();  // caches filled, fit caches of the elements filled
  for (auto _ : state) scene.paint();
  state.SetLabel(with_text ? "eleven lines of text" : "the clear and the root alone");
}
BENCHMARK(BM_TextScreenWarm)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
