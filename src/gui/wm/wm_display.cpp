// Display states, painting a window, the desktop's own drawing, the coverage test, the gate,
// snapshots, the slide of a window, and surfaces, opacity, blending and paint clips.

#include <cmath>
#include <cstring>

#include "base/msg_types.h"
#include "base/sys/assert.h"
#include "base/sys/debug_log.h"
#include "gui/gfx/gfx.h"
#include "gui/wm/window_manager.h"
#include "gui/wm/wm_internal.h"

namespace zv::gui {

using namespace wm;

namespace {

// Carries display state changes, window painting, snapshots and the slide between app threads and
// the GUI thread. An app's request is stored under the window manager's lock, a frame is asked
// for, and the caller sleeps on an event flag until the GUI thread has done the work. Painting
// sends a window a draw message, during which the app renders its command queue through execute,
// and then copies the window's surface, if it has one, to the target. Setters change a window's
// data half, while painting reads the frame half committed for the current frame.
bool opaque(const ZvWmWindow* w) {
  return w->frame.alpha == 255 && !has(w->frame, kzv_wm_flag_blend);
}

// The value initialisation leaves blend and effect at zero, so a caller sets them only when it
// wants more than a plain copy.
ZvWmCopyCommand copy_command(const ZvWmRect& rect, int32_t source) {
  ZvWmCopyCommand command{};
  command.kind = 1;
  command.first = command.second = gfx(rect);
  command.source = source;
  command.five = 5;
  return command;
}

// The slide's easing: a cubic Bézier from (0, 0) to (1, 1) with control points (0.5, 0) and
// (0.2, 1), solved for x = t by bisection; its y.
long double ease(long double t) {
  // Horizontal part of the curve. At u = 0.5 it gives 0.1875 + 0.075 + 0.125 = 0.3875.
  const auto x_of = [](long double u) {
    const long double v = 1.0L - u;
    return 3.0L * u * v * v * 0.5L + 3.0L * u * u * v * 0.2L + u * u * u;
  };
  // The bisection relies on x rising with u, and on t lying between 0 and 1. For t = 0.5 the first
  // x is 0.3875, too small, so low becomes 0.5 and u 0.75; that gives about 0.577, too large, so
  // high becomes 0.75 and u 0.625, and so on.
  long double low = 0.0L;
  long double high = 1.0L;
  long double u = 0.5L;
  long double x = x_of(u);
  while (std::fabs(x - t) > 0.0001L) {
    if (x > t) {
      high = u;
    } else {
      low = u;
    }
    u = (low + high) / 2.0L;
    x = x_of(u);
  }
  // The control points' y values are 0 and 1, so the first middle term vanishes. At u = 0.5 this
  // is 0.375 + 0.125 = 0.5: the slide is half way at about 39% of its time.
  return 3.0L * u * u * (1.0L - u) + u * u * u;
}

}  // namespace

// Display states.

ZvStatus WindowManager::display_on() { return request_display_state(DisplayRequest::On); }
ZvStatus WindowManager::display_off() { return request_display_state(DisplayRequest::Off); }
ZvStatus WindowManager::enter_aod() { return request_display_state(DisplayRequest::Aod); }

// Stores the request, wakes the GUI thread and waits for apply_display_state to report a sequence
// number at least as high as the one taken here.
ZvStatus WindowManager::request_display_state(DisplayRequest kind) {
  // The GUI thread is the one that applies the state; waiting on it there would never be answered.
  ZV_VERIFY(!on_gui_thread());
  uint64_t sequence = 0;
  {
    WmLock lock(m_lock);
    const bool off = flag(kzv_wm_flag_display_off);
    // Always-on counts as neither on nor off: both requests leave it.
    const bool on = !off && !flag(kzv_wm_flag_aod);
    // Asking for the state already in force is refused without waiting.
    if ((kind == DisplayRequest::Off && off) || (kind == DisplayRequest::On && on)) {
      return kzv_wrong_state;
    }
    // Makes the whole desktop dirty so that there is something to draw once the display is on. The
    // presented flag is cleared so that it next stands for a frame shown after this request;
    // frame_tick sets it again.
    if (kind == DisplayRequest::On && m_desktop != nullptr) {
      (void)invalidate_area(m_desktop, m_desktop->data.rect);
      set_flags(kzv_wm_flag_frame_presented, false);
    }
    if (m_display_request == kind) {
      // The same request is already pending: this caller waits for it and shares its result.
      sequence = m_display_request_seq;
    } else {
      // A different request replaces the pending one. If Off waits with number 4 and On arrives,
      // On takes 5; applying 5 releases both waiters, and the final check tells the Off caller
      // that the display is not off.
      m_display_request = kind;
      sequence = ++m_display_request_seq;
      set_flags(kzv_wm_flag_state_applied, false);
    }
  }
  (void)request_frame(false);
  // Each way out of the loop takes this count back.
  m_display_waiters.fetch_add(1);
  for (;;) {
    // The lock is not held here, since the GUI thread needs it to apply the state. The timeout
    // holds for each turn of the loop, not for the whole wait.
    const ZvStatus waited = Zv_Vos_EventFlagsGet(&m_flags, kzv_wm_flag_state_applied, nullptr,
                                                 false, false, m_config.state_timeout_ms);
    if (waited != kzv_ok) {
      m_display_waiters.fetch_sub(1);
      Zv_DebugLog_Print(kzv_log_error, "WM: display state %u not applied in %u ms",
                        static_cast<unsigned>(kind), static_cast<unsigned>(m_config.state_timeout_ms));
      return kzv_not_permitted;
    }
    WmLock lock(m_lock);
    // The flag alone doesn't prove that this request was served, so the number is compared and the
    // wait repeated if it is too low.
    if (m_display_applied_seq >= sequence) break;
  }
  m_display_waiters.fetch_sub(1);
  // Touch routing, once built, cancels the touch in progress after an off or always-on request.
  WmLock lock(m_lock);
  // The answer comes from the flags as they stand now, because a later request may have been
  // applied instead of this one.
  switch (kind) {
    case DisplayRequest::Off:
      return flag(kzv_wm_flag_display_off) ? kzv_ok : kzv_not_permitted;
    case DisplayRequest::On:
      return !flag(kzv_wm_flag_display_off) && !flag(kzv_wm_flag_aod) ? kzv_ok
                                                                       : kzv_not_permitted;
    case DisplayRequest::Aod:
    case DisplayRequest::None:
      return kzv_not_permitted;
  }
  return kzv_not_permitted;
}

// Runs at the start of each loop pass. All of it happens under the lock, so a waiter sees either
// the old state or the finished one.
void WindowManager::apply_display_state() {
  // Slot 0 holds the notice for leaving always-on, slot 1 the one for the new state; a zero slot
  // is skipped. Going from always-on to on gives exit, then resume.
  uint32_t told[2] = {0, 0};
  {
    WmLock lock(m_lock);
    const DisplayRequest request = m_display_request;
    if (request == DisplayRequest::None) return;
    const bool was_off = flag(kzv_wm_flag_display_off);
    // Cleared for each kind of request; the Off case sets it again. was_off keeps the earlier
    // state for the always-on case.
    if (was_off) set_flags(kzv_wm_flag_display_off, false);
    if (request != DisplayRequest::Aod && flag(kzv_wm_flag_aod)) {
      // On or off leaves the always-on state.
      set_flags(kzv_wm_flag_aod, false);
      broadcast(kzv_wm_msg_aod_exit, false);
      told[0] = kzv_wm_msg_aod_exit;
    }
    switch (request) {
      case DisplayRequest::Off:
        m_host.set_frame_ticks(false);
        set_flags(kzv_wm_flag_display_off, true);
        broadcast(kzv_wm_msg_pause, true);
        told[1] = kzv_wm_msg_pause;
        // The input side may not be installed, hence the null test.
        if (WmInput* input = m_input.load()) input->reset_touch();
        break;
      case DisplayRequest::On:
        broadcast(kzv_wm_msg_resume, true);
        told[1] = kzv_wm_msg_resume;
        if (WmInput* input = m_input.load()) input->display_turned_on();
        break;
      case DisplayRequest::Aod:
        if (WmInput* input = m_input.load()) input->reset_touch();
        set_flags(kzv_wm_flag_aod, true);
        // Coming from off, the ticks are already stopped and the pause already sent, so neither is
        // repeated.
        if (!was_off) {
          m_host.set_frame_ticks(false);
          broadcast(kzv_wm_msg_pause, true);
        }
        broadcast(kzv_wm_msg_aod_enter, false);
        told[1] = kzv_wm_msg_aod_enter;
        break;
      case DisplayRequest::None:
        break;
    }
    // The control server's notice only posts to its queue; it is told before the waiting
    // caller learns that the state is applied.
    for (const uint32_t kind : told) {
      if (kind != 0) m_host.display_state_applied(kind);
    }
    // The applied number must be stored before the flag is set, since a woken waiter compares it
    // with its own.
    m_display_request = DisplayRequest::None;
    m_display_applied_seq = m_display_request_seq;
    set_flags(kzv_wm_flag_state_applied, true);
  }
}

ZvStatus WindowManager::get_aod_state(uint8_t* out) {
  if (out == nullptr) return kzv_invalid_param;
  WmLock lock(m_lock);
  *out = flag(kzv_wm_flag_aod) ? 1 : 0;
  return kzv_ok;
}

// Painting.

ZvStatus WindowManager::paint(uint32_t target, ZvWmWindow* window) {
  // Naming the window here is what lets execute accept its command queue; both fields are reset on
  // success and on failure.
  WmLock lock(m_lock);
  m_paint_win = window;
  m_paint_target = target;
  ZvStatus status = kzv_ok;
  // A window that isn't dirty in the committed frame costs nothing and reports success.
  if (has(window->frame, kzv_wm_flag_dirty)) {
    ZvWmMsg draw{kzv_wm_msg_draw, 0, static_cast<uint32_t>(m_desktop->handle), {}, 0};
    // The dirty rectangle travels at the start of the message data; process_message reads it from
    // there for the desktop.
    std::memcpy(draw.data, &window->frame.dirtyRect, sizeof window->frame.dirtyRect);
    ZvWmMsg answer{};
    status = send_wait(window, draw, kzv_wm_msg_draw_done, &answer);
    // A window without a surface has already rendered straight to the target through execute, so
    // only one with a surface needs this copy.
    if (status == kzv_ok && window->frame.surface != 0) {
      const ZvWmRect& f = window->frame.rect;
      const ZvWmRect destination =
          intersect(ZvWmRect{f.x, f.y, window->frame.dirtyRect.w, window->frame.dirtyRect.h},
                    window->frame.clipRect);
      ZvWmCopyCommand command = copy_command(destination, window->frame.surface);
      command.blend = has(window->frame, kzv_wm_flag_blend) ? 1 : 0;
      // Full opacity needs no effect; an alpha of 128, say, becomes effect 2 with parameter 128.
      if (window->frame.alpha != 255) {
        command.effect = 2;
        command.effect_parameter = window->frame.alpha;
      }
      const int32_t queue = m_accel.create_queue(1, 0);
      ZV_VERIFY(queue > 0);
      // A failed add skips the render, and the queue is destroyed either way.
      if (m_accel.add(queue, &command, 1, sizeof command) < 0 ||
          m_accel.render(queue, static_cast<int32_t>(target), nullptr, nullptr) < 0) {
        status = kzv_error;
      }
      (void)m_accel.destroy_queue(queue);
    }
  }
  m_paint_win = nullptr;
  m_paint_target = 0;
  return status;
}

ZvStatus WindowManager::execute(int32_t handle, int32_t command_queue, ZvProcessId caller) {
  WmLock lock(m_lock);
  ZvWmWindow* window = lookup(handle, caller);
  if (window == nullptr) return kzv_invalid_handle;
  // Outside painting m_paint_win is null, so no window passes this test.
  if (window != m_paint_win) {
    ZV_ASSERT_LOG(assert_module, "win == ctx.paintWin");
    return kzv_invalid_handle;
  }
  return execute_locked(window, command_queue);
}

// Renders a command queue for a window, clipped to its dirty rectangle and its own paint clip. The
// lock must be held, and m_paint_target must be set if the window has no surface.
ZvStatus WindowManager::execute_locked(ZvWmWindow* window, int32_t command_queue) {
  const ZvWmWindowState& f = window->frame;
  ZvWmRect clip = f.dirtyRect;
  const ZvGfxPoint origin{f.rect.x, f.rect.y};
  if (window->paintClipSet & 1u) {
    // The paint clip is relative to the window. Without a surface the drawing lands in the frame,
    // so a clip at (5, 5) in a window at (30, 50) moves to (35, 55); with a surface it stays as it
    // is.
    const ZvWmRect extra =
        f.surface == 0 ? moved(window->paintClip, f.rect.x, f.rect.y) : window->paintClip;
    clip = intersect(clip, extra);
  }
  const ZvGfxRect gfx_clip = gfx(clip);
  const int32_t target = f.surface == 0 ? static_cast<int32_t>(m_paint_target) : f.surface;
  // The origin is passed only for drawing into the frame; a surface has its own coordinates.
  const int32_t rendered =
      m_accel.render(command_queue, target, &gfx_clip, f.surface == 0 ? &origin : nullptr);
  return rendered < 0 ? kzv_error : kzv_ok;
}

// The desktop's answer to its draw message. It calls execute_locked directly, as it holds the
// desktop's pointer and needs no handle lookup.
void WindowManager::draw_desktop(const ZvWmRect& rect) {
  const int32_t queue = m_accel.create_queue(1, 0);
  ZV_VERIFY(queue > 0);
  WmLock lock(m_lock);
  if (m_desktop_snapshot_surface > 0) {
    // The copy names the whole display, and execute_locked cuts it down to the desktop's dirty
    // rectangle.
    ZvWmCopyCommand command = copy_command(
        ZvWmRect{0, 0, kzv_wm_display_width, kzv_wm_display_height}, m_desktop_snapshot_surface);
    command.effect = 1;
    command.effect_parameter = m_desktop_snapshot_option;
    ZV_VERIFY(m_accel.add(queue, &command, 1, sizeof command) >= 0);
  } else {
    const ZvGfxRect area = gfx(rect);
    (void)gfx::clear_rect(m_accel, queue, fill_colour, &area, &area, 0);
  }
  (void)execute_locked(m_desktop, queue);
  (void)m_accel.destroy_queue(queue);
}

// Tests whether opaque windows from start onwards hide rect, by sweeping it in horizontal bands.
// In each band x jumps to the right edge of a window that contains the current point, and the band
// ends at the nearest bottom edge of the windows hit. For a 100 by 100 rect with A at (0, 0, 60,
// 100) and B at (60, 0, 40, 50), the first band reaches x = 100 and ends at 50; the second stops
// at x = 60, so the result is false.
bool WindowManager::rect_covered(const ZvWmRect& rect, ZvWmWindow* start, bool use_dirty) {
  // Nothing to cover counts as covered.
  if (empty(rect)) return true;
  const int32_t right = rect.x + rect.w;
  const int32_t bottom = rect.y + rect.h;
  int32_t band_top = rect.y;
  int32_t x = rect.x;
  for (;;) {
    int32_t band_bottom = INT32_MAX;
    bool hit_in_band = false;
    ZvWmWindow* from = start;
    for (bool hit = true; hit;) {
      hit = false;
      for (ZvWmWindow* w = from; w != nullptr; w = painter_next(w, m_desktop)) {
        if (!opaque(w)) continue;
        // With use_dirty only windows that will be redrawn in this frame count, and only over the
        // part being redrawn.
        if (use_dirty && !has(w->frame, kzv_wm_flag_dirty)) continue;
        const ZvWmRect& r = use_dirty ? w->frame.dirtyRect : w->frame.clipRect;
        if (!contains(r, x, band_top)) continue;
        x = r.x + r.w;
        band_bottom = std::min<int32_t>(band_bottom, r.y + r.h);
        hit = hit_in_band = true;
        break;
      }
      // start is tried just for the first point of a band; later points begin with the window
      // after it.
      from = painter_next(start, m_desktop);
    }
    // A gap before the right edge, or no window at all at the band's first point, settles the
    // answer.
    if (x < right || !hit_in_band) return false;
    if (band_bottom >= bottom) return true;
    band_top = band_bottom;
    x = rect.x;
  }
}

// The gate has three states: 0 is open, 2 is enabled but still lets one drawn frame through, and 1
// holds ordinary frames back. draw_frame_impl makes the step from 2 to 1.
ZvStatus WindowManager::gate_system_draws(bool enable) {
  WmLock lock(m_lock);
  const uint32_t was = m_gate_state;
  if (enable) {
    m_gate_state = 2;
    if (was == 0) {
      Zv_DebugLog_Print(kzv_log_debug, "%s: Enabling gating of system draws.",
                        "Zv_WM_GateSystemDraws");
    }
  } else if (was != 0) {
    Zv_DebugLog_Print(kzv_log_debug, "%s: Disabling gating of system draws.",
                      "Zv_WM_GateSystemDraws");
    m_gate_state = 0;
  }
  // Comes after the state has changed, because request_frame_locked ignores dirty windows while
  // the gate is 1.
  if (was == 1) (void)request_frame_locked(false);
  return kzv_ok;
}

// Snapshots.

ZvStatus WindowManager::request_snapshot(int32_t window, int32_t surface, int32_t reply_window,
                                         ZvProcessId caller) {
  // The GUI thread takes the snapshot, so it can't wait for one.
  ZV_VERIFY(!on_gui_thread());
  bool reply_to_window = false;
  {
    WmLock lock(m_lock);
    // A nonzero m_snapshot_surface marks a request in progress; one is served at a time, and none
    // while the display is off or about to be.
    if (flag(kzv_wm_flag_display_off) || m_display_request == DisplayRequest::Off ||
        m_snapshot_surface > 0) {
      return kzv_not_permitted;
    }
    if (surface <= 0) return kzv_invalid_param;
    m_snapshot_window = window;
    m_snapshot_surface = surface;
    m_snapshot_reply_window = reply_window;
    m_snapshot_requested = true;
    // A completion that came after an earlier waiter gave up must not answer this one.
    set_flags(kzv_wm_flag_snapshot_taken, false);
    // The reply window is looked up as the caller, so a handle it can't use falls back to waiting.
    reply_to_window = lookup(reply_window, caller) != nullptr;
  }
  (void)request_frame(false);
  // Here success means accepted; the outcome follows in the snapshot message.
  if (reply_to_window) return kzv_ok;
  const ZvStatus waited = Zv_Vos_EventFlagsGet(&m_flags, kzv_wm_flag_snapshot_taken, nullptr,
                                               false, true, m_config.state_timeout_ms);
  if (waited != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "WM: snapshot not taken in %u ms",
                      static_cast<unsigned>(m_config.state_timeout_ms));
    return kzv_not_permitted;
  }
  WmLock lock(m_lock);
  m_wm_flags &= ~kzv_wm_flag_snapshot_taken;
  return kzv_ok;
}

// Called by draw_frame_impl with both locks held. A window's snapshot calls draw_frame_impl again
// with full set and present clear, a combination that skips the snapshot step and so doesn't
// recurse.
void WindowManager::take_snapshot_if_requested() {
  if (!m_snapshot_requested) return;
  m_snapshot_requested = false;
  bool success = false;
  const auto surface = m_accel.surface(m_snapshot_surface, kzv_app_id_system);
  // The snapshot composes a frame of its own; the frame around it keeps its committed copy.
  std::array<ZvWmWindowState, kzv_wm_max_windows> saved{};
  for (size_t i = 0; i < m_pool.size(); ++i) saved[i] = m_pool[i].frame;
  // Window 0 means the whole screen: the surface now shown is copied, and nothing is redrawn.
  if (surface && m_snapshot_window == 0) {
    const int32_t queue = m_accel.create_queue(1, 0);
    ZV_VERIFY(queue > 0);
    const ZvWmCopyCommand command =
        copy_command(ZvWmRect{0, 0, surface->width, surface->height},
                     static_cast<int32_t>(m_host.shown_surface()));
    success = m_accel.add(queue, &command, 1, sizeof command) >= 0 &&
              m_accel.render(queue, m_snapshot_surface, nullptr, nullptr) > 0;
    (void)m_accel.destroy_queue(queue);
  } else if (surface) {
    ZvWmWindow* window = lookup(m_snapshot_window, kzv_app_id_system);
    if (window != nullptr) {
      const bool visible = has(window->data, kzv_wm_flag_visible);
      ZvWmRect relative{};
      const bool moves = window != m_desktop;
      if (moves) {
        // data.rect is in screen coordinates while set_rect_locked is given parent-relative ones:
        // a window at (15, 50) in a parent at (10, 20) is put back at (5, 30). The desktop is left
        // out of this, so its parent is never read.
        const ZvWmRect& origin = window->data.parent->data.rect;
        relative = moved(window->data.rect, -origin.x, -origin.y);
        (void)set_rect_locked(window, ZvWmRect{0, 0, relative.w, relative.h});
      }
      // A hidden window must be shown for the draw to include it; its earlier visibility is
      // restored below.
      set_visible_locked(window, true, false);
      (void)draw_frame_impl(window->handle, static_cast<uint32_t>(m_snapshot_surface), true,
                            false);
      if (moves) (void)set_rect_locked(window, relative);
      set_visible_locked(window, visible, false);
      success = true;
    }
  }
  for (size_t i = 0; i < m_pool.size(); ++i) m_pool[i].frame = saved[i];
  if (!success) ZV_ASSERT_LOG(assert_module, "success");
  ZvWmWindow* reply_window = lookup(m_snapshot_reply_window, kzv_app_id_system);
  if (reply_window != nullptr) {
    ZvWmMsg done{kzv_wm_msg_snapshot_done, static_cast<uint32_t>(reply_window->handle), 0, {}, 0};
    // Layout of the answer's data: window in bytes 0 to 3, surface in 4 to 7, success in byte 8.
    const uint32_t words[2] = {static_cast<uint32_t>(m_snapshot_window),
                               static_cast<uint32_t>(m_snapshot_surface)};
    std::memcpy(done.data, words, sizeof words);
    done.data[8] = success ? 1 : 0;
    if (send_locked(reply_window, nullptr, done, kzv_app_id_system) != kzv_ok) {
      ZV_ASSERT_LOG(assert_module, "status == kzv_ok");
    }
  } else {
    // Without a reply window, the caller blocked in request_snapshot is released through the flag.
    set_flags(kzv_wm_flag_snapshot_taken, true);
  }
  // Cleared last, since this is what lets the next request in.
  m_snapshot_surface = 0;
}

// Marks nothing dirty, so the change shows when the desktop is next drawn.
void WindowManager::set_desktop_snapshot(int32_t surface, uint8_t option) {
  WmLock lock(m_lock);
  m_desktop_snapshot_surface = surface;
  m_desktop_snapshot_option = option;
}

// The slide.

ZvStatus WindowManager::slide_window(int32_t handle, uint32_t duration_ms, ZvProcessId caller) {
  if (handle <= 0) return kzv_invalid_param;
  WmLock lock(m_lock);
  // A slide in progress keeps its window and duration; the second call still reports success.
  if (m_slide_running) return kzv_ok;
  if (!flag(kzv_wm_flag_display_off)) {
    m_slide_start = m_clock.now_ms();
    m_slide_duration_ms = duration_ms;
    // The lock is held until the fields below are set, so the first slide_step can't see them half
    // written.
    if (m_slide_timer.start_periodic(slide_period_code) != kzv_ok) {
      m_slide_running = false;
      return kzv_error;
    }
    m_slide_running = true;
    m_slide_window = handle;
    return kzv_ok;
  }
  // Nothing to watch: only the notice.
  ZvWmWindow* window = lookup(handle, caller);
  if (window != nullptr) {
    (void)post_to_queue(window->ownerQueue, kzv_msg_wm, slide_done_subtype, nullptr, 0);
  }
  return kzv_ok;
}

// Expects the lock to be held and the slide to be running; the owner is told after the timer has
// stopped.
void WindowManager::finish_slide(ZvWmWindow* window) {
  ZV_VERIFY(m_slide_timer.stop() == kzv_ok);
  m_slide_running = false;
  (void)post_to_queue(window->ownerQueue, kzv_msg_wm, slide_done_subtype, nullptr, 0);
}

// One timer step, run on the GUI thread from process_message. The window is looked up each time
// because it may have been deleted meanwhile; then the slide ends without a notice.
void WindowManager::slide_step() {
  WmLock lock(m_lock);
  ZvWmWindow* window = m_slide_running ? lookup(m_slide_window, kzv_app_id_system) : nullptr;
  if (window == nullptr) {
    ZV_VERIFY(m_slide_timer.stop() == kzv_ok);
    m_slide_running = false;
    return;
  }
  const uint32_t elapsed = m_clock.now_ms() - m_slide_start;
  // A zero duration counts as finished, which also avoids the division.
  const long double t = m_slide_duration_ms == 0
                            ? 1.0L
                            : static_cast<long double>(elapsed) / m_slide_duration_ms;
  const uint16_t w = window->data.rect.w;
  const uint16_t h = window->data.rect.h;
  if (t < 0.0001L) {
    (void)set_rect_locked(window, ZvWmRect{0, 0, w, h});
    return;
  }
  // The two limits keep t inside the range in which ease can bracket it, and put the last step
  // exactly below the display.
  if (t > 0.9999L) {
    (void)set_rect_locked(window, ZvWmRect{0, kzv_wm_display_height, w, h});
    finish_slide(window);
    return;
  }
  const long double y = ease(t);
  (void)set_rect_locked(window,
                        ZvWmRect{0, static_cast<int16_t>(y * kzv_wm_display_height), w, h});
  // An eased value that has already reached the end finishes the slide without waiting for another
  // step.
  if (y >= 1.0L) finish_slide(window);
}

// Surfaces, opacity, blending and paint clips.

ZvStatus WindowManager::set_surface(int32_t handle, int32_t surface, ZvProcessId caller) {
  WmLock lock(m_lock);
  ZvWmWindow* window = lookup(handle, caller);
  if (window == nullptr) return kzv_invalid_handle;
  // Detaching also resets opacity and blending, because set_alpha allows an alpha below 255 only
  // with a surface.
  if (surface == 0) {
    window->data.surface = 0;
    put(window->data, kzv_wm_flag_blend, false);
    window->data.alpha = 255;
    return kzv_ok;
  }
  const auto found = m_accel.surface(surface, caller);
  constexpr uint32_t opaque_format = 0x10;
  constexpr uint32_t alpha_format = 0x40;
  // The surface must be at least as large as the window is now, and its format must have one of
  // the two bits.
  if (!found || found->width < window->data.rect.w || found->height < window->data.rect.h ||
      (found->format & (opaque_format | alpha_format)) == 0) {
    return kzv_invalid_param;
  }
  window->data.surface = surface;
  // Only the plain opaque format turns blending off: 0x10 gives false, 0x40 and 0x50 give true.
  put(window->data, kzv_wm_flag_blend, found->format != opaque_format);
  return kzv_ok;
}

int32_t WindowManager::get_surface(int32_t handle, ZvProcessId caller) {
  WmLock lock(m_lock);
  ZvWmWindow* window = lookup(handle, caller);
  return window != nullptr ? window->data.surface : zv_negated(kzv_invalid_handle);
}

ZvStatus WindowManager::set_alpha(int32_t handle, uint8_t alpha, ZvProcessId caller) {
  WmLock lock(m_lock);
  ZvWmWindow* window = lookup(handle, caller);
  if (window == nullptr) return kzv_invalid_handle;
  // Opacity is applied when paint copies the surface, so without a surface there is nothing to
  // apply it to.
  if (alpha != 255 && window->data.surface == 0) return kzv_invalid_param;
  // Only crossing the line between opaque and not matters for what a window hides: 255 to 200 sets
  // the mark, 200 to 100 doesn't.
  if ((alpha == 255) != (window->data.alpha == 255)) m_restack_pending = true;
  window->data.alpha = alpha;
  return kzv_ok;
}

ZvStatus WindowManager::get_alpha(int32_t handle, uint8_t* out, ZvProcessId caller) {
  WmLock lock(m_lock);
  ZvWmWindow* window = lookup(handle, caller);
  if (window == nullptr) return kzv_invalid_handle;
  if (out == nullptr) return kzv_invalid_param;
  *out = window->data.alpha;
  return kzv_ok;
}

ZvStatus WindowManager::set_blend(int32_t handle, bool blend, ZvProcessId caller) {
  WmLock lock(m_lock);
  ZvWmWindow* window = lookup(handle, caller);
  if (window == nullptr) return kzv_invalid_handle;
  const bool was = has(window->data, kzv_wm_flag_blend);
  // While a surface is attached, blending can be turned on but not off again; set_surface is what
  // clears it.
  if (!blend && was && window->data.surface != 0) return kzv_invalid_param;
  put(window->data, kzv_wm_flag_blend, blend);
  if (was != blend) m_restack_pending = true;
  return kzv_ok;
}

ZvStatus WindowManager::get_blend(int32_t handle, uint8_t* out, ZvProcessId caller) {
  WmLock lock(m_lock);
  ZvWmWindow* window = lookup(handle, caller);
  if (window == nullptr) return kzv_invalid_handle;
  if (out == nullptr) return kzv_invalid_param;
  *out = has(window->data, kzv_wm_flag_blend) ? 1 : 0;
  return kzv_ok;
}

ZvStatus WindowManager::set_paint_clip(int32_t handle, const ZvWmRect* rect, ZvProcessId caller) {
  WmLock lock(m_lock);
  ZvWmWindow* window = lookup(handle, caller);
  if (window == nullptr) return kzv_invalid_handle;
  // Removing the clip leaves the old rectangle stored, so get_paint_clip still returns it;
  // has_paint_clip tells whether it applies.
  window->paintClipSet = rect != nullptr ? 1 : 0;
  if (rect != nullptr) window->paintClip = *rect;
  return kzv_ok;
}

ZvStatus WindowManager::get_paint_clip(int32_t handle, ZvWmRect* out, ZvProcessId caller) {
  WmLock lock(m_lock);
  ZvWmWindow* window = lookup(handle, caller);
  // A null out pointer gives the same status as an unknown handle here, unlike in get_alpha and
  // get_blend.
  if (window == nullptr || out == nullptr) return kzv_invalid_handle;
  *out = window->paintClip;
  return kzv_ok;
}

ZvStatus WindowManager::has_paint_clip(int32_t handle, uint8_t* out, ZvProcessId caller) {
  WmLock lock(m_lock);
  ZvWmWindow* window = lookup(handle, caller);
  if (window == nullptr || out == nullptr) return kzv_invalid_handle;
  *out = window->paintClipSet & 1u;
  return kzv_ok;
}

}  // namespace zv::gui
