#pragma once
// The window manager: at most six windows in a tree under the 348 × 250 desktop, the messages
// that reach their owners' queues, invalidation (at once or delayed), the frame cycle that the
// GUI thread runs, the display states, painting, snapshots and the slide of a window.
//
// Threads: every public method may be called from any thread and takes "WM" for its whole
// body; requests that wait for an app (draw, pre-paint) are made only on the GUI thread, and
// requests that wait for the GUI thread (display states, snapshots) never on it. While the GUI
// thread waits for an app's reply it releases every hold of "WM" (keeping "WM Frame") and
// dispatches what else arrives on "GUIQ". The owners are never called: everything reaches
// them as a window-manager message (type 73) on their queue.
//
// Lock order: "WM Frame" before "WM". The window records live in a fixed pool; their live state
// is read and written under "WM", their per-frame copy by the GUI thread alone.

#include <array>
#include <atomic>
#include <cstdint>

#include "base/installable.h"
#include "base/status.h"
#include "base/vos/handle_table.h"
#include "base/vos/msg_queue_internal.h"
#include "base/vos/sync.h"
#include "gui/wm/wm.h"
#include "gui/wm/wm_neighbours.h"
#include "host/stubs/gfx_accel.h"
#include "services/support/clock_and_timer.h"

namespace zv::gui {

struct WmConfig {
  uint32_t request_timeout_ms = 10'000;  // a draw or pre-paint request to an app
  uint32_t state_timeout_ms = 30'000;    // a display-state or snapshot request's wait
};

struct WmNeighbours {
  WmHost& host;
  host::GfxAccel& accel;
  WmTimer& slide_timer;
  WmTimer& delayed_timer;
  services::MsClock& clock;
};

// "WM", held through a scope (a failure to take it in time is fatal).
class [[nodiscard]] SCOPED_CAPABILITY WmLock {
 public:
  explicit WmLock(ZvVosMutex& mutex) ACQUIRE(mutex);
  ~WmLock() RELEASE();
  WmLock(const WmLock&) = delete;
  WmLock& operator=(const WmLock&) = delete;

 private:
  ZvVosMutex& m_mutex;
};

class WindowManager : public Installable<WindowManager> {
 public:
  WindowManager(vos::QueueTable& queues, const WmNeighbours& neighbours,
                const WmConfig& config = {});
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  // Once, on the GUI thread, with its queue "GUIQ": the locks, the table "Wm", the desktop,
  // the timers, the display's frame ticks. Any failure is fatal; kzv_ok.
  ZvStatus init(int32_t gui_queue, ZvVosThread gui_thread);
  // The GUI loop's receive for the waits inside its handlers.
  void set_receiver(QueueReceiver* receiver) { m_receiver.store(receiver); }
  // Input routing; set before init (which connects the drivers' callbacks to it).
  void set_input(WmInput* input) { m_input.store(input); }

  // Windows and the tree. Each returns 7 for a handle that names no window of the caller.
  // A handle > 0; −1 parent 0 once the desktop exists, −2 no record or handle slot (six
  // windows, or a second of an app), −7 parent not found.
  int32_t create_window(const char* name, const ZvWmRect* rect, int32_t parent,
                        int32_t owner_queue, bool system, ZvProcessId caller,
                        ZvVosThread thread = 0) EXCLUDES(m_lock);
  ZvStatus delete_window(int32_t window, ZvProcessId caller) EXCLUDES(m_lock);  // 0, 7
  bool is_window(int32_t window, ZvProcessId caller) EXCLUDES(m_lock);
  int32_t desktop() EXCLUDES(m_lock);
  ZvStatus set_enabled(int32_t window, bool enabled, ZvProcessId caller) EXCLUDES(m_lock);
  ZvStatus is_enabled(int32_t window, uint8_t* out, ZvProcessId caller) EXCLUDES(m_lock);
  ZvStatus set_visible(int32_t window, bool visible, ZvProcessId caller) EXCLUDES(m_lock);
  ZvStatus is_visible(int32_t window, bool with_ancestors, uint8_t* out, ZvProcessId caller)
      EXCLUDES(m_lock);
  ZvStatus is_shown(int32_t window, uint8_t* out, ZvProcessId caller) EXCLUDES(m_lock);
  ZvStatus is_dirty(int32_t window, uint8_t* out, ZvProcessId caller) EXCLUDES(m_lock);
  // 0; 1 the window's surface is smaller; 3 the desktop; 7; or the invalidation's status.
  ZvStatus set_rect(int32_t window, const ZvWmRect* rect, ZvProcessId caller) EXCLUDES(m_lock);
  // Relative to the parent: 0, or 7 (no window, null out, or the desktop).
  ZvStatus get_window_rect(int32_t window, ZvWmRect* out, ZvProcessId caller) EXCLUDES(m_lock);
  ZvStatus get_screen_rect(int32_t window, ZvWmRect* out, ZvProcessId caller) EXCLUDES(m_lock);
  ZvStatus move_by(int32_t window, int16_t dx, int16_t dy, ZvProcessId caller) EXCLUDES(m_lock);
  ZvStatus move_to(int32_t window, int16_t x, int16_t y, ZvProcessId caller) EXCLUDES(m_lock);
  ZvStatus resize(int32_t window, uint16_t w, uint16_t h, ZvProcessId caller) EXCLUDES(m_lock);
  ZvStatus window_to_screen(int32_t window, int16_t x, int16_t y, ZvWmPoint* out, bool inverse,
                            ZvProcessId caller) EXCLUDES(m_lock);
  ZvStatus restack(int32_t window, bool raise, ZvProcessId caller) EXCLUDES(m_lock);
  ZvStatus set_always_on_top(int32_t window, bool on, ZvProcessId caller) EXCLUDES(m_lock);
  ZvStatus is_always_on_top(int32_t window, uint8_t* out, ZvProcessId caller) EXCLUDES(m_lock);
  // 0, 7, or the post's status (the state is kept only when message 16 went out).
  ZvStatus set_focus_state(int32_t window, uint32_t state, ZvProcessId caller) EXCLUDES(m_lock);
  ZvStatus set_user_data(int32_t window, uintptr_t value, ZvProcessId caller) EXCLUDES(m_lock);
  ZvStatus get_user_data(int32_t window, uintptr_t* out, ZvProcessId caller) EXCLUDES(m_lock);
  // Mode 0 creation order, 1 tree pre-order; 1 for no callback or another mode.
  ZvStatus for_each_window(ZvWmWindowCallback callback, uint32_t mode) EXCLUDES(m_lock);

  // Messages and invalidation.
  // 0; 2 all 20 delayed entries in use; 7; or the frame request's status.
  ZvStatus invalidate_window(int32_t window, const ZvWmRect* rect, uint32_t delay_ms,
                             ZvProcessId caller) EXCLUDES(m_lock);
  // 0; 6 an app posting to another app's window; 7; 15 a disabled window (but close); or the
  // send's status (256 queue full).
  ZvStatus post_message(const ZvWmMsg& message, ZvProcessId caller) EXCLUDES(m_lock);
  // GUI thread only. 0 with the reply; 7 the target went meanwhile; 259 no reply in time; or
  // the post's refusal. A reply that comes after its request gave up is dropped.
  ZvStatus send_message_wait_reply(ZvWmMsg& message, uint32_t reply_kind, ZvWmMsg* reply,
                                   uint32_t timeout_ms, ZvWmMessageHandler handler,
                                   ZvProcessId caller) NO_THREAD_SAFETY_ANALYSIS;
  // The default answer to a request (1 to a draw, 3 to a pre-paint, input reply 0 to a touch
  // down or a button); 0 for kinds that get none, else the post's status.
  ZvStatus ack_message(const ZvWmMsg& message) EXCLUDES(m_lock);
  ZvStatus reply_input(const ZvWmMsg& message, uint32_t value) EXCLUDES(m_lock);

  // Display states; never on the GUI thread. 0 done, 15 already so, 18 not applied in time
  // (or, for always-on, always).
  ZvStatus display_on() EXCLUDES(m_lock);
  ZvStatus display_off() EXCLUDES(m_lock);
  ZvStatus enter_aod() EXCLUDES(m_lock);
  bool is_aod_display() const { return false; }
  ZvStatus get_aod_state(uint8_t* out) EXCLUDES(m_lock);

  // Painting.
  // 0; 3 rendering failed; 7 no window, or not the window being painted.
  ZvStatus execute(int32_t window, int32_t command_queue, ZvProcessId caller) EXCLUDES(m_lock);
  ZvStatus gate_system_draws(bool enable) EXCLUDES(m_lock);
  // 0; 1 surface ≤ 0; 18 display off or being turned off, a snapshot already pending, or the
  // waiting caller's time ran out.
  ZvStatus request_snapshot(int32_t window, int32_t surface, int32_t reply_window,
                            ZvProcessId caller) EXCLUDES(m_lock);
  void set_desktop_snapshot(int32_t surface, uint8_t option) EXCLUDES(m_lock);
  // 0; 1 handle ≤ 0; 3 the timer did not start.
  ZvStatus slide_window(int32_t window, uint32_t duration_ms, ZvProcessId caller)
      EXCLUDES(m_lock);
  ZvStatus set_surface(int32_t window, int32_t surface, ZvProcessId caller) EXCLUDES(m_lock);
  int32_t get_surface(int32_t window, ZvProcessId caller) EXCLUDES(m_lock);  // or −7
  ZvStatus set_alpha(int32_t window, uint8_t alpha, ZvProcessId caller) EXCLUDES(m_lock);
  ZvStatus get_alpha(int32_t window, uint8_t* out, ZvProcessId caller) EXCLUDES(m_lock);
  ZvStatus set_blend(int32_t window, bool blend, ZvProcessId caller) EXCLUDES(m_lock);
  ZvStatus get_blend(int32_t window, uint8_t* out, ZvProcessId caller) EXCLUDES(m_lock);
  ZvStatus set_paint_clip(int32_t window, const ZvWmRect* rect, ZvProcessId caller)
      EXCLUDES(m_lock);
  ZvStatus get_paint_clip(int32_t window, ZvWmRect* out, ZvProcessId caller) EXCLUDES(m_lock);
  ZvStatus has_paint_clip(int32_t window, uint8_t* out, ZvProcessId caller) EXCLUDES(m_lock);

  // The GUI thread's side.
  ZvStatus process_message(uint16_t type, uint16_t subtype, uint32_t value, const void* payload)
      EXCLUDES(m_lock);
  // The drawn rectangle; empty when nothing was drawn.
  ZvWmRect draw_frame(int32_t window, uint32_t target, bool full, bool present)
      EXCLUDES(m_lock, m_frame_lock);
  // One pass of the GUI loop once its queue is drained: the display state, the removal of
  // deleted windows, a frame when one is due, the frame delay, and ticks while work waits.
  void loop_pass() EXCLUDES(m_lock, m_frame_lock);
  void apply_display_state() EXCLUDES(m_lock);
  void reap_deleted_windows() EXCLUDES(m_lock, m_frame_lock);
  ZvStatus request_frame(bool post) EXCLUDES(m_lock);
  ZvStatus frame_tick(uint32_t flags);
  void set_frame_delay(uint32_t ms) { m_frame_delay_ms.store(ms); }
  void mark_time(uint32_t mark) EXCLUDES(m_lock);
  void read_timing_marks(uint32_t* out, bool clear) EXCLUDES(m_lock);

  // Input routing's view of the windows (GUI thread, inside a frame): commits the frame state,
  // then lists the windows shown in the committed copy from the top down, the desktop last,
  // with their committed screen rectangles; the count.
  struct InputTarget {
    int32_t handle;
    ZvWmRect rect;
  };
  size_t input_targets(std::array<InputTarget, kzv_wm_max_windows>& out) EXCLUDES(m_lock);
  // Commits the frame state; the desktop's committed rectangle (touches are clamped to it).
  ZvWmRect desktop_rect() EXCLUDES(m_lock);
  bool touch_pending() const { return m_touch_pending.load(); }
  void clear_touch_pending() { m_touch_pending.store(false); }
  // Posts a wake-up (type 11) to the GUI queue.
  ZvStatus wake_gui(uint16_t subtype) { return post_gui(11, subtype); }
  // "WM Flags" bit 4; the touch hook refuses touches while it is clear.
  ZvStatus enable_touch(bool enabled) EXCLUDES(m_lock);

  // Read by tests and diagnostics.
  uint32_t flags();
  // "WM Flags" without waiting for "WM" (the input hooks run on the drivers' threads).
  uint32_t flag_bits() const { return m_flag_bits.load(); }
  int32_t gui_queue() const { return m_gui_queue.load(); }
  bool on_gui_thread() const;
  uint32_t passes() const { return m_passes.load(); }          // loop passes so far
  uint32_t display_waiters() const { return m_display_waiters.load(); }
  // The handle table "Wm", for an app's handle clean-up when the app goes.
  ZvHandleTable* handle_table() { return &m_table; }
  // Records the destructor of the table "Wm" finds; public for it alone.
  ZvStatus handle_deleted(ZvWmWindow* window) EXCLUDES(m_lock);

 private:
  struct DelayedOp {
    uint32_t key;  // due time, or 0xFFFFFFFF when free
    ZvWmWindow* window;
    ZvWmRect rect;  // relative to the window
    uint32_t due;
  };
  enum class DisplayRequest : uint8_t { None, Off, On, Aod };
  using Visit = bool (*)(void* self, ZvWmWindow* window);

  ZvWmWindow* lookup(int32_t window, ZvProcessId caller) REQUIRES(m_lock);
  ZvWmWindow* alloc_record() REQUIRES(m_lock);
  void free_record(ZvWmWindow* window) REQUIRES(m_lock);
  ZvStatus set_rect_locked(ZvWmWindow* window, const ZvWmRect& rect) REQUIRES(m_lock);
  ZvStatus restack_locked(ZvWmWindow* window, bool raise) REQUIRES(m_lock);
  void set_visible_locked(ZvWmWindow* window, bool visible, bool notify) REQUIRES(m_lock);
  void remove_window(ZvWmWindow* window) REQUIRES(m_lock, m_frame_lock);
  void commit_frame_state() REQUIRES(m_lock);
  void compute_covered() REQUIRES(m_lock);
  // Painter's order over the committed copy, from `start` up to `bound` (or the tree's end).
  ZvWmWindow* painter_next(ZvWmWindow* window, ZvWmWindow* bound) REQUIRES(m_lock);
  bool committed_shown(const ZvWmWindow* window) const;

  ZvStatus send_locked(ZvWmWindow* target, ZvWmWindow* source, ZvWmMsg message,
                       ZvProcessId caller) REQUIRES(m_lock);
  void broadcast(uint32_t kind, bool visible_only) REQUIRES(m_lock);
  ZvStatus send_wait(ZvWmWindow* target, ZvWmMsg message, uint32_t reply_kind, ZvWmMsg* reply)
      REQUIRES(m_lock);
  ZvStatus reply(const ZvWmMsg& received, uint32_t kind, uint32_t value) EXCLUDES(m_lock);
  ZvStatus invalidate(ZvWmWindow* window, const ZvWmRect& rect, uint32_t delay_ms)
      REQUIRES(m_lock);
  ZvStatus invalidate_area(ZvWmWindow* window, const ZvWmRect& screen) REQUIRES(m_lock);
  void mark_dirty(ZvWmWindow* window, const ZvWmRect& piece) REQUIRES(m_lock);
  void mark_subtree(ZvWmWindow* window, const ZvWmRect& piece) REQUIRES(m_lock);
  ZvStatus process_delayed_ops() REQUIRES(m_lock);
  void free_delayed(size_t index) REQUIRES(m_lock);
  void arm_delayed_timer() REQUIRES(m_lock);
  ZvStatus request_frame_locked(bool post) REQUIRES(m_lock);

  ZvStatus request_display_state(DisplayRequest kind) EXCLUDES(m_lock);
  ZvStatus paint(uint32_t target, ZvWmWindow* window) EXCLUDES(m_lock);
  ZvStatus execute_locked(ZvWmWindow* window, int32_t command_queue) REQUIRES(m_lock);
  void draw_desktop(const ZvWmRect& rect) EXCLUDES(m_lock);
  bool rect_covered(const ZvWmRect& rect, ZvWmWindow* start, bool use_dirty) REQUIRES(m_lock);
  void take_snapshot_if_requested() REQUIRES(m_lock, m_frame_lock);
  // Routes what the input hooks recorded (the GUI thread holding "WM").
  void route_input() REQUIRES(m_lock);
  void slide_step() EXCLUDES(m_lock);
  void finish_slide(ZvWmWindow* window) REQUIRES(m_lock);
  ZvWmRect draw_frame_impl(int32_t window, uint32_t target, bool full, bool present)
      NO_THREAD_SAFETY_ANALYSIS;
  void lock_wm() ACQUIRE(m_lock);
  void unlock_wm() RELEASE(m_lock);
  void lock_frame() ACQUIRE(m_frame_lock);
  void unlock_frame() RELEASE(m_frame_lock);
  bool flag(uint32_t mask) REQUIRES(m_lock) { return (m_wm_flags & mask) != 0; }
  ZvStatus post_gui(uint16_t type, uint16_t subtype);
  ZvStatus post_to_queue(int32_t queue, uint16_t type, uint16_t subtype, const void* payload,
                         uint32_t length);
  void set_flags(uint32_t mask, bool on) REQUIRES(m_lock);

  vos::QueueTable& m_queues;
  WmHost& m_host;
  host::GfxAccel& m_accel;
  WmTimer& m_slide_timer;
  WmTimer& m_delayed_timer;
  services::MsClock& m_clock;
  const WmConfig m_config;

  ZvVosMutex m_lock{};        // "WM"
  ZvVosMutex m_frame_lock{};  // "WM Frame"
  ZvVosEventFlags m_flags{};  // "WM Flags"
  bool m_initialised = false;
  std::atomic<int32_t> m_gui_queue{0};
  std::atomic<ZvVosThread> m_gui_thread{0};
  std::atomic<QueueReceiver*> m_receiver{nullptr};
  std::atomic<WmInput*> m_input{nullptr};
  std::atomic<uint32_t> m_frame_delay_ms{0};
  std::atomic<uint32_t> m_passes{0};
  // The desktop's handle, read without "WM" by replies: an owner answers while the GUI thread
  // may still hold "WM" for the request it has just posted.
  std::atomic<int32_t> m_desktop_handle{0};
  std::atomic<uint32_t> m_display_waiters{0};
  uint16_t m_gui_capacity = 0;  // "GUIQ"'s slots, read when it was empty at init
  uint32_t m_wm_flags GUARDED_BY(m_lock) = 0;  // "WM Flags" as last set
  std::atomic<uint32_t> m_flag_bits{0};        // the same, for readers without "WM"

  ZvHandleTable m_table{};
  std::array<ZvHandleSlot, kzv_wm_max_windows> m_slots{};
  std::array<ZvWmWindow, kzv_wm_max_windows> m_pool GUARDED_BY(m_lock){};
  std::array<bool, kzv_wm_max_windows> m_pool_used GUARDED_BY(m_lock){};

  uint16_t m_serial_counter GUARDED_BY(m_lock) = 1;
  uint32_t m_window_count GUARDED_BY(m_lock) = 0;
  uint32_t m_dirty_count GUARDED_BY(m_lock) = 0;
  bool m_delete_pending GUARDED_BY(m_lock) = false;
  bool m_restack_pending GUARDED_BY(m_lock) = false;
  ZvWmWindow* m_desktop GUARDED_BY(m_lock) = nullptr;
  ZvWmWindow* m_paint_win GUARDED_BY(m_lock) = nullptr;
  uint32_t m_paint_target GUARDED_BY(m_lock) = 0;
  bool m_frame_ready GUARDED_BY(m_lock) = false;
  std::atomic<bool> m_touch_pending{false};
  bool m_drawing GUARDED_BY(m_lock) = false;

  DisplayRequest m_display_request GUARDED_BY(m_lock) = DisplayRequest::None;
  uint64_t m_display_request_seq GUARDED_BY(m_lock) = 0;
  uint64_t m_display_applied_seq GUARDED_BY(m_lock) = 0;

  uint32_t m_gate_state GUARDED_BY(m_lock) = 0;
  bool m_snapshot_requested GUARDED_BY(m_lock) = false;
  int32_t m_snapshot_surface GUARDED_BY(m_lock) = 0;
  int32_t m_snapshot_window GUARDED_BY(m_lock) = 0;
  int32_t m_snapshot_reply_window GUARDED_BY(m_lock) = 0;
  int32_t m_desktop_snapshot_surface GUARDED_BY(m_lock) = 0;
  uint8_t m_desktop_snapshot_option GUARDED_BY(m_lock) = 0;

  bool m_slide_running GUARDED_BY(m_lock) = false;
  int32_t m_slide_window GUARDED_BY(m_lock) = 0;
  uint32_t m_slide_start GUARDED_BY(m_lock) = 0;
  uint32_t m_slide_duration_ms GUARDED_BY(m_lock) = 0;

  std::array<uint32_t, kzv_wm_timing_marks> m_marks GUARDED_BY(m_lock){};
  std::array<DelayedOp, 20> m_delayed GUARDED_BY(m_lock){};
  uint32_t m_request_sequence GUARDED_BY(m_lock) = 0;
};

}  // namespace zv::gui
