// Windows, the tree and its z-order, geometry, visibility and the committed per-frame copy.

#include <cstring>

#include "base/msg_types.h"
#include "base/sys/assert.h"
#include "base/sys/debug_log.h"
#include "gui/wm/window_manager.h"
#include "gui/wm/wm_internal.h"

namespace zv::gui {

using namespace wm;

namespace {

// Given to the handle table with each window's handle. The manager pointer set in create_window()
// leads back to the object.
ZvStatus on_handle_deleted(void* resource) {
  auto* window = static_cast<ZvWmWindow*>(resource);
  return static_cast<WindowManager*>(window->manager)->handle_deleted(window);
}

// Every window below `window` in pre-order, the window itself excluded.
template <typename Visit>
void for_descendants(ZvWmWindow* window, Visit&& visit) {
  // The next sibling is read after the visit, so a visitor must not unlink the child. Parents are
  // visited before their children, which the clip pass in set_rect_locked() depends on.
  for (ZvWmWindow* child = window->data.firstChild; child != nullptr;
       child = child->data.nextSibling) {
    visit(child);
    for_descendants(child, visit);
  }
}

// Takes the window out of its sibling list but leaves its parent pointer and children alone, so
// link_above() can put it back elsewhere. The parent must not be null.
void unlink(ZvWmWindow* window) {
  ZvWmWindowState& d = window->data;
  ZvWmWindowState& parent = d.parent->data;
  if (d.prevSibling != nullptr) d.prevSibling->data.nextSibling = d.nextSibling;
  if (d.nextSibling != nullptr) d.nextSibling->data.prevSibling = d.prevSibling;
  if (parent.firstChild == window) parent.firstChild = d.nextSibling;
  if (parent.lastChild == window) parent.lastChild = d.prevSibling;
  d.nextSibling = d.prevSibling = nullptr;
}

// Links `window` just above `below` (null: as the parent's first child).
void link_above(ZvWmWindow* window, ZvWmWindow* below) {
  ZvWmWindowState& parent = window->data.parent->data;
  // Siblings run from the lowest to the topmost: firstChild is painted first and nextSibling is
  // the one above.
  ZvWmWindow* above = below != nullptr ? below->data.nextSibling : parent.firstChild;
  window->data.prevSibling = below;
  window->data.nextSibling = above;
  if (below != nullptr) {
    below->data.nextSibling = window;
  } else {
    parent.firstChild = window;
  }
  if (above != nullptr) {
    above->data.prevSibling = window;
  } else {
    parent.lastChild = window;
  }
}

bool on_top(const ZvWmWindow* window) { return has(window->data, kzv_wm_flag_always_on_top); }

}  // namespace

// Failing to get the mutex within lock_timeout_ms trips the check instead of returning an error.
// Holds may nest on one thread; send_message_wait_reply() releases and retakes the full number.
WmLock::WmLock(ZvVosMutex& mutex) : m_mutex(mutex) {
  ZV_VERIFY(Zv_Vos_MutexLock(&m_mutex, lock_timeout_ms) == kzv_ok);
}
WmLock::~WmLock() { ZV_VERIFY(Zv_Vos_MutexUnlock(&m_mutex) == kzv_ok); }

// The C calls carry no annotations: these four are where the analysis learns of them.
void WindowManager::lock_wm() NO_THREAD_SAFETY_ANALYSIS {
  ZV_VERIFY(Zv_Vos_MutexLock(&m_lock, lock_timeout_ms) == kzv_ok);
}
void WindowManager::unlock_wm() NO_THREAD_SAFETY_ANALYSIS {
  ZV_VERIFY(Zv_Vos_MutexUnlock(&m_lock) == kzv_ok);
}
void WindowManager::lock_frame() NO_THREAD_SAFETY_ANALYSIS {
  ZV_VERIFY(Zv_Vos_MutexLock(&m_frame_lock, lock_timeout_ms) == kzv_ok);
}
void WindowManager::unlock_frame() NO_THREAD_SAFETY_ANALYSIS {
  ZV_VERIFY(Zv_Vos_MutexUnlock(&m_frame_lock) == kzv_ok);
}

WindowManager::WindowManager(vos::QueueTable& queues, const WmNeighbours& neighbours,
                             const WmConfig& config)
    : m_queues(queues),
      m_host(neighbours.host),
      m_accel(neighbours.accel),
      m_slide_timer(neighbours.slide_timer),
      m_delayed_timer(neighbours.delayed_timer),
      m_clock(neighbours.clock),
      m_config(config) {
  ZV_VERIFY(Zv_Vos_MutexCreate(&m_lock, "WM") == kzv_ok);
  ZV_VERIFY(Zv_Vos_MutexCreate(&m_frame_lock, "WM Frame") == kzv_ok);
  ZV_VERIFY(Zv_Vos_EventFlagsCreate(&m_flags, "WM Flags") == kzv_ok);
  // A null window marks an entry as free, which the searches in m_delayed test for.
  for (DelayedOp& op : m_delayed) op = DelayedOp{0xFFFFFFFFu, nullptr, {}, 0};
}

WindowManager::~WindowManager() {
  (void)Zv_Vos_EventFlagsDelete(&m_flags);
  (void)Zv_Vos_MutexDelete(&m_frame_lock);
  (void)Zv_Vos_MutexDelete(&m_lock);
}

// May run once. The desktop is created, looked up and made visible before the frame callback is
// registered, because the code that ticks lead to walks the tree from m_desktop.
ZvStatus WindowManager::init(int32_t gui_queue, ZvVosThread gui_thread) {
  ZV_VERIFY(!m_initialised);
  m_initialised = true;
  const auto queue = m_queues.find(gui_queue, kzv_app_id_system);
  ZV_VERIFY(queue != nullptr);
  m_gui_capacity = queue->free_slots();
  ZV_VERIFY(Zv_Handle_Init(&m_table, m_slots.data(), kzv_wm_max_windows, 1, kzv_wm_max_windows,
                           false, "Wm") == kzv_ok);
  {
    WmLock lock(m_lock);
    set_flags(kzv_wm_flag_display_off, false);
    set_flags(kzv_wm_flag_touch_enabled, true);
    m_gui_thread.store(gui_thread);
    m_gui_queue.store(gui_queue);
    m_delete_pending = false;
    m_touch_pending.store(false);
  }
  const ZvWmRect screen{0, 0, kzv_wm_display_width, kzv_wm_display_height};
  // Parent 0 is accepted here because m_desktop is still null; later calls with parent 0 are
  // refused.
  const int32_t desktop =
      create_window("Desktop", &screen, 0, gui_queue, true, kzv_app_id_system, gui_thread);
  ZV_VERIFY(desktop > 0);
  {
    WmLock lock(m_lock);
    m_desktop = lookup(desktop, kzv_app_id_system);
    ZV_VERIFY(m_desktop != nullptr);
    m_desktop_handle.store(desktop);
    set_visible_locked(m_desktop, true, false);
    ZV_VERIFY(m_slide_timer.create(gui_queue, timer_subtype_slide) == kzv_ok);
    ZV_VERIFY(m_delayed_timer.create(gui_queue, timer_subtype_delayed) == kzv_ok);
  }
  m_host.display_init();
  // Without a display an off request is recorded and its sequence number advanced; the state
  // itself is not changed here.
  if (!m_host.display_present()) {
    WmLock lock(m_lock);
    m_display_request = DisplayRequest::Off;
    m_display_request_seq++;
  }
  m_host.register_frame_callback();
  m_host.set_frame_ticks(true);
  if (WmInput* input = m_input.load()) input->connect();
  return kzv_ok;
}

// A zero id means no GUI thread is set, and then no caller counts as being on it.
bool WindowManager::on_gui_thread() const {
  const ZvVosThread gui = m_gui_thread.load();
  return gui != 0 && gui == Zv_Vos_ThreadGetCurrent();
}

// Keeps three copies in step: m_wm_flags for code under m_lock, m_flag_bits for reading without
// it, and the event flags object. Change the flags through here, or the copies drift apart.
// Clearing passes the inverted mask to the event flags.
void WindowManager::set_flags(uint32_t mask, bool on) {
  m_wm_flags = on ? m_wm_flags | mask : m_wm_flags & ~mask;
  m_flag_bits.store(m_wm_flags);
  ZV_VERIFY(Zv_Vos_EventFlagsSet(&m_flags, on ? mask : ~mask, on) == kzv_ok);
}

uint32_t WindowManager::flags() {
  WmLock lock(m_lock);
  return m_wm_flags;
}

// The pointer is good only while m_lock is held, since removal frees the record for reuse. Zero
// and negative handles, including negated error codes, give null.
ZvWmWindow* WindowManager::lookup(int32_t window, ZvProcessId caller) {
  if (window <= 0) return nullptr;
  return static_cast<ZvWmWindow*>(Zv_Handle_Get(&m_table, window, caller, window_handle_type));
}

ZvWmWindow* WindowManager::alloc_record() {
  for (size_t i = 0; i < m_pool.size(); ++i) {
    if (!m_pool_used[i]) {
      m_pool_used[i] = true;
      // Reset on reuse, so links, flags and the name of the window that had the slot before don't
      // carry over.
      m_pool[i] = ZvWmWindow{};
      return &m_pool[i];
    }
  }
  return nullptr;
}

void WindowManager::free_record(ZvWmWindow* window) {
  // The index comes from the distance to the pool's start. A pointer below the pool turns into a
  // huge size_t, so one check catches both sides.
  const auto index = static_cast<size_t>(window - m_pool.data());
  ZV_VERIFY(index < m_pool.size());
  m_pool_used[index] = false;
}

// Returns a positive handle, or a negated status on failure. The new window is enabled but not
// visible, so its owner has to show it with set_visible().
int32_t WindowManager::create_window(const char* name, const ZvWmRect* rect, int32_t parent,
                                     int32_t owner_queue, bool system, ZvProcessId caller,
                                     ZvVosThread thread) {
  WmLock lock(m_lock);
  ZvWmWindow* parent_window = nullptr;
  if (parent != 0) {
    parent_window = lookup(parent, caller);
    if (parent_window == nullptr) return zv_negated(kzv_invalid_handle);
  } else if (m_desktop != nullptr) {
    return zv_negated(kzv_invalid_param);
  }
  // Every message to the window must fit its owner's queue.
  const auto queue = m_queues.find(owner_queue, kzv_app_id_system);
  ZV_VERIFY(queue != nullptr && queue->max_payload() >= sizeof(ZvWmMsg));
  ZvWmWindow* window = alloc_record();
  if (window == nullptr) return zv_negated(kzv_no_mem);
  const ZvHandle handle =
      Zv_Handle_Create(&m_table, window, caller, window_handle_type, system, &on_handle_deleted);
  // No handle refers to the record yet, so it is given back directly and no removal is needed.
  if (handle <= 0) {
    free_record(window);
    return zv_negated(kzv_no_mem);
  }
  window->manager = this;
  window->handle = handle;
  // The record was zeroed by alloc_record(), so copying one byte less than the field leaves a
  // longer name terminated.
  if (name != nullptr) std::strncpy(window->name, name, sizeof window->name - 1);
  window->data.parent = parent_window;
  window->data.flags = static_cast<uint8_t>(kzv_wm_flag_enabled | (system ? kzv_wm_flag_system : 0));
  window->ownerQueue = owner_queue;
  window->ownerProcess = caller;
  window->ownerThread = thread != 0 ? thread : Zv_Vos_ThreadGetCurrent();
  window->data.alpha = 255;
  window->serial = m_serial_counter++;
  if (parent_window != nullptr) {
    // Appended at the end, so the list stays in order of creation with the desktop at its head.
    ZvWmWindow* last = m_desktop;
    while (last->nextCreated != nullptr) last = last->nextCreated;
    last->nextCreated = window;
    window->prevCreated = last;
    // Linked as the lowest child first because restack_locked() begins by unlinking. Its raise
    // then puts the window above its ordinary siblings and beneath those that stay on top.
    link_above(window, nullptr);
    (void)restack_locked(window, true);
  }
  ++m_window_count;
  const ZvWmRect given = rect != nullptr ? *rect : ZvWmRect{};
  (void)set_rect_locked(window, given);
  return handle;
}

// Only marks the window; reap_deleted_windows() does the removal later. Until then the handle
// still resolves and the window stays in the tree. The desktop is refused.
ZvStatus WindowManager::delete_window(int32_t handle, ZvProcessId caller) {
  {
    WmLock lock(m_lock);
    ZvWmWindow* window = lookup(handle, caller);
    if (window == nullptr || window == m_desktop) return kzv_invalid_handle;
    put(window->data, kzv_wm_flag_deleted, true);
    m_delete_pending = true;
  }
  (void)request_frame(false);
  return kzv_ok;
}

bool WindowManager::is_window(int32_t handle, ZvProcessId caller) {
  WmLock lock(m_lock);
  ZvWmWindow* window = lookup(handle, caller);
  // A window marked for deletion still counts as a window until it is removed; asking about one is
  // merely logged.
  if (window != nullptr && has(window->data, kzv_wm_flag_deleted)) {
    ZV_ASSERT_LOG(assert_module, "!win || (win && !win->data.deleted)");
  }
  return window != nullptr;
}

int32_t WindowManager::desktop() {
  WmLock lock(m_lock);
  return m_desktop != nullptr ? m_desktop->handle : 0;
}

ZvStatus WindowManager::set_enabled(int32_t handle, bool enabled, ZvProcessId caller) {
  {
    WmLock lock(m_lock);
    ZvWmWindow* window = lookup(handle, caller);
    if (window == nullptr) return kzv_invalid_handle;
    put(window->data, kzv_wm_flag_enabled, enabled);
    // What covers what depends on which windows are enabled.
    m_restack_pending = true;
  }
  // Called after the scope above has ended, with a null rectangle for the whole window. A hidden
  // window makes this succeed without marking anything.
  return invalidate_window(handle, nullptr, 0, caller);
}

ZvStatus WindowManager::is_enabled(int32_t handle, uint8_t* out, ZvProcessId caller) {
  WmLock lock(m_lock);
  ZvWmWindow* window = lookup(handle, caller);
  if (window == nullptr || out == nullptr) return kzv_invalid_handle;
  *out = has(window->data, kzv_wm_flag_enabled) ? 1 : 0;
  return kzv_ok;
}

// An unchanged state returns early, so owners don't get a second resume or pause in a row. m_lock
// must be held.
void WindowManager::set_visible_locked(ZvWmWindow* window, bool visible, bool notify) {
  if (has(window->data, kzv_wm_flag_visible) == visible) return;
  put(window->data, kzv_wm_flag_visible, visible);
  // The parent is invalidated, not the window: a window that was just hidden would be ignored by
  // invalidate_area(), and what lay beneath it has to be repainted. The desktop has no parent and
  // stands in for itself.
  ZvWmWindow* parent = window->data.parent != nullptr ? window->data.parent : window;
  (void)invalidate_area(parent, window->data.rect);
  m_restack_pending = true;
  // With the display off, the flag changes but the owner is not told.
  if (notify && !flag(kzv_wm_flag_display_off)) {
    ZvWmMsg message{visible ? kzv_wm_msg_resume : kzv_wm_msg_pause,
                    static_cast<uint32_t>(window->handle), 0, {}, 0};
    (void)send_locked(window, nullptr, message, kzv_app_id_system);
  }
}

ZvStatus WindowManager::set_visible(int32_t handle, bool visible, ZvProcessId caller) {
  WmLock lock(m_lock);
  ZvWmWindow* window = lookup(handle, caller);
  if (window == nullptr) return kzv_invalid_handle;
  set_visible_locked(window, visible, true);
  return kzv_ok;
}

ZvStatus WindowManager::is_visible(int32_t handle, bool with_ancestors, uint8_t* out,
                                   ZvProcessId caller) {
  WmLock lock(m_lock);
  ZvWmWindow* window = lookup(handle, caller);
  if (window == nullptr || out == nullptr) return kzv_invalid_handle;
  bool visible = has(window->data, kzv_wm_flag_visible);
  // The climb stops at the first hidden ancestor. Without with_ancestors only the window's own
  // flag counts.
  for (ZvWmWindow* up = window->data.parent; with_ancestors && visible && up != nullptr;
       up = up->data.parent) {
    visible = has(up->data, kzv_wm_flag_visible);
  }
  *out = visible ? 1 : 0;
  return kzv_ok;
}

// Judges the committed copy, so a change to the live state shows up only after
// commit_frame_state(). Alpha is left out here; is_shown() adds it.
bool WindowManager::committed_shown(const ZvWmWindow* window) const {
  const ZvWmWindowState& f = window->frame;
  return has(f, kzv_wm_flag_enabled) && has(f, kzv_wm_flag_visible) && !empty(f.clipRect);
}

ZvStatus WindowManager::is_shown(int32_t handle, uint8_t* out, ZvProcessId caller) {
  WmLock lock(m_lock);
  ZvWmWindow* window = lookup(handle, caller);
  if (window == nullptr || out == nullptr) return kzv_invalid_handle;
  bool shown = !has(window->data, kzv_wm_flag_covered);
  // One ancestor that is disabled, hidden, clipped away or fully transparent is enough to make the
  // window not shown. The covered flag is tested for the window alone.
  for (ZvWmWindow* w = window; shown && w != nullptr; w = w->frame.parent) {
    shown = committed_shown(w) && w->frame.alpha != 0;
  }
  *out = shown ? 1 : 0;
  return kzv_ok;
}

ZvStatus WindowManager::is_dirty(int32_t handle, uint8_t* out, ZvProcessId caller) {
  WmLock lock(m_lock);
  ZvWmWindow* window = lookup(handle, caller);
  if (window == nullptr || out == nullptr) return kzv_invalid_handle;
  *out = has(window->data, kzv_wm_flag_dirty) ? 1 : 0;
  return kzv_ok;
}

// Takes a rectangle relative to the parent, while data.rect holds screen coordinates. The old area
// is invalidated before anything moves, then rectangles, clips and the new area follow in that
// order.
ZvStatus WindowManager::set_rect_locked(ZvWmWindow* window, const ZvWmRect& rect) {
  if (window == m_desktop) return kzv_error;
  ZvWmWindow* parent = window->data.parent;
  if (parent == nullptr) {
    // The root while it is being created.
    window->data.rect = window->data.clipRect = rect;
    return kzv_ok;
  }
  // A window with a surface of its own can't grow beyond it. The check comes before any change, so
  // a refusal leaves the window as it was.
  if (window->data.surface != 0) {
    const auto surface = m_accel.surface(window->data.surface, kzv_app_id_system);
    if (!surface || surface->width < rect.w || surface->height < rect.h) return kzv_invalid_param;
  }
  const ZvWmRect& origin = parent->data.rect;
  // Must run while data.rect still holds the old place. It goes through the parent because the
  // vacated area shows whatever lies beneath.
  ZvStatus status = invalidate(parent, moved(window->data.rect, -origin.x, -origin.y), 0);
  if (status != kzv_ok) return status;
  const ZvWmRect screen = moved(rect, origin.x, origin.y);
  // Descendants keep screen coordinates too, so they shift by the same distance. With the parent
  // at 20,30 and a new rectangle at 5,5, the window lands at 25,35; coming from 15,35, dx is 10
  // and dy is 0.
  const int32_t dx = screen.x - window->data.rect.x;
  const int32_t dy = screen.y - window->data.rect.y;
  window->data.rect = screen;
  for_descendants(window, [&](ZvWmWindow* child) {
    child->data.rect = moved(child->data.rect, dx, dy);
  });
  // A second pass after all rectangles are final: each clip is cut by the parent's clip, which the
  // pre-order walk has already updated.
  window->data.clipRect = intersect(screen, parent->data.clipRect);
  for_descendants(window, [&](ZvWmWindow* child) {
    child->data.clipRect = intersect(child->data.rect, child->data.parent->data.clipRect);
  });
  status = invalidate(parent, rect, 0);
  (void)invalidate_area(window, window->data.rect);
  m_restack_pending = true;
  return status;
}

ZvStatus WindowManager::set_rect(int32_t handle, const ZvWmRect* rect, ZvProcessId caller) {
  WmLock lock(m_lock);
  ZvWmWindow* window = lookup(handle, caller);
  if (window == nullptr || rect == nullptr) return kzv_invalid_handle;
  return set_rect_locked(window, *rect);
}

// The reverse of set_rect(): the parent's origin is subtracted from the screen position. The
// desktop is refused because it has no parent to be relative to.
ZvStatus WindowManager::get_window_rect(int32_t handle, ZvWmRect* out, ZvProcessId caller) {
  WmLock lock(m_lock);
  ZvWmWindow* window = lookup(handle, caller);
  if (window == nullptr || out == nullptr || window == m_desktop) return kzv_invalid_handle;
  const ZvWmRect& origin = window->data.parent->data.rect;
  *out = moved(window->data.rect, -origin.x, -origin.y);
  return kzv_ok;
}

ZvStatus WindowManager::get_screen_rect(int32_t handle, ZvWmRect* out, ZvProcessId caller) {
  WmLock lock(m_lock);
  ZvWmWindow* window = lookup(handle, caller);
  if (window == nullptr || out == nullptr) return kzv_invalid_handle;
  *out = window->data.rect;
  return kzv_ok;
}

ZvStatus WindowManager::move_by(int32_t handle, int16_t dx, int16_t dy, ZvProcessId caller) {
  WmLock lock(m_lock);
  ZvWmWindow* window = lookup(handle, caller);
  if (window == nullptr) return kzv_invalid_handle;
  const ZvWmRect& r = window->data.rect;
  const ZvWmRect next{static_cast<int16_t>(r.x + dx), static_cast<int16_t>(r.y + dy), r.w, r.h};
  return set_rect_locked(window, next);
}

ZvStatus WindowManager::move_to(int32_t handle, int16_t x, int16_t y, ZvProcessId caller) {
  WmLock lock(m_lock);
  ZvWmWindow* window = lookup(handle, caller);
  if (window == nullptr) return kzv_invalid_handle;
  return set_rect_locked(window, ZvWmRect{x, y, window->data.rect.w, window->data.rect.h});
}

ZvStatus WindowManager::resize(int32_t handle, uint16_t w, uint16_t h, ZvProcessId caller) {
  WmLock lock(m_lock);
  ZvWmWindow* window = lookup(handle, caller);
  if (window == nullptr) return kzv_invalid_handle;
  return set_rect_locked(window, ZvWmRect{window->data.rect.x, window->data.rect.y, w, h});
}

ZvStatus WindowManager::window_to_screen(int32_t handle, int16_t x, int16_t y, ZvWmPoint* out,
                                         bool inverse, ZvProcessId caller) {
  WmLock lock(m_lock);
  ZvWmWindow* window = lookup(handle, caller);
  if (window == nullptr || out == nullptr) return kzv_invalid_handle;
  // For a window at 20,30 the point 5,5 becomes 25,35; with inverse set, 25,35 becomes 5,5.
  const int32_t sign = inverse ? -1 : 1;
  out->x = static_cast<int16_t>(x + sign * window->data.rect.x);
  out->y = static_cast<int16_t>(y + sign * window->data.rect.y);
  return kzv_ok;
}

// Keeps siblings in two groups, ordinary ones below and always-on-top ones above, and moves the
// window to the top or bottom of its own group. The neighbours are read first because unlink()
// clears them.
ZvStatus WindowManager::restack_locked(ZvWmWindow* window, bool raise) {
  ZvWmWindow* parent = window->data.parent;
  if (parent == nullptr) return kzv_invalid_handle;
  ZvWmWindow* upper = window->data.nextSibling;
  ZvWmWindow* lower = window->data.prevSibling;
  unlink(window);
  if (raise) {
    ZvWmWindow* top = nullptr;
    // An ordinary window stops beneath the first on-top sibling above it: with 1, 2 and 3 from the
    // bottom and 3 on top, raising 1 gives 2, 1, 3. An on-top window leaves top null and goes to
    // the very end.
    if (!on_top(window)) {
      top = upper;
      while (top != nullptr && !on_top(top)) top = top->data.nextSibling;
    }
    link_above(window, top != nullptr ? top->data.prevSibling : parent->data.lastChild);
  } else if (!on_top(window)) {
    // An ordinary window goes to the very bottom. An on-top one whose lower neighbour is ordinary
    // is already the lowest of its group and returns to its place; otherwise it sinks past the
    // other on-top siblings.
    link_above(window, nullptr);
  } else if (lower != nullptr && !on_top(lower)) {
    link_above(window, lower);
  } else {
    ZvWmWindow* below = lower;
    while (below != nullptr && on_top(below)) below = below->data.prevSibling;
    link_above(window, below);
  }
  const ZvStatus status = invalidate_area(parent, window->data.rect);
  m_restack_pending = true;
  return status;
}

ZvStatus WindowManager::restack(int32_t handle, bool raise, ZvProcessId caller) {
  WmLock lock(m_lock);
  ZvWmWindow* window = lookup(handle, caller);
  if (window == nullptr) return kzv_invalid_handle;
  return restack_locked(window, raise);
}

ZvStatus WindowManager::set_always_on_top(int32_t handle, bool on, ZvProcessId caller) {
  WmLock lock(m_lock);
  ZvWmWindow* window = lookup(handle, caller);
  if (window == nullptr || window == m_desktop) return kzv_invalid_handle;
  if (on_top(window) == on) return kzv_ok;
  (void)restack_locked(window, on);
  // Set after the restack, which thus still treats the window as a member of its old group and
  // stops at the border. Switched on, it becomes the lowest on-top sibling; switched off, the
  // highest ordinary one. Setting the flag earlier would break the grouping.
  put(window->data, kzv_wm_flag_always_on_top, on);
  return kzv_ok;
}

ZvStatus WindowManager::is_always_on_top(int32_t handle, uint8_t* out, ZvProcessId caller) {
  WmLock lock(m_lock);
  ZvWmWindow* window = lookup(handle, caller);
  if (window == nullptr || out == nullptr) return kzv_invalid_handle;
  *out = on_top(window) ? 1 : 0;
  return kzv_ok;
}

ZvStatus WindowManager::set_focus_state(int32_t handle, uint32_t state, ZvProcessId caller) {
  WmLock lock(m_lock);
  ZvWmWindow* window = lookup(handle, caller);
  if (window == nullptr) return kzv_invalid_handle;
  // The state is stored only once the message was posted, so a failed call can be repeated, while
  // setting the same state again sends nothing.
  if (window->data.focusState == state) return kzv_ok;
  ZvWmMsg message{kzv_wm_msg_focus, static_cast<uint32_t>(handle), 0, {}, 0};
  std::memcpy(message.data, &state, sizeof state);
  const ZvStatus status = send_locked(window, nullptr, message, caller);
  if (status == kzv_ok) window->data.focusState = state;
  return status;
}

ZvStatus WindowManager::set_user_data(int32_t handle, uintptr_t value, ZvProcessId caller) {
  WmLock lock(m_lock);
  ZvWmWindow* window = lookup(handle, caller);
  if (window == nullptr) return kzv_invalid_handle;
  window->userData = value;
  return kzv_ok;
}

ZvStatus WindowManager::get_user_data(int32_t handle, uintptr_t* out, ZvProcessId caller) {
  WmLock lock(m_lock);
  ZvWmWindow* window = lookup(handle, caller);
  if (window == nullptr || out == nullptr) return kzv_invalid_handle;
  *out = window->userData;
  return kzv_ok;
}

// Mode 0 goes in order of creation, mode 1 through the tree with parents first. The callback runs
// under m_lock, and links are followed after it returns, so it must not remove windows.
ZvStatus WindowManager::for_each_window(ZvWmWindowCallback callback, uint32_t mode) {
  if (callback == nullptr || mode > 1) return kzv_invalid_param;
  WmLock lock(m_lock);
  if (m_desktop == nullptr) return kzv_ok;
  if (mode == 0) {
    for (ZvWmWindow* w = m_desktop; w != nullptr; w = w->nextCreated) callback(w);
  } else {
    callback(m_desktop);
    for_descendants(m_desktop, [&](ZvWmWindow* w) { callback(w); });
  }
  return kzv_ok;
}

// Removes the children first, each call unlinking one, so the loop over firstChild ends. Both
// locks must be held as in reap_deleted_windows(), and the window must have a parent.
void WindowManager::remove_window(ZvWmWindow* window) {
  put(window->data, kzv_wm_flag_deleted, true);
  while (window->data.firstChild != nullptr) remove_window(window->data.firstChild);
  ZvWmWindow* parent = window->data.parent;
  unlink(window);
  if (window->prevCreated != nullptr) window->prevCreated->nextCreated = window->nextCreated;
  if (window->nextCreated != nullptr) window->nextCreated->prevCreated = window->prevCreated;
  window->nextCreated = window->prevCreated = nullptr;
  bool freed = false;
  // free_delayed() moves the next entry into index i, so i advances only when nothing was freed.
  // An entry left behind would later invalidate through a freed record.
  for (size_t i = 0; i < m_delayed.size();) {
    if (m_delayed[i].window == window) {
      free_delayed(i);
      freed = true;
    } else {
      ++i;
    }
  }
  if (freed) arm_delayed_timer();
  --m_window_count;
  m_restack_pending = true;
  (void)invalidate_area(parent, window->data.rect);
  // Handle 0 means handle_deleted() already ran for this window: the handle is gone, so there is
  // nothing to close or delete.
  if (window->handle != 0) {
    ZvWmMsg close{kzv_wm_msg_close, static_cast<uint32_t>(window->handle), 0, {}, 0};
    if (send_locked(window, nullptr, close, kzv_app_id_system) != kzv_ok) {
      ZV_ASSERT_LOG(assert_module, "status == kzv_ok");
    }
    const int32_t handle = window->handle;
    // The window has left the creation list by now, so when the deletion calls back into
    // handle_deleted(), that finds it unlisted and does nothing. The record is freed after this,
    // as the callback still reads it.
    window->handle = 0;
    (void)Zv_Handle_Delete(&m_table, handle, kzv_app_id_system);
  }
  free_record(window);
}

// Takes the frame lock before m_lock; code needing both has to keep this order or risk a deadlock.
void WindowManager::reap_deleted_windows() {
  lock_frame();
  lock_wm();
  while (m_delete_pending) {
    ZvWmWindow* found = nullptr;
    // The scan restarts at the desktop after each removal, because removing one window takes its
    // subtree along and a saved position could point to a freed record.
    for (ZvWmWindow* w = m_desktop; w != nullptr && found == nullptr; w = w->nextCreated) {
      if (has(w->data, kzv_wm_flag_deleted)) found = w;
    }
    if (found == nullptr) {
      m_delete_pending = false;
    } else {
      remove_window(found);
    }
  }
  unlock_wm();
  unlock_frame();
}

// Reached when the handle table drops a handle. During remove_window() the window is already
// unlisted and this returns at once; otherwise the window is still in use and is marked for the
// reaper.
ZvStatus WindowManager::handle_deleted(ZvWmWindow* window) {
  {
    WmLock lock(m_lock);
    bool listed = false;
    for (ZvWmWindow* w = m_desktop; w != nullptr && !listed; w = w->nextCreated) {
      listed = w == window;
    }
    if (!listed) return kzv_ok;
    // Built while the handle is still set, with the window as source: a request waiting for that
    // window recognises the notice by it and gives up.
    ZvWmMsg gone{kzv_wm_msg_window_deleted, static_cast<uint32_t>(m_desktop->handle),
                 static_cast<uint32_t>(window->handle), {}, 0};
    (void)post_to_queue(m_gui_queue.load(), kzv_msg_wm, 0, &gone, sizeof gone);
    put(window->data, kzv_wm_flag_deleted, true);
    window->handle = 0;
    m_delete_pending = true;
  }
  (void)request_frame(false);
  return kzv_ok;
}

// Copies the live state, tree links included, into the frame copy, so later walks see one
// consistent tree while the live one changes. The live dirty flag is not cleared here. m_lock must
// be held.
void WindowManager::commit_frame_state() {
  for (ZvWmWindow* w = m_desktop; w != nullptr; w = w->nextCreated) {
    w->frame = w->data;
    if (!has(w->frame, kzv_wm_flag_dirty)) continue;
    ZvWmRect& dirty = w->frame.dirtyRect;
    // Without a surface the dirty area is cut to the visible part: 10,10 sized 30x30 under a clip
    // at 0,0 sized 20x20 leaves 10,10 sized 10x10. If nothing is left, the frame copy counts as
    // clean.
    dirty = w->frame.surface == 0 ? intersect(dirty, w->frame.clipRect)
                                  : ZvWmRect{0, 0, dirty.w, dirty.h};
    put(w->frame, kzv_wm_flag_dirty, !empty(dirty));
  }
  // Runs after the copying because coverage is worked out from the frame copies, and only when
  // stacking, geometry, visibility or enabling has changed.
  if (m_restack_pending) {
    compute_covered();
    m_restack_pending = false;
  }
}

void WindowManager::compute_covered() {
  // Cleared everywhere first, since the walk below skips windows that are not shown and would
  // leave them with an old result.
  for (ZvWmWindow* w = m_desktop; w != nullptr; w = w->nextCreated) {
    put(w->frame, kzv_wm_flag_covered, false);
    put(w->data, kzv_wm_flag_covered, false);
  }
  for (ZvWmWindow* w = m_desktop; w != nullptr; w = painter_next(w, m_desktop)) {
    ZvWmWindow* next = painter_next(w, m_desktop);
    // Whatever follows in painter order is painted later and so may hide this window, its own
    // children included. The last window painted has nothing after it and is not covered.
    const bool covered = next != nullptr && rect_covered(w->frame.clipRect, next, false);
    put(w->frame, kzv_wm_flag_covered, covered);
    // Written to the live state as well, or the next commit would copy an old flag over this
    // result when no restack is pending.
    put(w->data, kzv_wm_flag_covered, covered);
  }
}

// Commits first, so input meets the windows as they are now and not as last painted. Returns how
// many entries of out were filled, 0 before the desktop exists.
size_t WindowManager::input_targets(std::array<InputTarget, kzv_wm_max_windows>& out) {
  WmLock lock(m_lock);
  if (m_desktop == nullptr) return 0;
  commit_frame_state();
  std::array<ZvWmWindow*, kzv_wm_max_windows> order{};
  size_t count = 0;
  for (ZvWmWindow* w = m_desktop; w != nullptr && count < order.size();
       w = painter_next(w, m_desktop)) {
    if (committed_shown(w)) order[count++] = w;
  }
  for (size_t i = 0; i < count; ++i) {
    // Painter order ends with the topmost window, so it is reversed: of three windows, out[0] gets
    // order[2], and a search from the front meets the topmost first.
    const ZvWmWindow* w = order[count - 1 - i];
    out[i] = InputTarget{w->handle, w->frame.rect};
  }
  return count;
}

ZvWmRect WindowManager::desktop_rect() {
  WmLock lock(m_lock);
  if (m_desktop == nullptr) return ZvWmRect{};
  // The first touch may come before any frame committed the desktop's rectangle.
  commit_frame_state();
  return m_desktop->frame.rect;
}

ZvStatus WindowManager::enable_touch(bool enabled) {
  WmLock lock(m_lock);
  set_flags(kzv_wm_flag_touch_enabled, enabled);
  return kzv_ok;
}

// Steps through the committed tree in pre-order: first a shown child, then a shown sibling above,
// then one above the nearest ancestor. A child that isn't shown is passed over with its subtree.
ZvWmWindow* WindowManager::painter_next(ZvWmWindow* window, ZvWmWindow* bound) {
  for (ZvWmWindow* child = window->frame.firstChild; child != nullptr;
       child = child->frame.nextSibling) {
    if (committed_shown(child)) return child;
  }
  // The climb stops at bound before looking at its siblings, so the walk stays within that subtree
  // and ends with null.
  for (ZvWmWindow* w = window; w != nullptr && w != bound; w = w->frame.parent) {
    for (ZvWmWindow* s = w->frame.nextSibling; s != nullptr; s = s->frame.nextSibling) {
      if (committed_shown(s)) return s;
    }
  }
  return nullptr;
}

}  // namespace zv::gui
