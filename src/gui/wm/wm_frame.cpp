// The GUI thread's side: the dispatcher of "GUIQ", the frame cycle, the loop's pass once the
// queue is drained, frame requests and ticks, and the timing marks.

#include <chrono>
#include <cstring>
#include <vector>

#include "base/msg_types.h"
#include "base/sys/assert.h"
#include "base/sys/debug_log.h"
#include "gui/wm/window_manager.h"
#include "gui/wm/wm_internal.h"

namespace zv::gui {

using namespace wm;

namespace {

// Runs the GUI thread's cycle: messages set flags, and once the queue is drained a loop pass
// applies display changes, draws a frame if one is due and flips it. Frame ticks are switched on
// when work is pending and off again when a tick arrives, so an idle display costs nothing.
// Drawing goes from pre-paint through committing the windows' state to painting from that
// committed copy. The frame lock is taken before the window manager's lock and held throughout,
// while the latter is dropped for painting.
uint32_t word_at(const ZvWmMsg& message, size_t offset) {
  uint32_t word = 0;
  std::memcpy(&word, message.data + offset, sizeof word);
  return word;
}

// The timing marks' clock: microseconds on the monotonic clock, never 0 (0 is "unset").
uint32_t mark_clock() {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
  // The cast keeps the low 32 bits, so the value wraps after about 71 minutes; only differences
  // between nearby marks mean anything.
  const auto value = static_cast<uint32_t>(us);
  return value != 0 ? value : 1;
}

}  // namespace

ZvStatus WindowManager::process_message(uint16_t type, uint16_t subtype, uint32_t,
                                        const void* payload) {
  if (type == gui_wake) {
    if (subtype == wake_tick) {
      {
        WmLock lock(m_lock);
        // A tick only permits a frame; the drawing itself happens in loop_pass. The ticks are then
        // stopped until a new request turns them on.
        m_frame_ready = true;
      }
      m_host.set_frame_ticks(false);
    } else if (subtype == wake_touch) {
      // The touch is only noted here; route_input handles it within the next frame.
      m_touch_pending.store(true);
      m_host.set_frame_ticks(true);
    }
    return kzv_ok;
  }
  if (type == kzv_msg_timer && subtype == timer_subtype_delayed) {
    WmLock lock(m_lock);
    // While a frame is being drawn the delayed operations are left alone; draw_frame_impl runs
    // them when it is done.
    if (!m_drawing && process_delayed_ops() != kzv_ok) ZV_ASSERT_LOG(assert_module, "false");
    return kzv_ok;
  }
  if (type == kzv_msg_timer && subtype == timer_subtype_slide) {
    slide_step();
    return kzv_ok;
  }
  if (type != kzv_msg_wm || payload == nullptr) return kzv_ok;
  ZvWmMsg message{};
  std::memcpy(&message, payload, sizeof message);
  const int32_t desktop_handle = m_desktop_handle.load();
  // A handle of 0 means that there is no desktop yet; messages for other windows are not handled
  // here.
  if (desktop_handle == 0 || message.target != static_cast<uint32_t>(desktop_handle)) {
    return kzv_ok;
  }
  ZvStatus status = kzv_ok;
  if (message.kind == kzv_wm_msg_draw) {
    ZvWmRect rect{};
    std::memcpy(&rect, message.data, sizeof rect);
    draw_desktop(rect);
    // This reply ends the wait in paint, so it must follow the drawing.
    status = reply(message, kzv_wm_msg_draw_done, 0);
  } else if ((message.kind == kzv_wm_msg_touch && word_at(message, 4) == kzv_touch_kind_down) ||
             message.kind == kzv_wm_msg_button) {
    // The desktop takes what no window above it took.
    status = reply(message, kzv_wm_msg_input_reply, 1);
  } else if (message.kind != kzv_wm_msg_touch) {
    // Touch messages other than a down get neither a reply nor an acknowledgement.
    status = ack_message(message);
  }
  ZV_VERIFY(status == kzv_ok);
  return kzv_ok;
}

ZvStatus WindowManager::request_frame(bool post) {
  WmLock lock(m_lock);
  return request_frame_locked(post);
}

ZvStatus WindowManager::request_frame_locked(bool post) {
  if (m_desktop == nullptr) return kzv_ok;
  // A dark display or a closed gate holds back only dirty windows; deletions, display requests and
  // snapshots still call for a pass.
  const bool pending =
      (!flag(kzv_wm_flag_display_off) && m_dirty_count > 0 && m_gate_state != 1) ||
      m_delete_pending || m_display_request != DisplayRequest::None || m_snapshot_requested;
  if (!pending) return kzv_ok;
  const auto queue = m_queues.find(m_gui_queue.load(), kzv_app_id_system);
  if (queue == nullptr) return kzv_invalid_param;
  // A message already waiting wakes the GUI thread anyway.
  if (queue->free_slots() < m_gui_capacity) return kzv_ok;
  if (post) return post_gui(gui_wake, wake_request);
  m_host.set_frame_ticks(true);
  return kzv_ok;
}

// The bits are independent: 1 wakes the GUI queue, 4 records that a frame was presented, and 5
// does both.
ZvStatus WindowManager::frame_tick(uint32_t flags) {
  ZvStatus status = kzv_ok;
  if ((flags & 1u) != 0) status = post_gui(gui_wake, wake_tick);
  if ((flags & 4u) != 0) {
    WmLock lock(m_lock);
    set_flags(kzv_wm_flag_frame_presented, true);
  }
  return status;
}

void WindowManager::mark_time(uint32_t mark) {
  if (mark >= kzv_wm_timing_marks) return;
  WmLock lock(m_lock);
  // For marks 1 to 6, if none up to this one is set, a new measurement begins and leftovers from
  // later marks are wiped.
  if (mark >= 1 && mark <= 6) {
    bool measuring = false;
    for (uint32_t i = 0; i <= mark; ++i) measuring = measuring || m_marks[i] != 0;
    if (!measuring) m_marks.fill(0);
  }
  // The first time recorded for a mark stands until the marks are cleared.
  if (m_marks[mark] != 0) return;
  // Marks 3 and 5 also copy the start time into slots 1 and 2: with mark 0 at 100, mark 3 at 180
  // leaves 100 in slot 1 and 180 in slot 3.
  if (mark == 3) m_marks[1] = m_marks[0];
  if (mark == 5) m_marks[2] = m_marks[0];
  m_marks[mark] = mark_clock();
}

void WindowManager::read_timing_marks(uint32_t* out, bool clear) {
  WmLock lock(m_lock);
  if (out != nullptr) std::memcpy(out, m_marks.data(), sizeof m_marks);
  if (clear) m_marks.fill(0);
}

// The display state comes first so that the choice to draw below rests on the new state. Frame
// work left over at the end is requested again.
void WindowManager::loop_pass() {
  apply_display_state();
  reap_deleted_windows();
  bool on = false;
  {
    WmLock lock(m_lock);
    on = !flag(kzv_wm_flag_display_off);
  }
  if (on || is_aod_display()) {
    mark_time(7);
    const ZvWmRect drawn = draw_frame(0, m_host.draw_surface(), false, true);
    // An empty result means that nothing reached the draw surface, so it isn't flipped.
    if (!empty(drawn)) {
      mark_time(8);
      m_host.flip();
      mark_time(9);
      const uint32_t delay = m_frame_delay_ms.load();
      if (delay != 0) (void)Zv_Vos_ThreadSleep(delay);
    }
  }
  (void)request_frame(false);
  m_passes.fetch_add(1);
  Zv_Vos_ThreadCheckIn();
}

ZvWmRect WindowManager::draw_frame(int32_t window, uint32_t target, bool full, bool present) {
  return draw_frame_impl(window, target, full, present);
}

// Draws root and the windows above it, and returns the union of the areas redrawn. full redraws
// all that is shown, whatever its dirty state; present makes this a real frame that uses up the
// dirty marks.
ZvWmRect WindowManager::draw_frame_impl(int32_t window, uint32_t target, bool full,
                                        bool present) {
  // The clear is GL work for the rasteriser's threads: a pass that will draw nothing (every
  // tick while the display is idle) does not clear. It is done before the locks, since apps
  // take them while they hold the GL context.
  bool cleared = full;
  {
    WmLock lock(m_lock);
    ZV_VERIFY(m_desktop != nullptr);
    // Work that may make windows dirty before the check below counts too (a snapshot, a
    // deletion, a display request).
    cleared = cleared || (m_frame_ready && ((m_dirty_count > 0 && m_gate_state != 1) ||
                                            m_snapshot_requested || m_delete_pending ||
                                            m_display_request != DisplayRequest::None));
  }
  if (cleared) m_host.clear_frame();
  lock_frame();
  lock_wm();
  ZvWmWindow* root = window != 0 ? lookup(window, kzv_app_id_system) : m_desktop;
  if (root == nullptr) {
    unlock_wm();
    unlock_frame();
    return {};
  }
  bool started = false;
  bool notify = false;
  // Skipped for a full draw that isn't presented, which is how a snapshot calls in.
  if (present || !full) {
    take_snapshot_if_requested();
    if (process_delayed_ops() != kzv_ok) ZV_ASSERT_LOG(assert_module, "false");
    route_input();
    if (!full) {
      const bool nothing = m_dirty_count == 0 || m_gate_state == 1;
      // Something became dirty after the clear was skipped: drawn at the next tick.
      if (nothing || !m_frame_ready || !cleared) {
        // Keeps the ticks running when there is work but no tick has come yet.
        if (!nothing) m_host.set_frame_ticks(true);
        unlock_wm();
        unlock_frame();
        return {};
      }
      m_frame_ready = false;
    }
    // Keeps process_message from running delayed operations while the lock is dropped.
    m_drawing = true;
    started = true;
    notify = !full;
  }

  // Pre-paint: apps bring their views up to date before anything is drawn.
  for (ZvWmWindow* w = root; w != nullptr; w = w->nextCreated) {
    if (!has(w->data, kzv_wm_flag_enabled) || !(full || has(w->data, kzv_wm_flag_dirty))) {
      continue;
    }
    ZvWmMsg prepaint{kzv_wm_msg_prepaint, 0, static_cast<uint32_t>(m_desktop->handle), {}, 0};
    ZvWmMsg answer{};
    // A window that fails to answer is logged, and the frame goes on without it.
    if (send_wait(w, prepaint, kzv_wm_msg_prepaint_done, &answer) != kzv_ok) {
      ZV_ASSERT_LOG(assert_module, "status == kzv_ok");
    }
  }

  // Must follow the pre-paint, so that what the apps invalidated there belongs to this frame. From
  // here on, painting reads the frame copy.
  commit_frame_state();
  const auto paintable = [](const ZvWmWindow* w) { return w->frame.alpha != 0; };
  ZvWmRect drawn{};
  for (ZvWmWindow* w = root; w != nullptr; w = painter_next(w, root)) {
    if (!committed_shown(w) || !paintable(w)) continue;
    const bool covered = has(w->frame, kzv_wm_flag_covered);
    // A full draw treats each shown, uncovered window as dirty over its whole clip.
    if (full && !covered) {
      w->frame.dirtyRect = w->frame.clipRect;
      put(w->frame, kzv_wm_flag_dirty, true);
    }
    if (has(w->frame, kzv_wm_flag_dirty) && (full || !covered)) {
      drawn = unite(drawn, w->frame.dirtyRect);
    }
  }
  if (!empty(drawn) && !rect_covered(root->frame.rect, root, true)) {
    // Some of the background shows: it is drawn again, and everything over it.
    if (full) {
      m_desktop->frame.dirtyRect = m_desktop->frame.clipRect;
      put(m_desktop->frame, kzv_wm_flag_dirty, true);
      unlock_wm();
      if (paint(target, m_desktop) != kzv_ok) {
        ZV_ASSERT_LOG(assert_module, "WM_Paint(target, ctx.desktop) == kzv_ok");
      }
      lock_wm();
    } else {
      (void)invalidate_area(root, root->data.rect);
      commit_frame_state();
    }
  }
  if (present) {
    // Clears only the live marks; the committed copies keep theirs for paint. What becomes dirty
    // from now on counts for the next frame.
    for (ZvWmWindow* w = root; w != nullptr; w = w->nextCreated) {
      put(w->data, kzv_wm_flag_dirty, false);
    }
    m_dirty_count = 0;
  }
  if (started || present) {
    m_drawing = false;
    if (process_delayed_ops() != kzv_ok) ZV_ASSERT_LOG(assert_module, "false");
    take_snapshot_if_requested();
    // The one frame that the gate still let through has now been drawn, so the gate closes.
    if (!empty(drawn) && notify && m_gate_state == 2) m_gate_state = 1;
  }
  // The order is fixed while the lock is held, because the window lists may change once it is
  // released for painting.
  std::array<ZvWmWindow*, kzv_wm_max_windows> order{};
  size_t count = 0;
  for (ZvWmWindow* w = root; w != nullptr && count < order.size(); w = painter_next(w, root)) {
    if (committed_shown(w) && paintable(w) && (full || !has(w->frame, kzv_wm_flag_covered))) {
      order[count++] = w;
    }
  }
  unlock_wm();
  for (size_t i = 0; i < count; ++i) {
    if (paint(target, order[i]) != kzv_ok) {
      ZV_ASSERT_LOG(assert_module, "WM_Paint(target, win) == kzv_ok");
    }
  }
  unlock_frame();
  if (started) {
    WmLock lock(m_lock);
    route_input();
    set_flags(kzv_wm_flag_frame_done, true);
  }
  return drawn;
}

void WindowManager::route_input() {
  WmInput* input = m_input.load();
  // Without an input side a pending touch is dropped, so that it isn't kept for later.
  if (input == nullptr) {
    m_touch_pending.store(false);
    return;
  }
  if (m_touch_pending.load()) input->route_touches();
  input->route_buttons();
}

}  // namespace zv::gui
