#pragma once
// The entry points of the sensor and device-state modules: the require table's init, get and
// deinit of each, and the handlers the runner's message switch calls. App thread only.

#include <cstdint>

#include "quickjs.h"

// Motion and environment sensors (index: the require table's).
void Zv_JsApi_Accelerometer_Init(uint32_t index);
JSValue Zv_JsApi_Accelerometer_Get(uint32_t index);
void Zv_JsApi_Gyroscope_Init(uint32_t index);
JSValue Zv_JsApi_Gyroscope_Get(uint32_t index);
void Zv_JsApi_Orientation_Init(uint32_t index);
JSValue Zv_JsApi_Orientation_Get(uint32_t index);
void Zv_JsApi_Barometer_Init(uint32_t index);
JSValue Zv_JsApi_Barometer_Get(uint32_t index);
void Zv_JsApi_BodyPresence_Init(uint32_t index);
JSValue Zv_JsApi_BodyPresence_Get(uint32_t index);
// Heart rate and PPG, fed by the app-side libraries.
void Zv_JsApi_HeartRate_Init(uint32_t index);
JSValue Zv_JsApi_HeartRate_Get(uint32_t index);
void Zv_JsApi_HeartRatePpg_Init(uint32_t index);
JSValue Zv_JsApi_HeartRatePpg_Get(uint32_t index);
// Every sensor module's deinit: the sensors are stopped once, by the Sensor base.
void Zv_JsApi_Sensors_Deinit(uint32_t index);
// Message handlers: the hub's data for a motion sensor (65, 49, 55), the altimeter's new
// sample (3) and its sampling timer (13/20), the body-presence change (52/3, 52/4).
void Zv_JsApi_Motion_OnData(uint16_t message_type);
void Zv_JsApi_Barometer_OnSample();
void Zv_JsApi_Barometer_OnTimer();
void Zv_JsApi_BodyPresence_OnChange(uint16_t subtype);

// Clock and haptics.
void Zv_JsApi_Clock_Init(uint32_t index);
JSValue Zv_JsApi_Clock_Get(uint32_t index);
void Zv_JsApi_Clock_Deinit(uint32_t index);
// A tick at `now` (UTC seconds); `resumed`: the app's resume, delivered with the display off.
void Zv_JsApi_Clock_OnTick(uint32_t now, bool resumed);
void Zv_JsApi_Haptics_Init(uint32_t index);
JSValue Zv_JsApi_Haptics_Get(uint32_t index);
void Zv_JsApi_Haptics_Deinit(uint32_t index);

// Display.
void Zv_JsApi_Display_Init(uint32_t index);
JSValue Zv_JsApi_Display_Get(uint32_t index);
void Zv_JsApi_Display_Deinit(uint32_t index);
void Zv_JsApi_Display_OnChange();
// The display as scripts see it (the clock's ticks pause while it is off).
bool Zv_JsApi_Display_IsOn();

// Geolocation: position updates (10/2) and the time-out timer (13/90).
void Zv_JsApi_Geolocation_Init(uint32_t index);
JSValue Zv_JsApi_Geolocation_Get(uint32_t index);
void Zv_JsApi_Geolocation_Deinit(uint32_t index);
void Zv_JsApi_Geolocation_OnPosition();
void Zv_JsApi_Geolocation_OnTimeout();

// System: the memory-pressure poll (13/87).
void Zv_JsApi_System_Init(uint32_t index);
JSValue Zv_JsApi_System_Get(uint32_t index);
void Zv_JsApi_System_Deinit(uint32_t index);
void Zv_JsApi_System_PollMemoryPressure();

// Power.
void Zv_JsApi_Power_Init(uint32_t index);
JSValue Zv_JsApi_Power_Get(uint32_t index);
void Zv_JsApi_Power_Deinit(uint32_t index);
void Zv_JsApi_Power_OnChargerChange();
void Zv_JsApi_Power_OnBatteryChange();
