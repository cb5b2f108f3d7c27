#pragma once
// The sensor port: the simulated motion-sensor hub, the altimeter and the body-presence
// service as the sensor modules use them. Its fields live with the sensor registry (from the
// first sensor module's require to the API's tear-down). App thread only.

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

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

namespace zv::js {

// A motion value in SI units: full scale 32767 is `Scale` / 2^20, kept in 20-bit fixed point
// (value × Scale / 32767, the integer quotient truncated). The accelerometer's full scale is
// 4 g (39.2266 m/s²), the gyroscope's 2000 degrees per second (34.9066 rad/s).
inline constexpr int64_t accel_scale = 41132071;
inline constexpr int64_t gyro_scale = 36602207;

// The quotient without a 64-bit division, three per sample at up to 100 samples a second:
// value × Scale is below 2^42, so its double product with Scale / 32767 is within 2^-25 of the
// true quotient, which is either whole or at least 1/32767 from a whole number. A nudge of
// 2^-20 away from zero therefore truncates to the same integer in every case (the tests
// compare all 65536 values).
template <int64_t Scale>
inline float motion_to_si(int16_t value) {
  constexpr double per_count = static_cast<double>(Scale) / 32767.0;
  constexpr double nudge = 1.0 / 1048576.0;
  const double quotient = static_cast<double>(value) * per_count;
  const auto q = static_cast<int32_t>(quotient + (value < 0 ? -nudge : nudge));
  return static_cast<float>(q) * (1.0f / 1048576.0f);
}

// The same for x, y and z of a motion sample at once, in lanes 0 to 2 (lane 3 is the reserved
// field's and means nothing).
template <int64_t Scale>
inline __m128 motion_to_si3(const ZvSensorMotion& motion) {
  const __m128d per_count = _mm_set1_pd(static_cast<double>(Scale) / 32767.0);
  const __m128d nudge = _mm_set1_pd(1.0 / 1048576.0);
  const __m128d sign = _mm_set1_pd(-0.0);
  __m128i raw;
  std::memcpy(&raw, &motion, sizeof(int64_t));  // x, y, z, reserved
  const __m128i values = _mm_srai_epi32(_mm_unpacklo_epi16(raw, raw), 16);
  __m128d xy = _mm_mul_pd(_mm_cvtepi32_pd(values), per_count);
  __m128d zr = _mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(values, values)), per_count);
  xy = _mm_add_pd(xy, _mm_or_pd(_mm_and_pd(xy, sign), nudge));
  zr = _mm_add_pd(zr, _mm_or_pd(_mm_and_pd(zr, sign), nudge));
  const __m128i q = _mm_unpacklo_epi64(_mm_cvttpd_epi32(xy), _mm_cvttpd_epi32(zr));
  return _mm_mul_ps(_mm_cvtepi32_ps(q), _mm_set1_ps(1.0f / 1048576.0f));
}

// A unit quaternion component in Q30.
inline float quaternion_to_float(int32_t value) {
  return static_cast<float>(value / 1024) * (1.0f / 1048576.0f);
}

// A hub sample of `Sensor` (kzv_sensor_*) converted: x, y, z and 0, or scalar, i, j, k.
template <uint32_t Sensor>
inline void hub_sample_to_si(const ZvSensorSample& raw, ZvJsMotionSample& out) {
  out.timestamp = static_cast<float>(raw.timestamp);
  if constexpr (Sensor == kzv_sensor_orientation) {
    out.values[0] = quaternion_to_float(raw.quaternion.w);
    out.values[1] = quaternion_to_float(raw.quaternion.x);
    out.values[2] = quaternion_to_float(raw.quaternion.y);
    out.values[3] = quaternion_to_float(raw.quaternion.z);
  } else {
    constexpr int64_t scale = Sensor == kzv_sensor_accelerometer ? accel_scale : gyro_scale;
    out.values[0] = motion_to_si<scale>(raw.motion.x);
    out.values[1] = motion_to_si<scale>(raw.motion.y);
    out.values[2] = motion_to_si<scale>(raw.motion.z);
    out.values[3] = 0;
  }
}

}  // namespace zv::js

// The registry's port fields; none before the first sensor module was required.
ZvJsSensorPortFields* Zv_JsApi_Sensor_PortFields();

// Presence by capability: 0 accelerometer, 1 altimeter, 3 gyroscope, 4 orientation.
bool Zv_Bramoport_Sensor_IsPresent(uint32_t capability);

// Opens and starts the hub sensor at `frequency` (capped at 100) for the app's queue; false
// only when the hub refuses with status 18.
bool Zv_Bramoport_Sensor_HubStart(uint32_t sensor, int32_t frequency);
void Zv_Bramoport_Sensor_HubStop(uint32_t sensor);
// Reads what the hub holds into `out` (room for kzv_sensor_batch_capacity) and keeps one
// sample in 100 / frequency after the start's drop, in order at the front, unconverted; the
// number kept.
uint32_t Zv_Bramoport_Sensor_HubRead(uint32_t sensor, ZvSensorSample* out);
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
