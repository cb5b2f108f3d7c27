/*
 * Loads one test view straight into the widget library, paints it, flips the display and times the
 * steps. The constructor builds a temporary resource tree and installs hooks that answer from a
 * BareRecord; each load_paint_flip then makes its own record and context, and the destructor
 * removes the tree. The view's handler reports its first event through one atomic shared by all
 * runs, so runs must not overlap. Loading and closing hold the display's GL context, and pad_pixel
 * takes it separately to check what was drawn.
 */
#include "bare_view.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include "base/fs/vfs.h"
#include "host/sdl/frame_clear.h"
#include "host/sdl/frame_reduce.h"
#include "host/sdl/sdl_display.h"
#include "plix/font/glyph_cache.h"
#include "plix/font/ui_framework.h"
#include "plix/glue/ui_glue.h"
#include "plix/lib/plix_context.h"
#include "plix/lib/plix_hooks.h"
#include "plix/loop/event_loop.h"
#include "plix/viewload/view_list.h"
#include "support/gui/app_world.h"
#include "support/gui/test_apps.h"

namespace zv::bench {

namespace {

using Clock = std::chrono::steady_clock;

int64_t ns_of(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// What the widget library reads of an app record: its glue block and its UI framework block
// (fresh for each run, as each launch makes its own).
struct BareRecord {
  // The heap is allocated in the initialiser list because the body already passes it on, along
  // with the tail buffer, to set up the framework block.
  BareRecord() : ui_heap(std::make_unique<uint8_t[]>(heap_size)) {
    static_cast<void>(ZvGui_MurvikCtx_Init(&ui_framework, kzv_glyph_cache_default,
                                           kzv_kern_cache_default, 0, nullptr, tail,
                                           sizeof tail, heap_size, ui_heap.get(), -1, 0));
  }
  static constexpr uint32_t heap_size = 128 * 1024;
  PlixGlueState glue{};
  ZvGuiMurvikCtx ui_framework{};
  alignas(16) uint8_t tail[1024]{};
  std::unique_ptr<uint8_t[]> ui_heap;
};

// The view's handler: when its first event (the view's load) came, as the test app's.
std::atomic<int64_t> g_first_event_ns{0};
int view_handler(svgml*, ElementOffset, void*, uint32_t, uint32_t, int32_t, intptr_t, intptr_t,
                 void*) {
  // The exchange succeeds only while the atomic is still 0, so the first event's time stays and
  // later events change nothing.
  int64_t none = 0;
  (void)g_first_event_ns.compare_exchange_strong(none, ns_of(Clock::now()));
  return 0;
}

}  // namespace

// Reads the whole frame back at 4 bytes a pixel and returns the pad's centre pixel with the first
// byte highest: bytes 0x33, 0x66, 0x99 give 0x336699. The fourth byte is ignored. It takes the GL
// context itself.
uint32_t pad_pixel() {
  constexpr size_t pitch = size_t{kzv_wm_display_width} * 4;
  std::vector<uint8_t> frame(pitch * kzv_wm_display_height);
  sdl::Display& display = sdl::Display::the();
  {
    sdl::GlContextGuard gl(display);
    display.window().read_back_reduced(frame.data(), pitch);
  }
  const size_t x = gui::test::pad_x + gui::test::pad_w / 2;
  const size_t y = gui::test::pad_y + gui::test::pad_h / 2;
  const uint8_t* p = &frame[y * pitch + x * 4];
  return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

BareView::BareView() {
  gui::test::ensure_display();
  m_root = (std::filesystem::temp_directory_path() / "zv_bare.XXXXXX").string();
  if (mkdtemp(m_root.data()) == nullptr) {
    // An empty root tells the destructor that there is no tree to remove and no process folders to
    // reset.
    m_root.clear();
    return;
  }
  std::filesystem::create_directories(m_root + "/Resources/testapps");
  std::ofstream(m_root + "/Resources/testapps/good.gui") << gui::test::good_view_markup();
  fs::vfs_set_main_root(m_root.c_str());
  zv_vfs_set_overlay_root(nullptr);
  // The app's own folders, as the launch's process has them.
  m_process = Zv_Vos_ProcessGetCurrentId();
  fs::vfs_set_process_dirs(m_process, "apps/5/", "/private/data/");
  m_library = std::make_unique<plix::Library>();
  plix::Hooks& hooks = m_library->system_hooks();
  // The record is the pointer load_paint_flip gives to glue_create_context. The hooks return
  // addresses inside it, so it has to outlive the context.
  hooks.app_glue_state = [](void* record) { return &static_cast<BareRecord*>(record)->glue; };
  hooks.app_ui_framework = [](void* record) {
    return &static_cast<BareRecord*>(record)->ui_framework;
  };
  hooks.app_window = [](const void*) -> uint32_t { return 1; };
  // Answers for any window with the full display, placed at the origin.
  hooks.window_rect = [](uint32_t, plix::WindowRect* out) -> int32_t {
    *out = plix::WindowRect{0, 0, kzv_wm_display_width, kzv_wm_display_height};
    return 0;
  };
  m_library->connect_parts();
  m_ok = true;
}

BareView::~BareView() {
  // The library goes first, while the folders and the tree it was set up with still exist.
  m_library.reset();
  if (m_root.empty()) return;
  fs::vfs_set_process_dirs(m_process, nullptr, nullptr);
  std::error_code ignored;
  // The error_code overload reports a failed removal without throwing, which a destructor must not
  // do.
  std::filesystem::remove_all(m_root, ignored);
}

std::optional<BareView::Run> BareView::load_paint_flip() {
  sdl::Display& display = sdl::Display::the();
  const char* const views[] = {gui::test::good_view_path};
  // Made before the clock starts, so allocating its heap and setting up the framework block are
  // not timed.
  auto record = std::make_unique<BareRecord>();
  // Rearms the handler; a time left from the previous run would block this run's first event.
  g_first_event_ns.store(0);
  const auto start = Clock::now();
  PlixContext* context = glue_create_context(record.get());
  svgml* placeholder = nullptr;
  // Stops at the first step that fails, and the cleanup below then depends only on whether a
  // context was created.
  bool ok = context != nullptr && context_set_platform(context, record.get()) == 0 &&
            init_event_loop(context, &placeholder) == 0;
  if (ok) {
    sdl::GlContextGuard gl(display);
    Zv_DisplayDriver_ClearFrame();
    ok = plix::start_event_loop_with(placeholder, "bare", kzv_wm_display_width,
                                     kzv_wm_display_height, 0, 0, 0, nullptr,
                                     reinterpret_cast<PlixViewFunction>(&view_handler), nullptr,
                                     nullptr, nullptr, views) == 0;
  }
  Zv_ServiceSdl_Flip();
  const auto flipped = Clock::now();
  Run run{std::chrono::duration<double, std::milli>(flipped - start).count(), 0, 0, false};
  const int64_t first_event = g_first_event_ns.load();
  // With no event the two parts stay 0. With the event 3 ms after the start and the flip at 5 ms,
  // they are 3 and 2, and the total is 5.
  if (first_event != 0) {
    run.to_view_ms = static_cast<double>(first_event - ns_of(start)) * 1e-6;
    run.to_flip_ms = static_cast<double>(ns_of(flipped) - first_event) * 1e-6;
  }
  // Read after the flip time was taken, so the read-back isn't timed, and before glue_exit closes
  // the view. A failed load skips it.
  run.shown = ok && pad_pixel() == gui::test::pad_colour;
  // Runs after a failed load as well, so the context is closed and destroyed before the record it
  // points to is freed on return.
  if (context != nullptr) {
    {
      sdl::GlContextGuard gl(display);
      static_cast<void>(glue_exit(context, 0));
    }
    static_cast<void>(glue_destroy_context(context));
  }
  if (!ok) return std::nullopt;
  return run;
}

}  // namespace zv::bench
