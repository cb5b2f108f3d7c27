// The glue's loop half. A glue timer is a slot plus a delayed repaint of the app's window: the
// window manager's pre-paint that the repaint brings runs glue_run_timers, which fires it. There
// is no timer thread and no cancellation.

#include "plix/glue/glue_loop.h"

#include <algorithm>
#include <cstring>

#include "base/msg_types.h"
#include "base/util/calendar.h"
#include "base/vos/msg_queue.h"
#include "base/vos/time.h"
#include "host/sdl/key_service.h"
#include "host/sdl/sdl_display.h"
#include "host/support/touch_kinds.h"
#include "plix/dispatch/dispatch_hooks.h"
#include "plix/glue/wm_message_words.h"
#include "plix/lib/glue_base.h"
#include "plix/lib/plix_status.h"
#include "plix/lib/plixlib.h"
#include "plix/model/view.h"

namespace zv::plix {

namespace {

// View states that end a view's input: closing or unloaded, and finished.
constexpr uint32_t view_closing = 0x40;
constexpr uint32_t view_finished = 0x80;

// The answer to display property 8, which needs no window.
constexpr uint8_t display_depth = 16;

// Window-manager message kinds and their payload words.
constexpr uint32_t wm_button = 14;
// Type words of a key message. deliver_message consumes the other types without calling anything.
constexpr uint32_t key_press = 9;
constexpr uint32_t key_release = 65;

// The null test must come first, as the magic word is read through the pointer.
bool valid(const PlixContext* context) {
  return context != nullptr && context->magic == kplix_context_magic;
}

// The app record's glue block, or null when the context cannot reach one.
PlixGlueState* glue_state_of(const PlixContext* context) {
  // Reports nothing itself: open turns a null into an error, while screenshot_repaint takes it as
  // an ordinary case.
  if (!valid(context) || context->platform == nullptr) return nullptr;
  const Hooks& h = hooks();
  return h.app_glue_state != nullptr ? h.app_glue_state(context->platform) : nullptr;
}

// Holds the shared GL context for a scope.
class [[nodiscard]] GlHold {
 public:
  explicit GlHold(GlueHost& host) : m_host(host) { m_host.gl_acquire(); }
  // A tag that selects the constructor for painting, where the host may leave an owed frame clear
  // to the graphics.
  struct ForPaint {};
  GlHold(GlueHost& host, ForPaint) : m_host(host) { m_host.gl_acquire_for_paint(); }
  ~GlHold() { m_host.gl_release(); }
  // A copy would release the context twice for one acquire.
  GlHold(const GlHold&) = delete;
  GlHold& operator=(const GlHold&) = delete;

 private:
  GlueHost& m_host;
};

}  // namespace

// The 32-bit count wraps after about 49.7 days, which is why the timers compare differences and
// not plain values.
uint32_t SystemGlueHost::now_ms() { return Zv_Vos_TimeGetMs(); }

void SystemGlueHost::gl_acquire() { Zv_ServiceSdl_GlAcquire(); }

void SystemGlueHost::gl_acquire_for_paint() { Zv_ServiceSdl_GlAcquireDeferringClear(); }

void SystemGlueHost::gl_release() { Zv_ServiceSdl_GlRelease(); }

// The input handling sits above the glue: it reaches it through the dispatch hooks.
void SystemGlueHost::cancel_long_press(PlixContext& context) {
  // Without a registered hook the call does nothing.
  if (const auto cancel = dispatch_hooks().cancel_long_press) static_cast<void>(cancel(&context));
}

void SystemGlueHost::reset_input(svgml& view) {
  if (const auto reset = dispatch_hooks().reset_input) static_cast<void>(reset(&view));
}

// The one place where the context is checked. The methods rely on it and use their references
// without further tests.
std::optional<GlueLoop> GlueLoop::open(PlixContext* context, GlueHost& host) {
  PlixGlueState* state = glue_state_of(context);
  if (state == nullptr) {
    glue_error(kplix_invalid);
    return std::nullopt;
  }
  // The platform pointer is the app record, already known to be non-null from glue_state_of.
  return std::optional<GlueLoop>(std::in_place, *context, *state, context->platform, host);
}

int64_t GlueLoop::context_time() {
  return m_context.frozen_clock != 0 ? m_context.frozen_clock : system_time();
}

uint32_t GlueLoop::window() const {
  // Asked anew on each call, not stored; 0 stands for no window.
  const Hooks& h = hooks();
  return h.app_window != nullptr ? h.app_window(m_app) : 0;
}

// The callback gets the system clock even while the context's clock is frozen, unlike first_paint.
// Its result is dropped.
int GlueLoop::paint() {
  const PlixPaintCallback paint = m_state.callbacks.paint;
  // Tested before the lock is taken, so an app without a paint callback never waits for the GL
  // context.
  if (paint == nullptr) return 0;
  GlHold gl(m_host, GlHold::ForPaint{});
  static_cast<void>(paint(&m_context, system_time()));
  return 0;
}

int GlueLoop::first_paint() {
  // The framework holds the GL context around the loop's start, which ends here.
  if (const PlixPaintCallback paint = m_state.callbacks.paint) {
    static_cast<void>(paint(&m_context, context_time()));
  }
  // Set even without a paint callback. In the zeroed record the flag is 0, so until this point
  // touch() would report a first contact as a move.
  m_state.touch_released = 1;
  return 0;
}

// Serves both press and move: the first call after a release becomes action 0, and those that
// follow become moves until touch_up or touch_cancel. Calls at (10, 10) and (12, 10) give a press
// and then a move.
int GlueLoop::touch(uint32_t time, int x, int y) {
  if (m_state.touch_released == 1) {
    // Changed before the callback and also without one, so the touch state does not depend on what
    // is registered.
    m_state.touch_released = 0;
    if (const PlixTouchCallback touch = m_state.callbacks.touch) {
      static_cast<void>(touch(&m_context, time, 0, 0, x, y));
    }
  } else if (const PlixPointCallback move = m_state.callbacks.touch_move) {
    static_cast<void>(move(&m_context, time, x, y));
  }
  return 0;
}

int GlueLoop::touch_up(uint32_t time, int x, int y) {
  // A second release, or one after a cancel, ends here, so the library gets no release without a
  // touch.
  if (m_state.touch_released == 1) return 0;
  m_state.touch_released = 1;
  if (const PlixTouchCallback touch = m_state.callbacks.touch) {
    static_cast<void>(touch(&m_context, time, 0, 1, x, y));
  }
  return 0;
}

// Leaves the touch state alone, so hovering neither starts nor ends a touch.
int GlueLoop::hover(uint32_t time, int x, int y) {
  if (const PlixPointCallback hover = m_state.callbacks.hover) {
    static_cast<void>(hover(&m_context, time, x, y));
  }
  return 0;
}

int GlueLoop::touch_cancel() {
  if (m_state.touch_released != 0) return 0;
  // Marks the touch as ended without calling the touch callback; an up that arrives later is then
  // ignored by touch_up.
  m_state.touch_released = 1;
  m_host.cancel_long_press(m_context);
  svgml* bottom = m_context.view_list;
  // Starts one above the bottom view, which is therefore never reset; an empty list ends the loop
  // at once.
  for (svgml* view = bottom != nullptr ? bottom->up : nullptr; view != nullptr; view = view->up) {
    // Views with either state bit take no more input, so there is nothing to reset.
    if ((view->state & (view_closing | view_finished)) != 0) continue;
    m_host.reset_input(*view);
  }
  return 0;
}

int GlueLoop::key(bool down, uint32_t code, uintptr_t data) {
  // Stored before the callback runs, so that the callback can fetch it with glue_get_key_data. It
  // is replaced even when no callback is set.
  m_state.key_data = data;
  // Only the low 16 bits count: 0x1001B becomes 27 and goes to the char callbacks, while 4031 goes
  // to the key ones.
  const uint32_t key = code & 0xFFFFu;
  const PlixLoopCallbacks& c = m_state.callbacks;
  const PlixKeyCallback callback =
      key < 256 ? (down ? c.char_down : c.char_up) : (down ? c.key_down : c.key_up);
  if (callback != nullptr) {
    static_cast<void>(callback(&m_context, system_time(), static_cast<int>(key), 0, 0));
  }
  return 0;
}

// Unlike paint and input, the callback's own result goes back to the caller.
int GlueLoop::deliver_request(int code) {
  const PlixRequestCallback request = m_state.callbacks.request;
  return request != nullptr ? request(&m_context, system_time(), code) : 0;
}

// Does not run the function itself but hands it to the library's call callback, which exit() keeps
// for this purpose.
int GlueLoop::call_in_loop(PlixLoopFunction function, void* argument) {
  const PlixCallCallback call = m_state.callbacks.call;
  return call != nullptr ? call(&m_context, system_time(), function, argument) : kplix_invalid;
}

// Works in two passes: the first fires what is due, the second finds the nearest timer still
// waiting and asks for a repaint at its time.
int GlueLoop::run_timers() {
  // While the clock is frozen (debug pause and step) every busy slot fires at each run.
  const int64_t frozen = m_context.frozen_clock;
  const uint32_t now = static_cast<uint32_t>(frozen != 0 ? frozen : system_time());
  // Slots run in array order, not by due time. A timer that a callback arms in a later slot is
  // still looked at in this pass; one in an earlier slot waits for the next run.
  for (PlixGlueTimer& slot : m_state.timers) {
    if (slot.callback == nullptr) continue;
    // Due times are compared with the one reading taken above, whatever time the callbacks use up.
    if (frozen == 0 && !Zvutil_Time_IsAfterOrEqual(now, static_cast<uint32_t>(slot.due))) {
      continue;
    }
    // Freed before the call, so that the callback may arm a timer, in this slot too.
    const PlixGlueTimerCallback callback = slot.callback;
    // Copied as well, because a callback that arms this slot again overwrites the argument.
    const uint64_t argument = slot.argument;
    slot.callback = nullptr;
    // The clock is read again for each callback, so a timer after a slow one gets the real time.
    static_cast<void>(callback(&m_context, frozen != 0 ? frozen : system_time(), argument));
  }
  // The window manager may have refused the repaint that a timer asked for (it keeps one
  // delayed repaint per window): the earliest timer still waiting asks again, so every armed
  // timer is run at or after its time.
  const uint32_t after = static_cast<uint32_t>(context_time());
  std::optional<uint32_t> earliest;
  for (const PlixGlueTimer& slot : m_state.timers) {
    if (slot.callback == nullptr) continue;
    // The signed difference holds across the clock's wrap: due 10 at time 0xFFFFFFF0 gives 26. Due
    // 100 at time 130 gives -30, which becomes a delay of 1.
    const auto remaining = static_cast<int32_t>(static_cast<uint32_t>(slot.due) - after);
    const uint32_t delay = remaining > 0 ? static_cast<uint32_t>(remaining) : 1;
    if (!earliest || delay < *earliest) earliest = delay;
  }
  const Hooks& h = hooks();
  // With no timer waiting no repaint is asked for, so an idle app is not woken.
  if (earliest && h.window_invalidate != nullptr) {
    static_cast<void>(h.window_invalidate(window(), nullptr, *earliest));
  }
  return 0;
}

// A delay of 0 asks for the next frame. Without the hook the answer is 0.
int GlueLoop::invalidate() {
  const Hooks& h = hooks();
  return h.window_invalidate != nullptr ? h.window_invalidate(window(), nullptr, 0) : 0;
}

// The request returns through deliver_message on the app's thread, which passes the code to
// deliver_request.
int GlueLoop::post_request(int code) {
  const Hooks& h = hooks();
  const int32_t queue = h.app_queue != nullptr ? h.app_queue(m_app) : -1;
  // Zeroed because the whole struct is sent, while only its kind and first word are filled in.
  ZvWmMsg message{};
  message.kind = kplix_wm_msg_request;
  const uint32_t word = static_cast<uint32_t>(code);
  // The code travels as an unsigned word and is cast back on arrival, so negative codes survive.
  std::memcpy(message.data, &word, sizeof word);
  if (Zv_Vos_MsgQueueSend(queue, kzv_msg_wm, 0, 0, &message, sizeof message) != kzv_ok) {
    return glue_error(kplix_invalid);
  }
  return 0;
}

// Takes the first slot whose callback is null. There is no handle to give back: a timer leaves its
// slot by firing or through exit().
int GlueLoop::set_timer(uint32_t delay_ms, PlixGlueTimerCallback callback, uint64_t argument) {
  const auto free_slot = std::find_if(m_state.timers.begin(), m_state.timers.end(),
                                      [](const PlixGlueTimer& t) { return t.callback == nullptr; });
  if (free_slot == m_state.timers.end()) return glue_error(kplix_busy);
  // Taken from the context's time, so a timer armed while the clock is frozen counts from the
  // frozen moment.
  const uint32_t now = static_cast<uint32_t>(context_time());
  free_slot->due = Zvutil_Time_Add(now, delay_ms);
  free_slot->argument = argument;
  free_slot->callback = callback;
  const Hooks& h = hooks();
  if (h.window_invalidate != nullptr) {
    // The pre-paint that this repaint brings is what fires the timer.
    static_cast<void>(h.window_invalidate(window(), nullptr, std::max<uint32_t>(delay_ms, 1)));
  }
  // Success means that the slot is armed, even if the repaint was refused: run_timers asks again
  // for timers that still wait.
  return 0;
}

int GlueLoop::exit(int code) {
  if (code != 0) print_error_line(__FILE_NAME__, __LINE__, code, nullptr, nullptr, "Exit");
  // Runs while the other callbacks and the timers are still in place; they are cleared only
  // afterwards.
  if (const PlixExitCallback exit = m_state.callbacks.exit) {
    static_cast<void>(exit(&m_context, system_time()));
  }
  // The app framework still runs its handlers inside the loop until the context goes.
  const PlixCallCallback call = m_state.callbacks.call;
  // Later paints, touches and keys find null callbacks and do nothing. The call callback is put
  // back from the copy taken above.
  m_state.callbacks = PlixLoopCallbacks{};
  m_state.callbacks.call = call;
  // Empties all the slots, so no armed timer fires into a library that has exited.
  m_state.timers = {};
  return 0;
}

// True means that the kind belongs to the glue, not that something ran: an unknown touch action or
// a missing callback still counts as delivered. Callback results are dropped.
bool GlueLoop::deliver_message(const ZvWmMsg& message) {
  switch (message.kind) {
    case kzv_wm_msg_touch: {
      // The payload holds x and y as halves at 0 and 2, then the action and the time as words at 4
      // and 8.
      const int x = half_at(message, 0);
      const int y = half_at(message, 2);
      const uint32_t action = word_at(message, 4);
      const uint32_t time = word_at(message, 8);
      // Down and move take the same path because touch() tells them apart by its own flag, so a
      // move without a down before it begins a touch.
      if (action == kzv_touch_kind_down || action == kzv_touch_kind_move) {
        static_cast<void>(touch(time, x, y));
      } else if (action == kzv_touch_kind_up) {
        static_cast<void>(touch_up(time, x, y));
      } else if (action == kzv_touch_kind_hover) {
        static_cast<void>(hover(time, x, y));
      } else if (action == kzv_touch_kind_cancel) {
        static_cast<void>(touch_cancel());
      }
      return true;
    }
    case wm_button: {
      const uint32_t code = word_at(message, 0);
      // Each row pairs a press and a release code with one key. A code found in no row is consumed
      // without effect.
      for (const ButtonKey& button : button_keys) {
        if (code == button.press || code == button.release) {
          static_cast<void>(key(code == button.press, button.key, 0));
        }
      }
      return true;
    }
    case kzv_wm_msg_key: {
      const uint32_t type = word_at(message, 0);
      // Checked before the lock, so ignored types do not take the GL context.
      if (type != key_press && type != key_release) return true;
      // Keys may draw (the library repaints on some at once).
      GlHold gl(m_host);
      static_cast<void>(key(type == key_press, word_at(message, 4), word_at(message, 8)));
      return true;
    }
    case kplix_wm_msg_request:
      // The receiving end of post_request; the callback's result has nowhere to go from here.
      static_cast<void>(deliver_request(static_cast<int>(word_at(message, 0))));
      return true;
    default:
      return false;
  }
}

// Properties 5, 8, 12 and 13 are answered without a window; the geometry ones measure it at each
// call, so they follow a change of size.
int32_t GlueLoop::display_property(int number) {
  switch (number) {
    case 5:
      return 0;
    case 8:
      return display_depth;
    case 12:
      return static_cast<int32_t>(m_context.property_12);
    case 13:
      return static_cast<int32_t>(m_context.handle_count);
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
    case 7:
    case 9:
    case 10: {
      const Hooks& h = hooks();
      const uint32_t handle = window();
      WindowRect rect{};
      // A missing window, a missing hook and a failed measurement all end in the same reported
      // error.
      if (handle == 0 || h.window_rect == nullptr || h.window_rect(handle, &rect) != 0) {
        return glue_error(kplix_invalid);
      }
      if (number == 1) return rect.x;
      if (number == 2) return rect.y;
      // Several numbers share one value: for a window of 320 × 240, properties 3, 6 and 9 give
      // 320, and 4, 7 and 10 give 240.
      if (number == 3 || number == 6 || number == 9) return rect.w;
      return rect.h;
    }
    default:
      return glue_error(0);
  }
}

int deliver_window_message(PlixContext* context, const ZvWmMsg& message) {
  // Must outlive the loop below, which keeps a reference to it.
  SystemGlueHost host;
  std::optional<GlueLoop> loop = GlueLoop::open(context, host);
  if (!loop.has_value()) return kplix_invalid;
  return loop->deliver_message(message) ? 0 : kplix_not_found;
}

void screenshot_repaint(PlixContext* context) {
  const Hooks& h = hooks();
  // Uses glue_state_of and not open, because having no app is normal here and should not be
  // reported.
  const PlixGlueState* state = glue_state_of(context);
  if (state != nullptr && h.app_window != nullptr && h.app_window(context->platform) != 0) {
    static_cast<void>(glue_invalidate(context));
    return;
  }
  // No app to repaint (none yet, or it has gone): the whole display makes the next frame.
  if (h.display_invalidate != nullptr) static_cast<void>(h.display_invalidate());
}

}  // namespace zv::plix

using zv::plix::GlueLoop;

namespace {

// Shared frame of the C entry points: makes a host and a loop for one call and runs the given
// function on it. On a bad context open has already reported the error, so the code is only
// returned.
template <typename Call>
int with_loop(PlixContext* context, Call call) {
  zv::plix::SystemGlueHost host;
  std::optional<GlueLoop> loop = GlueLoop::open(context, host);
  return loop.has_value() ? call(*loop) : kplix_invalid;
}

// The member pointer names the field to set. Both arguments must agree on the callback type, so
// registering one with the wrong signature does not compile. A null callback switches that
// delivery off.
template <typename Callback>
int set_callback(PlixContext* context, Callback PlixLoopCallbacks::*slot, Callback callback) {
  return with_loop(context, [&](GlueLoop& loop) {
    loop.callbacks().*slot = callback;
    return 0;
  });
}

}  // namespace

// Called from GlueLoop::exit, which clears it afterwards, so a second exit does not run it again
// unless it is registered anew.
int glue_set_exit_callback(PlixContext* context, PlixExitCallback callback) {
  return set_callback(context, &PlixLoopCallbacks::exit, callback);
}

int glue_set_request_callback(PlixContext* context, PlixRequestCallback callback) {
  return set_callback(context, &PlixLoopCallbacks::request, callback);
}

// Used by both glue_first_paint and glue_paint, with the context's time in the first and the
// system clock in the second.
int glue_set_paint_callback(PlixContext* context, PlixPaintCallback callback) {
  return set_callback(context, &PlixLoopCallbacks::paint, callback);
}

int glue_set_char_down_callback(PlixContext* context, PlixKeyCallback callback) {
  return set_callback(context, &PlixLoopCallbacks::char_down, callback);
}

int glue_set_char_up_callback(PlixContext* context, PlixKeyCallback callback) {
  return set_callback(context, &PlixLoopCallbacks::char_up, callback);
}

int glue_set_key_down_callback(PlixContext* context, PlixKeyCallback callback) {
  return set_callback(context, &PlixLoopCallbacks::key_down, callback);
}

int glue_set_key_up_callback(PlixContext* context, PlixKeyCallback callback) {
  return set_callback(context, &PlixLoopCallbacks::key_up, callback);
}

// Receives presses and releases alike, told apart by the action; moves go to the touch-move
// callback.
int glue_set_touch_callback(PlixContext* context, PlixTouchCallback callback) {
  return set_callback(context, &PlixLoopCallbacks::touch, callback);
}

int glue_set_touch_move_callback(PlixContext* context, PlixPointCallback callback) {
  return set_callback(context, &PlixLoopCallbacks::touch_move, callback);
}

int glue_set_hover_callback(PlixContext* context, PlixPointCallback callback) {
  return set_callback(context, &PlixLoopCallbacks::hover, callback);
}

int glue_set_resize_callback(PlixContext* context, PlixPointCallback callback) {
  return set_callback(context, &PlixLoopCallbacks::resize, callback);
}

// The one registration that survives glue_exit.
int glue_set_call_callback(PlixContext* context, PlixCallCallback callback) {
  return set_callback(context, &PlixLoopCallbacks::call, callback);
}

// The callback is dropped, but the context is still checked, so a bad one gets the same error as
// in the other setters.
int glue_set_app_hook_callback(PlixContext* context, PlixAppHookCallback) {
  return with_loop(context, [](GlueLoop&) { return 0; });
}

int glue_set_orientation_callback(PlixContext* context, PlixOrientationCallback) {
  return with_loop(context, [](GlueLoop&) { return 0; });
}

int glue_paint(PlixContext* context) {
  return with_loop(context, [](GlueLoop& loop) { return loop.paint(); });
}

int glue_first_paint(PlixContext* context) {
  return with_loop(context, [](GlueLoop& loop) { return loop.first_paint(); });
}

int glue_touch(PlixContext* context, uint32_t time, int x, int y) {
  return with_loop(context, [&](GlueLoop& loop) { return loop.touch(time, x, y); });
}

int glue_touch_up(PlixContext* context, uint32_t time, int x, int y) {
  return with_loop(context, [&](GlueLoop& loop) { return loop.touch_up(time, x, y); });
}

int glue_hover(PlixContext* context, uint32_t time, int x, int y) {
  return with_loop(context, [&](GlueLoop& loop) { return loop.hover(time, x, y); });
}

int glue_touch_cancel(PlixContext* context) {
  return with_loop(context, [](GlueLoop& loop) { return loop.touch_cancel(); });
}

int glue_key_down(PlixContext* context, uint32_t code, uintptr_t data) {
  return with_loop(context, [&](GlueLoop& loop) { return loop.key(true, code, data); });
}

int glue_key_up(PlixContext* context, uint32_t code, uintptr_t data) {
  return with_loop(context, [&](GlueLoop& loop) { return loop.key(false, code, data); });
}

int glue_deliver_request(PlixContext* context, int code) {
  return with_loop(context, [&](GlueLoop& loop) { return loop.deliver_request(code); });
}

int glue_call_in_loop(PlixContext* context, PlixLoopFunction function, void* argument) {
  return with_loop(context,
                   [&](GlueLoop& loop) { return loop.call_in_loop(function, argument); });
}

// Called from the window manager's pre-paint. Timers depend on it: nothing else fires them.
int glue_run_timers(PlixContext* context) {
  return with_loop(context, [](GlueLoop& loop) { return loop.run_timers(); });
}

int glue_invalidate(PlixContext* context) {
  return with_loop(context, [](GlueLoop& loop) { return loop.invalidate(); });
}

int glue_post_request(PlixContext* context, int code) {
  return with_loop(context, [&](GlueLoop& loop) { return loop.post_request(code); });
}

// The time is a lower bound, since the callback waits for the repaint that follows it.
int glue_set_timer(PlixContext* context, uint32_t delay_ms, PlixGlueTimerCallback callback,
                   uint64_t argument) {
  return with_loop(context, [&](GlueLoop& loop) {
    return loop.set_timer(delay_ms, callback, argument);
  });
}

int glue_exit(PlixContext* context, int code) {
  return with_loop(context, [&](GlueLoop& loop) { return loop.exit(code); });
}

int32_t glue_get_display_property(PlixContext* context, int number) {
  return with_loop(context, [&](GlueLoop& loop) { return loop.display_property(number); });
}

// Does not go through with_loop, which returns an int: the data word is pointer-sized, and a bad
// context must give 0 here, not an error code.
uintptr_t glue_get_key_data(PlixContext* context) {
  zv::plix::SystemGlueHost host;
  std::optional<GlueLoop> loop = GlueLoop::open(context, host);
  return loop.has_value() ? loop->key_data() : 0;
}

// This and the stubs below do not look at the context, so they succeed even for a bad one.
int glue_set_window_position(PlixContext*, int, int) { return 0; }

int glue_set_window_size(PlixContext*, int, int) { return 0; }

int glue_set_window_name(PlixContext*, const char*) { return 0; }

int glue_set_display_size(PlixContext*, int, int) { return 0; }

int glue_set_cursor(PlixContext*, int) { return 0; }

void glue_frame_done(void*) {}

void glue_view_freed(PlixContext*) {}
