#pragma once
// The window manager among fakes: a display host that counts frames and ticks (and, on the
// real offscreen display, clears, reads back and flips the frame), timers and a clock the test
// drives, an accelerator that records what reaches it and keeps surfaces, and owners of
// windows that run on their own vOS threads with real queues, log every message and answer
// the requests.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/msg_types.h"
#include "base/vos/msg_queue.h"
#include "base/vos/vos_context.h"
#include "gui/gfx/gfx.h"
#include "gui/thread/gui_thread.h"
#include "gui/wm/window_manager.h"
#include "support/base/vos_test_support.h"

namespace zv::gui::test {

inline constexpr uint32_t short_timeout_ms = 200;

class FakeClock final : public services::MsClock {
 public:
  uint32_t now_ms() override { return m_now.load(); }
  void set(uint32_t ms) { m_now.store(ms); }
  void advance(uint32_t ms) { m_now.fetch_add(ms); }

 private:
  std::atomic<uint32_t> m_now{1000};
};

class FakeTimer final : public WmTimer {
 public:
  ZvStatus create(int32_t, uint16_t subtype) override {
    subtype_ = subtype;
    return kzv_ok;
  }
  ZvStatus start_once(uint32_t ms) override {
    armed = true;
    last_once_ms = ms;
    return kzv_ok;
  }
  ZvStatus start_periodic(uint32_t code) override {
    armed = true;
    last_period_code = code;
    return refuse_start ? kzv_error : kzv_ok;
  }
  ZvStatus stop() override {
    armed = false;
    return kzv_ok;
  }
  std::atomic<bool> armed{false};
  std::atomic<uint32_t> last_once_ms{0};
  std::atomic<uint32_t> last_period_code{0};
  bool refuse_start = false;
  uint16_t subtype_ = 0;
};

// A timer that fires: each start posts the timer message to its queue after the time, as a
// virtual-OS timer does (for worlds in which apps run on the real clock).
class ThreadTimer final : public WmTimer {
 public:
  ThreadTimer();
  ~ThreadTimer() override;
  ThreadTimer(const ThreadTimer&) = delete;
  ThreadTimer& operator=(const ThreadTimer&) = delete;
  ZvStatus create(int32_t queue, uint16_t subtype) override;
  ZvStatus start_once(uint32_t ms) override;
  ZvStatus start_periodic(uint32_t) override { return kzv_error; }
  ZvStatus stop() override;

 private:
  void loop();

  std::mutex m_mutex;
  std::condition_variable m_changed;
  int32_t m_queue = 0;
  uint16_t m_subtype = 0;
  std::optional<std::chrono::steady_clock::time_point> m_due;
  bool m_ending = false;
  std::thread m_thread;
};

// The virtual-OS clock, which the apps' own clocks follow.
class VosClock final : public services::MsClock {
 public:
  uint32_t now_ms() override;
};

// The display service as the window manager sees it. With `auto_tick`, enabling ticks posts a
// tick at once, as the SDL loop would within its next 33 ms.
class FakeHost final : public WmHost {
 public:
  void display_init() override {}
  bool display_present() override { return true; }
  void register_frame_callback() override {}
  void set_frame_ticks(bool enabled) override {
    ticks.store(enabled);
    if (enabled && auto_tick.load() && wm != nullptr) (void)wm->frame_tick(1);
  }
  uint32_t draw_surface() override { return 0; }
  uint32_t shown_surface() override { return 0; }
  void clear_frame() override;
  void flip() override;
  void display_state_applied(uint32_t kind) override {
    std::lock_guard<std::mutex> guard(m_mutex);
    states.push_back(kind);
  }

  std::vector<uint32_t> applied_states() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return states;
  }
  // The last frame read back from the real display (348 × 250 RGBA), when `real_display`.
  std::vector<uint8_t> last_frame() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return frame;
  }

  // When each flip so far happened.
  std::vector<std::chrono::steady_clock::time_point> flip_time_list() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return flip_times;
  }

  WindowManager* wm = nullptr;
  std::atomic<bool> auto_tick{false};
  std::atomic<bool> real_display{false};
  // With `real_display`, whether a flip also reads the frame back for `last_frame` (benchmarks
  // that compare with a bare flip turn it off).
  std::atomic<bool> read_back{true};
  std::atomic<bool> ticks{false};
  std::atomic<int> flips{0};
  std::atomic<int> clears{0};
  std::vector<std::chrono::steady_clock::time_point> flip_times;  // under m_mutex

 private:
  std::mutex m_mutex;
  std::vector<uint32_t> states;
  std::vector<uint8_t> frame;
};

// What reached the accelerator: every command added (its bytes) and every render.
class RecordingAccel final : public host::GfxAccel {
 public:
  struct Render {
    int32_t target;
    std::optional<ZvGfxRect> clip;
    std::optional<ZvGfxPoint> origin;
    std::vector<std::vector<uint8_t>> commands;
  };

  int32_t create_queue(uint32_t, uint32_t) override {
    std::lock_guard<std::mutex> guard(m_mutex);
    const int32_t queue = ++m_next_queue;
    m_queues[queue] = {};
    return queue;
  }
  ZvStatus destroy_queue(int32_t queue) override {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_queues.erase(queue);
    return kzv_ok;
  }
  int32_t add(int32_t queue, const void* commands, uint32_t count, uint32_t bytes) override {
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto* begin = static_cast<const uint8_t*>(commands);
    m_queues[queue].emplace_back(begin, begin + bytes);
    return static_cast<int32_t>(count);
  }
  int32_t render(int32_t queue, int32_t target, const ZvGfxRect* clip,
                 const ZvGfxPoint* origin) override {
    std::lock_guard<std::mutex> guard(m_mutex);
    Render render{target, {}, {}, m_queues[queue]};
    if (clip != nullptr) render.clip = *clip;
    if (origin != nullptr) render.origin = *origin;
    m_renders.push_back(render);
    return 1;
  }
  std::optional<host::AccelSurface> surface(int32_t handle, ZvProcessId) override {
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto found = m_surfaces.find(handle);
    if (found == m_surfaces.end()) return std::nullopt;
    return found->second;
  }

  int32_t add_surface(uint16_t width, uint16_t height, uint32_t format) {
    std::lock_guard<std::mutex> guard(m_mutex);
    const int32_t handle = 100 + static_cast<int32_t>(m_surfaces.size());
    m_surfaces[handle] = host::AccelSurface{width, height, format};
    return handle;
  }
  std::vector<Render> renders() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_renders;
  }

 private:
  std::mutex m_mutex;
  int32_t m_next_queue = 0;
  std::map<int32_t, std::vector<std::vector<uint8_t>>> m_queues;
  std::map<int32_t, host::AccelSurface> m_surfaces;
  std::vector<Render> m_renders;
};

// One window manager with fakes around it, installed for the calls, with a GUI loop that a
// test may run on its own vOS thread. With `real_time` its clock is the virtual OS's and its
// delayed repaints fire on time, as apps' timers expect; otherwise the test drives both.
class WmWorld {
 public:
  explicit WmWorld(WmConfig config = {}, bool real_time = false)
      : wm(vos::Context::the().queues(),
           WmNeighbours{host, accel, slide_timer,
                        real_time ? static_cast<WmTimer&>(real_delayed_timer) : delayed_timer,
                        real_time ? static_cast<services::MsClock&>(vos_clock) : clock},
           config),
        installed(wm),
        thread(vos::Context::the().queues(), wm) {
    host.wm = &wm;
  }
  ~WmWorld() { stop(); }

  // Opens "GUIQ" and the window manager on the test's thread, without a loop.
  void open_here() { ASSERT_GT(thread.open(), 0); }
  // Opens them on a GUI thread of their own, which then runs the loop until stop().
  void start();
  void stop();

  FakeHost host;
  RecordingAccel accel;
  FakeTimer slide_timer;
  FakeTimer delayed_timer;
  FakeClock clock;
  ThreadTimer real_delayed_timer;
  VosClock vos_clock;
  WindowManager wm;
  WindowManager::Install installed;
  GuiThread thread;

 private:
  std::unique_ptr<zv::test::VosThread> m_loop;
  std::atomic<bool> m_open{false};
};

// A window's owner: a vOS thread of process `process` with its own queue, which logs the kind
// of every window-manager message and answers requests with the default reply. `on_draw` may
// replace the answer to a draw request (it then replies itself, or not).
class FakeOwner {
 public:
  using DrawHandler = std::function<void(FakeOwner& owner, const ZvWmMsg& message)>;

  FakeOwner(ZvProcessId process, const std::string& queue_name, DrawHandler on_draw = {});
  ~FakeOwner();
  FakeOwner(const FakeOwner&) = delete;
  FakeOwner& operator=(const FakeOwner&) = delete;

  int32_t queue() const { return m_queue; }
  ZvProcessId process() const { return m_process; }
  // Runs `call` on the owner's thread (as its process) and returns its result.
  int32_t call(std::function<int32_t()> call);
  // Creates a window owned by this owner (on its thread).
  int32_t create(const char* name, ZvWmRect rect, int32_t parent, bool system = false);

  std::vector<uint32_t> kinds();
  std::vector<ZvWmMsg> messages();
  std::vector<uint16_t> notices();  // subtypes of type-73 messages without a payload
  void clear();

 private:
  void loop();

  ZvProcessId m_process;
  int32_t m_queue = 0;
  DrawHandler m_on_draw;
  std::mutex m_mutex;
  std::vector<ZvWmMsg> m_messages;
  std::vector<uint16_t> m_notices;
  std::unique_ptr<zv::test::VosThread> m_thread;
};

// Messages waiting on a queue, read without waiting (for tests without a GUI loop).
std::vector<ZvWmMsg> drain(int32_t queue);
uint32_t word(const ZvWmMsg& message, size_t offset);

}  // namespace zv::gui::test
