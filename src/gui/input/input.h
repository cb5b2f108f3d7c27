#pragma once
// The window manager's input calls. Each reaches the installed input router (fatal when none
// is); the hooks are what the button service and the display service call.

#include <cstdint>

#include "base/status.h"
#include "host/sdl/sdl_display.h"

// The button service's handler: the button in bits 0..1, the event in bits 3..6; 0.
int WM_ButtonCallback(uint32_t code);
// The display service's touch hook: 0; 259 while touches are disabled.
int32_t WM_TouchCallback(ZvTouchSample* sample, uint32_t large_object, uint32_t value,
                         uint32_t time_ms);
// A button event as the test console or the simulator's button input makes it; 0.
ZvStatus Zv_WM_InjectButton(uint32_t code);
// A touch as the control server or the test console makes it: kind (host/support/touch_kinds.h)
// down, up or move (another carries no kind), x and y in display pixels, the millisecond
// time. The sample goes to the touch hook exactly as a pointer touch would. Returns 0.
int32_t Zv_WM_InjectTouch(uint32_t kind, uint16_t x, uint16_t y, uint32_t time_ms);
// Gestures 1..5: 0; another type is returned unchanged.
uint32_t Zv_WM_InjectGesture(uint32_t type);
ZvStatus Zv_WM_EnableTouch(bool enabled);
bool Zv_WM_SetWakeOnTouch(bool on);
ZvStatus Zv_WM_SetLargeObjectDetection(bool on);
int32_t Zv_WM_SetInputNoticeQueue(int32_t queue);
ZvStatus Zv_WM_SetButtonClaim(uint8_t value, uint32_t category, uint32_t code);
ZvStatus Zv_WM_GetButtonClaim(uint8_t* out_value, uint32_t category, uint32_t code);
ZvStatus Zv_WM_ClearButtonClaims();
// GUI thread: forgets the touch's capture (and the monitor) and sends each a cancel.
void WM_TouchCancelCurrent(uint32_t time_ms, bool also_monitor);
void WM_ResetTouch();
