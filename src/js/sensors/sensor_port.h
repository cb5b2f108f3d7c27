#pragma once
// The sensor port: the simulated motion-sensor hub, the altimeter and the body-presence
// service as the sensor modules use them. Its fields live with the sensor registry (from the
// first sensor module's require to the API's tear-down). App thread only.

#include <cstdint>

#include "base/vos/timers.h"
#include "host/sensors/sensor_hub.h"

// One motion sensor of the hub as the port keeps it.
struct ZvJsHubState {
  int32_t handle;      // 0: not open
  uint16_t frequency;  // kept frequency 1..100; 0 without a successful start
  int32_t countdown;   // hub samples still to drop
};

struct ZvJsSensorPortFields {
  ZvJsHubState hubs[kzv_sensor_count];
  int32_t body_presence_handle;
  int32_t altimeter_handle;
  ZvTimerId altimeter_timer;
  // The heart-rate and PPG libraries' callbacks are registered (one registration feeds every
  // object of the kind).
  uint8_t heart_rate_registered;
  uint8_t ppg_registered;
};

// A motion sample after conversion (accelerometer and gyroscope: x, y, z; orientation:
// scalar, i, j, k), with the hub's millisecond time.
struct ZvJsMotionSample {
  float values[4];
  float timestamp;
};

// The registry's port fields; none before the first sensor module was required.
ZvJsSensorPortFields* Zv_JsApi_Sensor_PortFields();

// Presence by capability: 0 accelerometer, 1 altimeter, 3 gyroscope, 4 orientation.
bool Zv_Bramoport_Sensor_IsPresent(uint32_t capability);

// Opens and starts the hub sensor at `frequency` (capped at 100) for the app's queue; false
// only when the hub refuses with status 18.
bool Zv_Bramoport_Sensor_HubStart(uint32_t sensor, int32_t frequency);
void Zv_Bramoport_Sensor_HubStop(uint32_t sensor);
// Reads what the hub holds, keeps one sample in 100 / frequency after the start's drop and
// converts them; the number written (at most 14).
uint32_t Zv_Bramoport_Sensor_HubRead(uint32_t sensor, ZvJsMotionSample* out);
// The conversions of raw hub values.
float Zv_Bramoport_Sensor_AccelToSi(int16_t value);
float Zv_Bramoport_Sensor_GyroToSi(int16_t value);
float Zv_Bramoport_Sensor_QuaternionToFloat(int32_t value);

// Altimeter: registration, sampling timer (message 13/20) and its last sample.
bool Zv_Bramoport_Altimeter_Start(int32_t rate_hz);
void Zv_Bramoport_Altimeter_Stop();
int32_t Zv_Bramoport_Altimeter_Read(float* out_pressure, float* out_timestamp);
void Zv_Bramoport_Altimeter_OnTimer();
// The sampling timer's period code for a rate: 1 Hz every second, 2 Hz every 500 ms, any other
// rate every 100 ms.
uint32_t Zv_Bramoport_Altimeter_PeriodCode(int32_t rate_hz);

// Body presence.
void Zv_Bramoport_BodyPresence_Start();
void Zv_Bramoport_BodyPresence_Stop();
void Zv_Bramoport_BodyPresence_ReadNow();

// Heart rate and PPG through the app-side libraries; each start answers whether the stream
// runs.
bool Zv_Bramoport_HeartRate_Start();
void Zv_Bramoport_HeartRate_Stop();
bool Zv_Bramoport_Ppg_Start();
void Zv_Bramoport_Ppg_Stop();
