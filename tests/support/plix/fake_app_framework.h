#pragma once
// A fake GUI app framework for the glue's loop half: an app record with its glue block, window
// and a real vOS queue, a window manager that logs repaint requests and answers window
// rectangles, and a glue host whose clock the test sets. The library's callbacks log what they
// receive into the log that the context's user data points to.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/vos/msg_queue.h"
#include "plix/font/glyph_cache.h"
#include "plix/font/ui_framework.h"
#include "plix/glue/glue_loop.h"
#include "plix/lib/plix_context.h"
#include "support/plix/plix_test_support.h"

namespace zv::plix::test {

// The UI framework part is set up as the app framework does for a descriptor that leaves the
// cache sizes at 0 (100 glyphs, 200 kerning pairs), over a small UI heap of the record's own.
struct FakeAppRecord {
  static constexpr uint32_t ui_heap_size = 128 * 1024;

  FakeAppRecord() {
    static_cast<void>(ZvGui_MurvikCtx_Init(&ui_framework, kzv_glyph_cache_default,
                                           kzv_kern_cache_default, 0, nullptr, tail,
                                           sizeof tail, ui_heap_size, ui_heap.get(), queue, 0));
  }
  FakeAppRecord(const FakeAppRecord&) = delete;
  FakeAppRecord& operator=(const FakeAppRecord&) = delete;

  uint32_t locale = 0x656E7573;
  uint32_t window = 0;
  int32_t queue = -1;
  PlixGlueState glue{};
  ZvGuiMurvikCtx ui_framework{};
  alignas(16) uint8_t tail[1024]{};
  std::unique_ptr<uint8_t[]> ui_heap = std::make_unique<uint8_t[]>(ui_heap_size);
};

struct WindowRequest {
  uint32_t window;
  bool whole;
  uint32_t delay_ms;
  bool operator==(const WindowRequest&) const = default;
};

// The window manager as the glue sees it. Plain hooks reach it through s_current; each test
// makes its own and the hooks are cleared with it.
class FakeWindowManager {
 public:
  FakeWindowManager() {
    s_current = this;
    Hooks h = hooks();
    h.app_glue_state = [](void* record) { return &static_cast<FakeAppRecord*>(record)->glue; };
    h.app_window = [](const void* record) {
      return static_cast<const FakeAppRecord*>(record)->window;
    };
    h.app_queue = [](const void* record) {
      return static_cast<const FakeAppRecord*>(record)->queue;
    };
    h.app_ui_framework = [](void* record) {
      return &static_cast<FakeAppRecord*>(record)->ui_framework;
    };
    h.window_invalidate = [](uint32_t window, const WindowRect* rect,
                             uint32_t delay_ms) -> int32_t {
      s_current->requests.push_back({window, rect == nullptr, delay_ms});
      if (s_current->on_invalidate) s_current->on_invalidate(window);
      if (s_current->refuse && s_current->refuse(s_current->requests.back())) return 16;
      return window == s_current->known_window ? 0 : 7;
    };
    h.window_rect = [](uint32_t window, WindowRect* out) -> int32_t {
      if (window != s_current->known_window) return 7;
      *out = s_current->rect;
      return 0;
    };
    h.display_invalidate = []() -> int32_t {
      ++s_current->display_repaints;
      if (s_current->on_display_repaint) s_current->on_display_repaint();
      return 0;
    };
    set_hooks(h);
  }
  ~FakeWindowManager() { s_current = nullptr; }
  FakeWindowManager(const FakeWindowManager&) = delete;
  FakeWindowManager& operator=(const FakeWindowManager&) = delete;

  uint32_t known_window = 0x11;
  WindowRect rect{-3, 20, 300, 200};
  std::vector<WindowRequest> requests;
  int display_repaints = 0;
  std::function<void(uint32_t window)> on_invalidate;
  // When set and true for a request, the request is refused.
  std::function<bool(const WindowRequest&)> refuse;
  std::function<void()> on_display_repaint;

 private:
  static inline FakeWindowManager* s_current = nullptr;
};

// A clock the test sets, a GL lock that is only counted, and the library's input reset logged.
class TestGlueHost final : public GlueHost {
 public:
  uint32_t now_ms() override { return clock; }
  void gl_acquire() override { ++gl_holds; }
  void gl_release() override { --gl_holds; }
  void cancel_long_press(PlixContext&) override { ++long_press_cancels; }
  void reset_input(svgml& view) override { reset_views.push_back(&view); }

  uint32_t clock = 1000;
  int gl_holds = 0;
  int long_press_cancels = 0;
  std::vector<svgml*> reset_views;
};

// What the library's callbacks received, one line each: "name time args...".
struct CallbackLog {
  std::vector<std::string> lines;
  int gl_holds_seen = -1;  // the host's GL holds during the last paint
  TestGlueHost* host = nullptr;
};

inline CallbackLog& log_of(PlixContext* context) {
  return *static_cast<CallbackLog*>(context->user_data);
}

inline void add(PlixContext* context, std::string line) {
  log_of(context).lines.push_back(std::move(line));
}

inline std::string t(int64_t time) { return std::to_string(time); }

// Registers logging callbacks for all twelve.
inline void register_logging_callbacks(PlixContext* context) {
  ASSERT_EQ(glue_set_exit_callback(context, [](PlixContext* c, int64_t time) {
              add(c, "exit " + t(time));
              return 0;
            }), 0);
  ASSERT_EQ(glue_set_request_callback(context, [](PlixContext* c, int64_t time, int code) {
              add(c, "request " + t(time) + " " + std::to_string(code));
              return code * 10;
            }), 0);
  ASSERT_EQ(glue_set_paint_callback(context, [](PlixContext* c, int64_t time) {
              CallbackLog& log = log_of(c);
              if (log.host != nullptr) log.gl_holds_seen = log.host->gl_holds;
              add(c, "paint " + t(time));
              return 0;
            }), 0);
  ASSERT_EQ(glue_set_char_down_callback(context, [](PlixContext* c, int64_t time, int code, int a,
                                                    int b) {
              add(c, "chardown " + t(time) + " " + std::to_string(code) + " " +
                         std::to_string(a) + " " + std::to_string(b));
              return 0;
            }), 0);
  ASSERT_EQ(glue_set_char_up_callback(context, [](PlixContext* c, int64_t time, int code, int,
                                                  int) {
              add(c, "charup " + t(time) + " " + std::to_string(code));
              return 0;
            }), 0);
  ASSERT_EQ(glue_set_key_down_callback(context, [](PlixContext* c, int64_t time, int code, int a,
                                                   int b) {
              add(c, "keydown " + t(time) + " " + std::to_string(code) + " " +
                         std::to_string(a) + " " + std::to_string(b));
              return 0;
            }), 0);
  ASSERT_EQ(glue_set_key_up_callback(context, [](PlixContext* c, int64_t time, int code, int,
                                                 int) {
              add(c, "keyup " + t(time) + " " + std::to_string(code));
              return 0;
            }), 0);
  ASSERT_EQ(glue_set_touch_callback(context, [](PlixContext* c, int64_t time, int button,
                                                int action, int x, int y) {
              add(c, std::string(action == 0 ? "press " : "release ") + t(time) + " " +
                         std::to_string(button) + " " + std::to_string(x) + "," +
                         std::to_string(y));
              return 0;
            }), 0);
  ASSERT_EQ(glue_set_touch_move_callback(context, [](PlixContext* c, int64_t time, int x, int y) {
              add(c, "move " + t(time) + " " + std::to_string(x) + "," + std::to_string(y));
              return 0;
            }), 0);
  ASSERT_EQ(glue_set_hover_callback(context, [](PlixContext* c, int64_t time, int x, int y) {
              add(c, "hover " + t(time) + " " + std::to_string(x) + "," + std::to_string(y));
              return 0;
            }), 0);
  ASSERT_EQ(glue_set_resize_callback(context, [](PlixContext* c, int64_t time, int w, int h) {
              add(c, "resize " + t(time) + " " + std::to_string(w) + "x" + std::to_string(h));
              return 0;
            }), 0);
  ASSERT_EQ(glue_set_call_callback(context, [](PlixContext* c, int64_t time,
                                               PlixLoopFunction function, void* argument) {
              add(c, "call " + t(time));
              return function(c, time, argument);
            }), 0);
}

// One app (record, context, callback log, glue host) under a fake window manager.
class GlueLoopTest : public testing::Test {
 protected:
  void SetUp() override {
    m_context = glue_create_context(&m_app);
    ASSERT_NE(m_context, nullptr);
    ASSERT_EQ(context_set_platform(m_context, &m_app), 0);
    m_app.window = m_wm.known_window;
    m_log.host = &m_host;
    m_context->user_data = &m_log;
  }
  void TearDown() override {
    if (m_context != nullptr) {
      EXPECT_EQ(glue_destroy_context(m_context), 0);
    }
    if (m_app.queue > 0) static_cast<void>(Zv_Vos_MsgQueueDelete(m_app.queue));
  }

  // The app's glue with the test's host, as the C entry points make it with the system's.
  GlueLoop loop() { return GlueLoop(*m_context, m_app.glue, &m_app, m_host); }
  std::vector<std::string> take_log() { return std::exchange(m_log.lines, {}); }

  HookScope m_hooks;  // first: the window manager's hooks extend its table
  FakeWindowManager m_wm;
  FakeAppRecord m_app;
  TestGlueHost m_host;
  CallbackLog m_log;
  PlixContext* m_context = nullptr;
};

}  // namespace zv::plix::test
