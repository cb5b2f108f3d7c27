#pragma once
// The simulated button driver: the watch's three buttons (0 "up", 1 "back", 2 "down"), pressed
// and released by desktop keys and by the front end, and read by the button service through
// the calls it would use on the watch. Pins are active low.
//
// The pressed flags are single bytes written by the injecting thread and read by the service
// thread without a lock; the interrupt callback is installed once by the button service.

#include <cstdint>

using ZvDriversButtonIrqCallback = void (*)(uint32_t button, uint32_t pressed);

// Clears the interrupt callback and releases every button; 0.
int32_t Zv_DriversButton_Init();
// 1 for buttons 0 to 2; any other number is fatal.
uint8_t Zv_DriversButton_IsPresent(uint32_t button);
// Installs the interrupt callback and returns the previous one; installing a different callback
// while one is set is fatal (the same one again is allowed).
ZvDriversButtonIrqCallback Zv_DriversButton_SetIrqCallback(ZvDriversButtonIrqCallback callback);
// Re-arms a button's interrupt after the button service has handled it: nothing to do here.
void Zv_DriversButton_EnableIrq(uint32_t button);
// The pin level: 0 while pressed, 1 while released; a number above 2 is fatal.
uint8_t Zv_DriversButton_ReadPin(uint32_t button);
// Records the press or release and calls the interrupt callback with (button, pressed) when
// one is installed; a number above 2 is fatal.
void Zv_DriversButton_Inject(uint32_t button, uint8_t pressed);
