/*
 * Lets code work with windows through integer handles. An owner creates a window on its own queue
 * and invalidates it; the GUI thread then asks for the drawing through that queue, and the owner
 * hands over its command queue while the window is being painted. The closing group belongs to the
 * GUI thread's side of that cycle.
 */
#pragma once
// The window manager's public calls. Each finds the installed window manager and calls one of
// its methods; handles are looked up for the calling process. Statuses: 7 for a handle that
// names no window the caller may use, and the others listed with each method of
// zv::gui::WindowManager (window_manager.h).

#include <cstdint>

#include "base/status.h"
#include "gui/wm/wm_types.h"

using ZvWmMessageHandler = ZvStatus (*)(uint16_t type, uint16_t subtype, uint32_t value,
                                        const void* payload);
using ZvWmWindowCallback = void (*)(const ZvWmWindow* window);

ZvStatus Zv_WM_Init(int32_t gui_queue);
// Test the result for > 0, not for non-zero: failures are negative, such as −7 for an unknown
// parent.
int32_t Zv_WM_CreateWindowEx(const char* name, const ZvWmRect* rect, int32_t parent,
                             int32_t owner_queue, uint8_t system);
int32_t Zv_WM_CreateWindow(const char* name, const ZvWmRect* rect, int32_t parent,
                           int32_t owner_queue);
ZvStatus Zv_WM_DeleteWindow(int32_t window);
bool Zv_WM_IsWindow(int32_t window);
int32_t Zv_WM_GetDesktopWindow();
ZvStatus Zv_WM_SetEnabled(int32_t window, bool enabled);
ZvStatus Zv_WM_IsEnabled(int32_t window, uint8_t* out_enabled);
ZvStatus Zv_WM_SetVisible(int32_t window, bool visible);
ZvStatus Zv_WM_IsVisible(int32_t window, uint8_t with_ancestors, uint8_t* out_visible);
ZvStatus Zv_WM_IsShown(int32_t window, uint8_t* out_shown);
ZvStatus Zv_WM_IsDirty(int32_t window, uint8_t* out_dirty);
ZvStatus Zv_WM_SetRect(int32_t window, const ZvWmRect* rect);
ZvStatus Zv_WM_GetWindowRect(int32_t window, ZvWmRect* out_rect);
ZvStatus Zv_WM_GetScreenRect(int32_t window, ZvWmRect* out_rect);
ZvStatus Zv_WM_MoveBy(int32_t window, int16_t dx, int16_t dy);
ZvStatus Zv_WM_MoveTo(int32_t window, int16_t x, int16_t y);
ZvStatus Zv_WM_Resize(int32_t window, uint16_t w, uint16_t h);
// Inverse mappings: with the window at screen (10, 20), its point (5, 5) becomes (15, 25), and
// Zv_WM_ScreenToWindow leads back.
ZvStatus Zv_WM_WindowToScreen(int32_t window, int16_t x, int16_t y, ZvWmPoint* out_point);
ZvStatus Zv_WM_ScreenToWindow(int32_t window, int16_t x, int16_t y, ZvWmPoint* out_point);
ZvStatus Zv_WM_BringToFront(int32_t window);
ZvStatus Zv_WM_SendToBack(int32_t window);
ZvStatus Zv_WM_SetAlwaysOnTop(int32_t window, bool on_top);
ZvStatus Zv_WM_IsAlwaysOnTop(int32_t window, uint8_t* out_on_top);
ZvStatus Zv_WM_SetFocusState(int32_t window, uint32_t state);
ZvStatus Zv_WM_SetUserData(int32_t window, uintptr_t value);
ZvStatus Zv_WM_GetUserData(int32_t window, uintptr_t* out_value);
// The callback runs while "WM" is held, so it should be brief; records are pooled and reused, so
// it must not keep the pointer.
ZvStatus Zv_WM_ForEachWindow(ZvWmWindowCallback callback, uint32_t mode);

// A delayed request takes one of 20 entries shared by all windows, so a caller must expect status
// 2.
ZvStatus Zv_WM_InvalidateWindow(int32_t window, const ZvWmRect* rect, uint32_t delay_ms);
ZvStatus Zv_WM_PostMessage(const ZvWmMsg* message);
// Other messages are dispatched during the wait with "WM" released, so window state read before
// the call may be stale after it.
ZvStatus Zv_WM_SendMessageWaitReply(ZvWmMsg* message, uint32_t reply_kind, ZvWmMsg* reply,
                                    uint32_t timeout_ms, ZvWmMessageHandler handler);
ZvStatus Zv_WM_AckMessage(const ZvWmMsg* message);
ZvStatus Zv_WM_ReplyInput(const ZvWmMsg* message, uint32_t value);

// The GUI thread applies the state while the caller waits; called on that thread, it would wait
// for itself.
ZvStatus Zv_WM_DisplayOn();
ZvStatus Zv_WM_DisplayOff();
ZvStatus Zv_WM_EnterAod();
void Zv_WM_ApplyDisplayState();
bool Zv_WM_IsAodDisplay();
ZvStatus Zv_WM_GetAodState(uint8_t* out_state);
ZvStatus Zvpub_WM_Execute(int32_t window, int32_t command_queue);
ZvStatus Zv_WM_GateSystemDraws(bool enable);
ZvStatus Zv_WM_RequestSnapshot(int32_t window, int32_t surface, int32_t reply_window);
void Zv_WM_SetDesktopSnapshot(int32_t surface, uint8_t option);
void Zv_WM_ClearDesktopSnapshot();
ZvStatus Zv_WM_SlideWindow(int32_t window, uint32_t duration_ms);
ZvStatus Zv_WM_SetSurface(int32_t window, int32_t surface);
// Failure is −7 here, not the positive 7 of the status calls.
int32_t Zv_WM_GetSurface(int32_t window);
ZvStatus Zv_WM_SetAlpha(int32_t window, uint8_t alpha);
ZvStatus Zv_WM_GetAlpha(int32_t window, uint8_t* out_alpha);
ZvStatus Zv_WM_SetBlend(int32_t window, bool blend);
ZvStatus Zv_WM_GetBlend(int32_t window, uint8_t* out_blend);
ZvStatus Zv_WM_SetPaintClip(int32_t window, const ZvWmRect* rect);
ZvStatus Zv_WM_GetPaintClip(int32_t window, ZvWmRect* out_rect);
ZvStatus Zv_WM_HasPaintClip(int32_t window, uint8_t* out_set);

ZvStatus Zv_WM_ProcessMessage(uint16_t type, uint16_t subtype, uint32_t value,
                              const void* payload);
// Takes "WM Frame" and then "WM", so the caller must hold neither.
ZvWmRect Zv_WM_DrawFrame(int32_t window, uint32_t target, uint8_t full, uint8_t present);
ZvStatus WM_RequestFrame(uint8_t post);
ZvStatus WM_FrameTick(uint32_t flags);
void WM_MarkTime(uint32_t mark);
void Zv_WM_ReadTimingMarks(uint32_t* out_marks, uint8_t clear);
