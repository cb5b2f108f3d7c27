#pragma once
// The scene the widget library's drawing benchmarks share: one app's library context running
// the loop over a view of 348 × 250 on a hidden display (SDL's offscreen driver, Mesa llvmpipe
// when there is no GPU), with the app record's glue and UI framework blocks, optionally the
// deployed fonts in English. A paint goes through the loop's paint callback and ends with a
// one-pixel read, so that its time includes the GL's work.

#include <stdlib.h>

#include <cstdint>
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
#include "plix/font/glyph_cache.h"
#include "plix/font/ui_framework.h"
#include "plix/glue/glue_loop.h"
#include "plix/glue/ui_glue.h"
#include "plix/lib/plix_context.h"
#include "plix/lib/plix_hooks.h"
#include "plix/loop/event_loop.h"
#include "plix/startup/plix_library.h"
#include "plix/viewload/view_list.h"

namespace zv::plix::bench {

inline constexpr uint32_t scene_width = 348;
inline constexpr uint32_t scene_height = 250;

struct SceneOptions {
  uint32_t ui_heap_size = 128 * 1024;
  uint32_t glyph_cache = kzv_glyph_cache_default;  // 0: the framework's default
  uint32_t kern_cache = kzv_kern_cache_default;
  // The fonts of the root's Resources/fonts/ (a copied runtime tree), started in English.
  bool fonts = false;
};

// The glue block and the UI framework block an app record carries (graphics set up their font
// state from the latter).
struct BenchAppRecord {
  explicit BenchAppRecord(const SceneOptions& options)
      : ui_heap(std::make_unique<uint8_t[]>(options.ui_heap_size)) {
    static_cast<void>(ZvGui_MurvikCtx_Init(&ui_framework, options.glyph_cache,
                                           options.kern_cache, 0, nullptr, tail, sizeof tail,
                                           options.ui_heap_size, ui_heap.get(), -1, 0));
  }
  PlixGlueState glue{};
  ZvGuiMurvikCtx ui_framework{};
  alignas(16) uint8_t tail[1024]{};
  std::unique_ptr<uint8_t[]> ui_heap;
};

// A new empty folder under the system's temporary directory (aborts when none can be made).
inline std::string temporary_root(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + ".XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

class Scene {
 public:
  // root: a folder the scene takes over (removed with it); the view is written to its
  // apps/clock/bench.gui.
  Scene(std::string root, const std::string& markup, const SceneOptions& options = {})
      : m_root(std::move(root)), m_app(options) {
    std::filesystem::create_directories(m_root + "/apps/clock");
    std::ofstream(m_root + "/apps/clock/bench.gui") << markup;
    zv::fs::vfs_set_main_root(m_root.c_str());
    if (options.fonts) zv_vfs_set_overlay_root(nullptr);
    Zv_Vos_ProcessSetDefaultId(kzv_app_id_system);
    zv::fs::vfs_set_process_dirs(kzv_app_id_system, "apps/clock/", "/private/data/");
    if (options.fonts) {
      m_fonts = std::make_unique<FontManager>();
      m_install = std::make_unique<FontManager::Install>(*m_fonts);
      if (Zv_Gui_FontInit() != 0 || Zv_Gui_FontSetLanguage(0x656E7573) != 0) std::abort();
    }
    Hooks h{};
    h.app_glue_state = [](void* record) { return &static_cast<BenchAppRecord*>(record)->glue; };
    h.app_ui_framework = [](void* record) {
      return &static_cast<BenchAppRecord*>(record)->ui_framework;
    };
    h.app_window = [](const void*) -> uint32_t { return 1; };
    h.window_rect = [](uint32_t, WindowRect* out) -> int32_t {
      *out = WindowRect{0, 0, static_cast<uint16_t>(scene_width),
                        static_cast<uint16_t>(scene_height)};
      return 0;
    };
    set_hooks(h);
    m_library.connect_parts();
    auto display = zv::sdl::Display::create({"bench", scene_width, scene_height, true}, m_sdl_hooks);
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
    if (start_event_loop_with(placeholder, "bench", scene_width, scene_height,
                              static_cast<int>(0x80000000u), 0, 0, nullptr, nullptr, nullptr,
                              nullptr, nullptr, views) != 0) {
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
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // A paint through the loop's callback, finished by a one-pixel read.
  void paint() {
    zv::sdl::GlContextGuard gl(*m_display);
    static_cast<void>(loop_on_paint(m_context, 0));
    uint8_t pixel[4];
    zv::sdl::gl().glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  }

  PlixContext* context() const { return m_context; }
  svgml* view() const { return top_view(m_context); }
  zv::sdl::Display& display() { return *m_display; }

 private:
  Library m_library;  // its tables, installed while the scene lives
  std::string m_root;
  std::unique_ptr<FontManager> m_fonts;
  std::unique_ptr<FontManager::Install> m_install;
  BenchAppRecord m_app;
  zv::sdl::Hooks m_sdl_hooks;
  std::unique_ptr<zv::sdl::Display> m_display;
  PlixContext* m_context = nullptr;
};

}  // namespace zv::plix::bench
