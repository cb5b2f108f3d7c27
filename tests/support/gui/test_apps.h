#pragma once
// Native GUI apps for tests, each run by the app framework on its own thread like any app:
//   good      a 20-element view (a dark background, 18 tiles and a pad); a touch-down on the
//             pad turns it orange, and every event the view's handler gets is recorded;
//   failing   a main view that does not exist, so it loads nothing;
//   silent    the good view, but its foreground callback does not return until the app is
//             stopped (a script that never yields);
//   flooding  the good view; its creation fills its own queue, and the first filler it reads
//             puts another in its place and holds the app (queue full) until it is stopped.
// Their views are written into the world's root by write_test_views().

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/vos/sync.h"
#include "gui/app/gui_app.h"

namespace zv::gui::test {

class AppWorld;

enum class TestAppKind { good, failing, silent, flooding };

inline constexpr const char* good_view_path = "/mnt/sysassets/testapps/good.gui";
inline constexpr const char* missing_view_path = "/mnt/sysassets/testapps/missing.gui";
// The pad a touch-down colours: its rectangle on the display.
inline constexpr int pad_x = 124, pad_y = 150, pad_w = 100, pad_h = 60;
inline constexpr uint32_t pad_colour = 0x3060C0;
inline constexpr uint32_t pad_touched_colour = 0xE05A2A;
inline constexpr uint32_t background_colour = 0x101820;
// Filler messages of the flooding app (type and how many it handled).
inline constexpr uint16_t filler_type = 0x7E10;
// A message that runs the app's `on_call` on its thread, in its loop.
inline constexpr uint16_t call_type = 0x7E11;

// The 20-element markup of the good view.
std::string good_view_markup();
void write_test_views(const AppWorld& world);

// What one run of a test app saw; the app's thread writes, the test reads.
class TestApp {
 public:
  explicit TestApp(TestAppKind kind);
  ~TestApp();
  TestApp(const TestApp&) = delete;
  TestApp& operator=(const TestApp&) = delete;

  // Runs the app on the calling thread (a vOS thread of the app's process) until it ends.
  void run();
  // The launcher's stop hook: a silent app's foreground callback returns; a flooding app
  // goes on draining its queue.
  void stop();

  const ZvGuiAppDescriptor& descriptor() const { return m_descriptor; }
  // The app's text blobs (the caller keeps them alive); set before it runs.
  void set_translations(const ZvGuiAppTranslationTable* table) {
    m_descriptor.translations = table;
  }
  // The context block's allocator and the largest payload of the app's queue (set before it
  // runs).
  void set_context_allocator(void* (*allocate)(uint32_t size)) {
    m_descriptor.ctx_alloc = allocate;
  }
  void set_message_size(uint32_t size) { m_descriptor.msg_size = size; }
  TestAppKind kind() const { return m_kind; }
  // Every event the view's handler got: {code, length word}.
  std::vector<std::pair<int32_t, intptr_t>> events();
  ZvGuiAppContext* context() const { return m_context.load(); }

  // Runs on the app's thread at the end of its creation callback (set before it runs).
  std::function<void(ZvGuiAppContext*)> during_create;
  // Runs on the app's thread for each message of `call_type` (set before it runs).
  std::function<void(ZvGuiAppContext*)> on_call;
  std::atomic<int> calls_handled{0};

  std::atomic<int> creates{0};
  std::atomic<int> foregrounds{0};
  std::atomic<int> backgrounds{0};
  std::atomic<int> pauses{0};
  std::atomic<int> resumes{0};
  std::atomic<int> destroys{0};
  std::atomic<int> language_changes{0};
  std::atomic<int> fillers_queued{0};
  std::atomic<int> fillers_handled{0};
  std::atomic<int> touches_on_pad{0};
  std::atomic<bool> ended{false};
  // The flooding app holds its full queue until stop().
  std::atomic<bool> blocked{false};
  // The last time the app's view handler ran for a touch-down, and the first pre-paint
  // request the app answered (steady clock, ns; 0 none yet).
  std::atomic<int64_t> last_touch_ns{0};
  std::atomic<int64_t> first_pre_paint_ns{0};
  std::atomic<int64_t> create_ns{0};       // when its creation callback ran
  std::atomic<int64_t> first_event_ns{0};  // its view handler's first event (the view's load)

 private:
  static TestApp& of(ZvGuiAppContext* app);
  static void on_create(ZvGuiAppContext* app);
  static void on_foreground(ZvGuiAppContext* app);
  static void on_background(ZvGuiAppContext* app);
  static void on_pause(ZvGuiAppContext* app);
  static void on_resume(ZvGuiAppContext* app);
  static void on_destroy(ZvGuiAppContext* app);
  static void on_pre_paint(ZvGuiAppContext* app);
  static void on_language_changed(ZvGuiAppContext* app);
  static uint32_t on_message(ZvGuiAppContext* app, uint16_t type, uint16_t subtype,
                             const void* payload);
  static int view_handler(svgml* view, ElementOffset element, void* user_data,
                          uint32_t time_low, uint32_t time_high, int32_t code, intptr_t length,
                          intptr_t argument, void* data);

  TestAppKind m_kind;
  ZvGuiAppDescriptor m_descriptor{};
  std::atomic<ZvGuiAppContext*> m_context{nullptr};
  ZvVosSemaphore m_stopped{};
  std::mutex m_mutex;
  std::vector<std::pair<int32_t, intptr_t>> m_events;
};

}  // namespace zv::gui::test
