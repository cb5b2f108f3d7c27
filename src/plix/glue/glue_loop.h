#pragma once
// The other half of the UI glue: the library's loop callbacks, the deliveries through which the
// app framework hands it paint, input and requests, the 32 glue timers, posted requests,
// display properties and the glue's part of an app's exit.
//
// Everything per app lives in PlixGlueState, a block of the GUI app record that the hook table
// (plix/lib/plix_hooks.h) hands out; the glue keeps no state of its own. All of it runs on the
// app's thread, except glue_post_request, which only sends to the app's queue. The C entry
// points check the context (valid, with an app record and its glue block; else 22 reported)
// and call one method of GlueLoop, which reads the clock and takes the GL lock through a
// GlueHost so that tests drive both.

#include <array>
#include <cstdint>
#include <optional>

#include "plix/glue/ui_glue.h"
#include "plix/lib/plix_context.h"
#include "plix/lib/plix_hooks.h"

struct svgml;
struct ZvWmMsg;

// Every callback gets the context and the time in ms first.
using PlixExitCallback = int (*)(PlixContext* context, int64_t time);
using PlixRequestCallback = int (*)(PlixContext* context, int64_t time, int code);
using PlixPaintCallback = int (*)(PlixContext* context, int64_t time);
// Char down and up (code 0..255), key down and up (code 256..65535); the other two are 0.
using PlixKeyCallback = int (*)(PlixContext* context, int64_t time, int code, int unused_1,
                                int unused_2);
// Button 0; action 0 press, 1 release.
using PlixTouchCallback = int (*)(PlixContext* context, int64_t time, int button, int action,
                                  int x, int y);
// Touch move and hover (x, y), resize (width, height).
using PlixPointCallback = int (*)(PlixContext* context, int64_t time, int a, int b);
// A function that the app framework runs inside the library's loop.
using PlixLoopFunction = int (*)(PlixContext* context, int64_t time, void* argument);
using PlixCallCallback = int (*)(PlixContext* context, int64_t time, PlixLoopFunction function,
                                 void* argument);
using PlixGlueTimerCallback = int (*)(PlixContext* context, int64_t time, uint64_t argument);
// Registered by the library but never called on this platform.
using PlixAppHookCallback = int (*)(PlixContext* context, int64_t time, void* argument);
using PlixOrientationCallback = int (*)(PlixContext* context, int64_t time, int orientation);

struct PlixGlueTimer {
  int64_t due;  // low word: the wrapping ms clock; the high word stays 0
  uint64_t argument;
  PlixGlueTimerCallback callback;  // null: the slot is free
};

struct PlixLoopCallbacks {
  PlixExitCallback exit;
  PlixRequestCallback request;
  PlixPaintCallback paint;
  PlixKeyCallback char_down;
  PlixKeyCallback char_up;
  PlixKeyCallback key_down;
  PlixKeyCallback key_up;
  PlixTouchCallback touch;
  PlixPointCallback touch_move;
  PlixPointCallback hover;
  PlixPointCallback resize;
  PlixCallCallback call;
};

inline constexpr uint32_t kplix_glue_timers = 32;

// The glue's block in the GUI app record, zeroed with the record.
struct PlixGlueState {
  uintptr_t key_data;
  uint32_t touch_released;  // 1 while no touch is down; the first paint sets it
  std::array<PlixGlueTimer, kplix_glue_timers> timers;
  PlixLoopCallbacks callbacks;
  uint8_t platform_block[kplix_platform_block_size];
};

// The window-manager message kind of a request posted to the app's own queue.
inline constexpr uint32_t kplix_wm_msg_request = 4096;

// Registration: 0, or 22 for a bad context. Each replaces the earlier callback.
int glue_set_exit_callback(PlixContext* context, PlixExitCallback callback);
int glue_set_request_callback(PlixContext* context, PlixRequestCallback callback);
int glue_set_paint_callback(PlixContext* context, PlixPaintCallback callback);
int glue_set_char_down_callback(PlixContext* context, PlixKeyCallback callback);
int glue_set_char_up_callback(PlixContext* context, PlixKeyCallback callback);
int glue_set_key_down_callback(PlixContext* context, PlixKeyCallback callback);
int glue_set_key_up_callback(PlixContext* context, PlixKeyCallback callback);
int glue_set_touch_callback(PlixContext* context, PlixTouchCallback callback);
int glue_set_touch_move_callback(PlixContext* context, PlixPointCallback callback);
int glue_set_hover_callback(PlixContext* context, PlixPointCallback callback);
int glue_set_resize_callback(PlixContext* context, PlixPointCallback callback);
int glue_set_call_callback(PlixContext* context, PlixCallCallback callback);
// Accepted and not kept.
int glue_set_app_hook_callback(PlixContext* context, PlixAppHookCallback callback);
int glue_set_orientation_callback(PlixContext* context, PlixOrientationCallback callback);

// Deliveries, on the app's thread. Each returns 0, or 22 (reported) for a bad context.
// Paint with the system clock under the GL lock; nothing (and no lock) without a paint callback.
int glue_paint(PlixContext* context);
// Paint once with the context's time, then touches may begin.
int glue_first_paint(PlixContext* context);
// A press while no touch is down, else a move.
int glue_touch(PlixContext* context, uint32_t time, int x, int y);
// The release of a touch that is down; nothing otherwise.
int glue_touch_up(PlixContext* context, uint32_t time, int x, int y);
int glue_hover(PlixContext* context, uint32_t time, int x, int y);
// Ends a touch that is down without a release: the long press is cancelled and the pointer
// state of the views above the bottom one is reset.
int glue_touch_cancel(PlixContext* context);
// The code is taken as 16 bits: below 256 a char, from 256 a key. The data word is kept.
int glue_key_down(PlixContext* context, uint32_t code, uintptr_t data);
int glue_key_up(PlixContext* context, uint32_t code, uintptr_t data);
// The request callback's result; 0 without one.
int glue_deliver_request(PlixContext* context, int code);
// The call callback's result; 22 (not reported) without one.
int glue_call_in_loop(PlixContext* context, PlixLoopFunction function, void* argument);
// Fires the due timers (every busy one while the context's clock is frozen).
int glue_run_timers(PlixContext* context);

// The window manager's status for a repaint of the app's whole window at the next frame.
int glue_invalidate(PlixContext* context);
// 0 when the request is queued on the app's own queue; 22 (reported) when it cannot be.
int glue_post_request(PlixContext* context, int code);
// 0; 16 when all 32 slots are busy; 22 for a bad context (both reported).
int glue_set_timer(PlixContext* context, uint32_t delay_ms, PlixGlueTimerCallback callback,
                   uint64_t argument);
// Logs a non-zero code, runs the exit callback, then clears every callback but the call one
// and every timer.
int glue_exit(PlixContext* context, int code);

// The display property's value; 22 when the window cannot be measured, 0 (reported with
// code 0) for an unknown number.
int32_t glue_get_display_property(PlixContext* context, int number);
// The data word of the last key event; 0 for a bad context.
uintptr_t glue_get_key_data(PlixContext* context);

// Hooks with no effect on this platform.
int glue_set_window_position(PlixContext* context, int x, int y);
int glue_set_window_size(PlixContext* context, int width, int height);
int glue_set_window_name(PlixContext* context, const char* name);
int glue_set_display_size(PlixContext* context, int width, int height);
int glue_set_cursor(PlixContext* context, int kind);
void glue_frame_done(void* renderer_owner);
void glue_view_freed(PlixContext* context);

namespace zv::plix {

// What the glue reads and takes outside the library: the system ms clock, the shared GL context
// and the library's input reset.
class GlueHost {
 public:
  virtual uint32_t now_ms() = 0;
  virtual void gl_acquire() = 0;
  // For the paint: the graphics draw or drop a frame clear the host owes before their first
  // draw, so the host may leave it to them.
  virtual void gl_acquire_for_paint() { gl_acquire(); }
  virtual void gl_release() = 0;
  virtual void cancel_long_press(PlixContext& context) = 0;
  virtual void reset_input(svgml& view) = 0;

 protected:
  ~GlueHost() = default;
};

// The process's: the vOS clock, the host's "zv_service_sdl_gl" and the library's own input.
class SystemGlueHost final : public GlueHost {
 public:
  uint32_t now_ms() override;
  void gl_acquire() override;
  void gl_acquire_for_paint() override;
  void gl_release() override;
  void cancel_long_press(PlixContext& context) override;
  void reset_input(svgml& view) override;
};

// One app's glue: a view over its context, its glue block and the window and queue of its app
// record. Cheap to make; holds nothing.
class GlueLoop {
 public:
  // The context's glue; none, after reporting 22, when the context is bad or has no app record
  // with a glue block.
  static std::optional<GlueLoop> open(PlixContext* context, GlueHost& host);

  GlueLoop(PlixContext& context, PlixGlueState& state, void* app, GlueHost& host)
      : m_context(context), m_state(state), m_app(app), m_host(host) {}

  PlixLoopCallbacks& callbacks() { return m_state.callbacks; }

  int paint();
  int first_paint();
  int touch(uint32_t time, int x, int y);
  int touch_up(uint32_t time, int x, int y);
  int hover(uint32_t time, int x, int y);
  int touch_cancel();
  int key(bool down, uint32_t code, uintptr_t data);
  int deliver_request(int code);
  int call_in_loop(PlixLoopFunction function, void* argument);
  int run_timers();

  int invalidate();
  int post_request(int code);
  int set_timer(uint32_t delay_ms, PlixGlueTimerCallback callback, uint64_t argument);
  int exit(int code);

  // The app framework's translation of a window-manager message for the app's window into a
  // delivery: touch (13) by its action, button (14) as the keys 4031, 27 and 4030, key (15)
  // under the GL lock, request (4096). False for the kinds that are not the glue's.
  bool deliver_message(const ZvWmMsg& message);

  int32_t display_property(int number);
  uintptr_t key_data() const { return m_state.key_data; }

 private:
  // The system clock as the callbacks take it (a zero high word).
  int64_t system_time() { return static_cast<int64_t>(m_host.now_ms()); }
  // The context's time: the frozen clock while it is set, else the system clock.
  int64_t context_time();
  uint32_t window() const;

  PlixContext& m_context;
  PlixGlueState& m_state;
  void* m_app;
  GlueHost& m_host;
};

// GlueLoop::deliver_message for the app framework, with the system's clock and GL lock: 0
// when delivered, 2 for a kind that is not the glue's, 22 (reported) for a bad context.
int deliver_window_message(PlixContext* context, const ZvWmMsg& message);

// The host display's screenshot repaint: the redraw context's window when it is a live context
// with a window, else the whole display.
void screenshot_repaint(PlixContext* context);

}  // namespace zv::plix
