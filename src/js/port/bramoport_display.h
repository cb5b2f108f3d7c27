#pragma once
// The display as JavaScript modules see it: display events, auto-off, brightness, redraws and
// the always-on mode.

#include <cstdint>

void Zv_Bramoport_Display_RegisterEvents();
void Zv_Bramoport_Display_UnregisterEvents();
bool Zv_Bramoport_Display_GetAutoOff();
void Zv_Bramoport_Display_SetAutoOff(bool auto_off);
bool Zv_Bramoport_Display_IsOn();
void Zv_Bramoport_Display_SetOn(bool on);
void Zv_Bramoport_Display_Poke();
void Zv_Bramoport_Display_SetBrightnessFraction(double fraction);
void Zv_Bramoport_Display_SetBrightnessPreset(int32_t index);
void Zv_Bramoport_Display_ResetBrightness();
void Zv_Bramoport_Display_RequestRedraw();
void Zv_Bramoport_Display_RequestRedrawSoon();
bool Zv_Bramoport_Display_IsAodActive();
bool Zv_Bramoport_Display_IsAodEnabled();
bool Zv_Bramoport_Display_GetAppAodAllowed();
void Zv_Bramoport_Display_SetAppAodAllowed(bool allowed);
bool Zv_Bramoport_Display_IsAodAvailable();

namespace zv::js {

// The panel level (percent) for a fraction 0..1: truncated, and with an always-on mode
// snapped to 1, 40 or 100.
uint32_t brightness_for_fraction(double fraction, bool has_aod);

}  // namespace zv::js
