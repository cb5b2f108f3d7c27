#pragma once
// The simulated display panel's driver as the display service and the window manager see it:
// a stored brightness and fixed answers. (Clearing the frame needs the GL context and lives
// with the SDL display.)

#include <cstdint>

#include "base/status.h"

// Values 101..254 are stored as 100; others (255: no level set) as they are.
void Zv_DisplayDriver_SetBrightness(uint32_t value);
uint32_t Zv_DisplayDriver_GetBrightness();
// Clears the record's three status words. Statuses: 0.
ZvStatus Zv_DisplayDriver_GetStatus(uint32_t* out_record);
// Sets the delay to 200 and the record's first word to 25. Statuses: 0.
ZvStatus Zv_DisplayDriver_Step(uint32_t argument, uint32_t* out_delay, uint32_t* out_record);
ZvStatus Zv_DisplayDriver_Init();
void Zv_DisplayDriver_OnDisplayOn();
void Zv_DisplayDriver_Hook1();
void Zv_DisplayDriver_Hook2();
