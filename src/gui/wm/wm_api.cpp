// The window manager's public calls: each reaches the installed window manager with the
// calling process.

#include "base/vos/thread.h"
#include "gui/wm/window_manager.h"

using zv::gui::WindowManager;

namespace {
// Forwards C-style calls to the one WindowManager instance and keeps no state of its own. Calls
// that act for an app read the current process id at the moment of the call and pass it on, so
// that a handle is looked up on behalf of that process. Byte flags become bools here, and message
// pointers are checked before they turn into references. The display and snapshot requests hand
// work to the GUI thread and can block, while the frame calls near the end are that thread's own
// side of the exchange.
WindowManager& wm() { return WindowManager::the(); }
// Read anew on each call and not cached, because threads of different processes come through the
// same functions.
ZvProcessId caller() { return Zv_Vos_ProcessGetCurrentId(); }
}  // namespace

// The current thread is passed along with the queue, so it matters which thread makes this call.
ZvStatus Zv_WM_Init(int32_t gui_queue) { return wm().init(gui_queue, Zv_Vos_ThreadGetCurrent()); }
int32_t Zv_WM_CreateWindowEx(const char* name, const ZvWmRect* rect, int32_t parent,
                             int32_t owner_queue, uint8_t system) {
  // Any nonzero system byte counts as true.
  return wm().create_window(name, rect, parent, owner_queue, system != 0, caller());
}
int32_t Zv_WM_CreateWindow(const char* name, const ZvWmRect* rect, int32_t parent,
                           int32_t owner_queue) {
  return Zv_WM_CreateWindowEx(name, rect, parent, owner_queue, 0);
}
ZvStatus Zv_WM_DeleteWindow(int32_t window) { return wm().delete_window(window, caller()); }
bool Zv_WM_IsWindow(int32_t window) { return wm().is_window(window, caller()); }
int32_t Zv_WM_GetDesktopWindow() { return wm().desktop(); }
ZvStatus Zv_WM_SetEnabled(int32_t window, bool enabled) {
  return wm().set_enabled(window, enabled, caller());
}
ZvStatus Zv_WM_IsEnabled(int32_t window, uint8_t* out_enabled) {
  return wm().is_enabled(window, out_enabled, caller());
}
ZvStatus Zv_WM_SetVisible(int32_t window, bool visible) {
  return wm().set_visible(window, visible, caller());
}
ZvStatus Zv_WM_IsVisible(int32_t window, uint8_t with_ancestors, uint8_t* out_visible) {
  return wm().is_visible(window, with_ancestors != 0, out_visible, caller());
}
ZvStatus Zv_WM_IsShown(int32_t window, uint8_t* out_shown) {
  return wm().is_shown(window, out_shown, caller());
}
ZvStatus Zv_WM_IsDirty(int32_t window, uint8_t* out_dirty) {
  return wm().is_dirty(window, out_dirty, caller());
}
ZvStatus Zv_WM_SetRect(int32_t window, const ZvWmRect* rect) {
  return wm().set_rect(window, rect, caller());
}
ZvStatus Zv_WM_GetWindowRect(int32_t window, ZvWmRect* out_rect) {
  return wm().get_window_rect(window, out_rect, caller());
}
ZvStatus Zv_WM_GetScreenRect(int32_t window, ZvWmRect* out_rect) {
  return wm().get_screen_rect(window, out_rect, caller());
}
ZvStatus Zv_WM_MoveBy(int32_t window, int16_t dx, int16_t dy) {
  return wm().move_by(window, dx, dy, caller());
}
ZvStatus Zv_WM_MoveTo(int32_t window, int16_t x, int16_t y) {
  return wm().move_to(window, x, y, caller());
}
ZvStatus Zv_WM_Resize(int32_t window, uint16_t w, uint16_t h) {
  return wm().resize(window, w, h, caller());
}
// Shares one method with the call below; the bool before the caller gives the direction, false for
// window to screen and true for screen to window.
ZvStatus Zv_WM_WindowToScreen(int32_t window, int16_t x, int16_t y, ZvWmPoint* out_point) {
  return wm().window_to_screen(window, x, y, out_point, false, caller());
}
ZvStatus Zv_WM_ScreenToWindow(int32_t window, int16_t x, int16_t y, ZvWmPoint* out_point) {
  return wm().window_to_screen(window, x, y, out_point, true, caller());
}
// The bool picks the end of the stack: true for the front, false for the back.
ZvStatus Zv_WM_BringToFront(int32_t window) { return wm().restack(window, true, caller()); }
ZvStatus Zv_WM_SendToBack(int32_t window) { return wm().restack(window, false, caller()); }
ZvStatus Zv_WM_SetAlwaysOnTop(int32_t window, bool on_top) {
  return wm().set_always_on_top(window, on_top, caller());
}
ZvStatus Zv_WM_IsAlwaysOnTop(int32_t window, uint8_t* out_on_top) {
  return wm().is_always_on_top(window, out_on_top, caller());
}
ZvStatus Zv_WM_SetFocusState(int32_t window, uint32_t state) {
  return wm().set_focus_state(window, state, caller());
}
ZvStatus Zv_WM_SetUserData(int32_t window, uintptr_t value) {
  return wm().set_user_data(window, value, caller());
}
ZvStatus Zv_WM_GetUserData(int32_t window, uintptr_t* out_value) {
  return wm().get_user_data(window, out_value, caller());
}
// No process id is passed here, unlike the calls that take a handle.
ZvStatus Zv_WM_ForEachWindow(ZvWmWindowCallback callback, uint32_t mode) {
  return wm().for_each_window(callback, mode);
}

ZvStatus Zv_WM_InvalidateWindow(int32_t window, const ZvWmRect* rect, uint32_t delay_ms) {
  return wm().invalidate_window(window, rect, delay_ms, caller());
}
ZvStatus Zv_WM_PostMessage(const ZvWmMsg* message) {
  // The check must come before the dereference, since the method takes a reference and can't see a
  // null.
  if (message == nullptr) return kzv_invalid_param;
  return wm().post_message(*message, caller());
}
ZvStatus Zv_WM_SendMessageWaitReply(ZvWmMsg* message, uint32_t reply_kind, ZvWmMsg* reply,
                                    uint32_t timeout_ms, ZvWmMessageHandler handler) {
  if (message == nullptr) return kzv_invalid_param;
  return wm().send_message_wait_reply(*message, reply_kind, reply, timeout_ms, handler,
                                      caller());
}
ZvStatus Zv_WM_AckMessage(const ZvWmMsg* message) {
  if (message == nullptr) return kzv_invalid_param;
  return wm().ack_message(*message);
}
ZvStatus Zv_WM_ReplyInput(const ZvWmMsg* message, uint32_t value) {
  if (message == nullptr) return kzv_invalid_param;
  return wm().reply_input(*message, value);
}

// Waits until the GUI thread has applied the state or the configured timeout runs out, so it must
// not be called on the GUI thread itself.
ZvStatus Zv_WM_DisplayOn() { return wm().display_on(); }
ZvStatus Zv_WM_DisplayOff() { return wm().display_off(); }
ZvStatus Zv_WM_EnterAod() { return wm().enter_aod(); }
// The other half of the requests above: it carries out the pending one and releases its waiters.
// With nothing pending it does nothing.
void Zv_WM_ApplyDisplayState() { wm().apply_display_state(); }
bool Zv_WM_IsAodDisplay() { return wm().is_aod_display(); }
ZvStatus Zv_WM_GetAodState(uint8_t* out_state) { return wm().get_aod_state(out_state); }
// Accepted just while this window is being painted, which means between its draw message and its
// answer; at other times the handle is refused.
ZvStatus Zvpub_WM_Execute(int32_t window, int32_t command_queue) {
  return wm().execute(window, command_queue, caller());
}
// Enabling lets one more drawn frame through before ordinary frames are held back; disabling
// releases what was held.
ZvStatus Zv_WM_GateSystemDraws(bool enable) { return wm().gate_system_draws(enable); }
// If the caller can look up reply_window, this returns at once and the result arrives there as a
// message; otherwise it blocks until the snapshot is taken or the wait times out.
ZvStatus Zv_WM_RequestSnapshot(int32_t window, int32_t surface, int32_t reply_window) {
  return wm().request_snapshot(window, surface, reply_window, caller());
}
void Zv_WM_SetDesktopSnapshot(int32_t surface, uint8_t option) {
  wm().set_desktop_snapshot(surface, option);
}
// Surface 0 sends the desktop back to its plain fill when it is next drawn.
void Zv_WM_ClearDesktopSnapshot() { wm().set_desktop_snapshot(0, 0); }
ZvStatus Zv_WM_SlideWindow(int32_t window, uint32_t duration_ms) {
  return wm().slide_window(window, duration_ms, caller());
}
ZvStatus Zv_WM_SetSurface(int32_t window, int32_t surface) {
  return wm().set_surface(window, surface, caller());
}
// Handle and error share the return value: a negative result is a negated status, and 0 means the
// window has no surface.
int32_t Zv_WM_GetSurface(int32_t window) { return wm().get_surface(window, caller()); }
ZvStatus Zv_WM_SetAlpha(int32_t window, uint8_t alpha) {
  return wm().set_alpha(window, alpha, caller());
}
ZvStatus Zv_WM_GetAlpha(int32_t window, uint8_t* out_alpha) {
  return wm().get_alpha(window, out_alpha, caller());
}
ZvStatus Zv_WM_SetBlend(int32_t window, bool blend) {
  return wm().set_blend(window, blend, caller());
}
ZvStatus Zv_WM_GetBlend(int32_t window, uint8_t* out_blend) {
  return wm().get_blend(window, out_blend, caller());
}
// A null rect removes the clip.
ZvStatus Zv_WM_SetPaintClip(int32_t window, const ZvWmRect* rect) {
  return wm().set_paint_clip(window, rect, caller());
}
ZvStatus Zv_WM_GetPaintClip(int32_t window, ZvWmRect* out_rect) {
  return wm().get_paint_clip(window, out_rect, caller());
}
ZvStatus Zv_WM_HasPaintClip(int32_t window, uint8_t* out_set) {
  return wm().has_paint_clip(window, out_set, caller());
}

ZvStatus Zv_WM_ProcessMessage(uint16_t type, uint16_t subtype, uint32_t value,
                              const void* payload) {
  return wm().process_message(type, subtype, value, payload);
}
// Returns the area that was drawn; an empty rectangle tells the caller that there is nothing to
// present.
ZvWmRect Zv_WM_DrawFrame(int32_t window, uint32_t target, uint8_t full, uint8_t present) {
  return wm().draw_frame(window, target, full != 0, present != 0);
}
// Nonzero posts a wake message to the GUI queue, zero turns on the frame ticks; neither happens
// when no work is pending.
ZvStatus WM_RequestFrame(uint8_t post) { return wm().request_frame(post != 0); }
ZvStatus WM_FrameTick(uint32_t flags) { return wm().frame_tick(flags); }
void WM_MarkTime(uint32_t mark) { wm().mark_time(mark); }
// out_marks may be null when the marks are only to be cleared; otherwise it needs room for the
// whole array of marks.
void Zv_WM_ReadTimingMarks(uint32_t* out_marks, uint8_t clear) {
  wm().read_timing_marks(out_marks, clear != 0);
}
