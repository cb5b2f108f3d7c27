/*
 * Answers the public device calls, either by forwarding them to functions the host has registered
 * or with fixed values. A forwarding call fetches its function through one helper, and a missing
 * function leads to a fallback: zero for the activity counters, an error status or its negation
 * for the rest. The only state here is the pointer to the host's table, so the calls can be made
 * before registration and begin to reach the host once it is set.
 */
#include "base/shims/public_shims.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "base/sys/debug_log.h"

namespace zv::shims {

namespace {

std::atomic<const DeviceServices*> s_devices{nullptr};

// The registered function `member`, or null while the host has not registered.
template <typename Fn>
Fn device(Fn DeviceServices::*member) {
  // The table pointer is read once per call, so the check and the member access use the same
  // table. A null member inside a registered table looks the same to callers as no table at all.
  const DeviceServices* devices = s_devices.load();
  return devices != nullptr ? devices->*member : nullptr;
}

// Value number i of a series is first + i * step, counted from 0.
struct Series {
  uint32_t first;
  uint32_t step;
};

// The index is the number in the GetSeries names. Series 1, for example, gives 1500, 1650, 1800,
// 1950, 2100 and 2250.
constexpr Series s_series[6] = {{1000, 500}, {1500, 150}, {100000, 50000},
                                {0, 1000},   {10, 20},    {50, 5}};
constexpr uint32_t series_length = 6;

// The series number is not checked, so callers must pass 0 to 5.
ZvStatus fill_series(int series, uint32_t* values, uint32_t count) {
  if (values == nullptr || count == 0) return kzv_invalid_param;
  // A count above six still succeeds, but the elements after the sixth keep their old contents.
  // With a count of 10, values[6] to values[9] are not written.
  const uint32_t filled = std::min(count, series_length);
  for (uint32_t i = 0; i < filled; ++i) values[i] = s_series[series].first + i * s_series[series].step;
  return kzv_ok;
}

}  // namespace

void set_device_services(const DeviceServices* services) { s_devices.store(services); }

}  // namespace zv::shims

using zv::shims::device;
using zv::shims::DeviceServices;

uint32_t Zvpub_Activity_GetSteps(uint8_t adjusted) {
  auto fn = device(&DeviceServices::activity_get_steps);
  return fn ? fn(adjusted) : 0;
}

uint16_t Zvpub_Activity_GetCalories(uint8_t adjusted) {
  auto fn = device(&DeviceServices::activity_get_calories);
  return fn ? fn(adjusted) : 0;
}

uint32_t Zvpub_Activity_GetDistance(uint8_t adjusted) {
  auto fn = device(&DeviceServices::activity_get_distance);
  return fn ? fn(adjusted) : 0;
}

uint16_t Zvpub_Activity_GetElevationGain(uint8_t adjusted) {
  auto fn = device(&DeviceServices::activity_get_elevation_gain);
  return fn ? fn(adjusted) : 0;
}

uint16_t Zvpub_Activity_GetActiveMinutes(uint8_t adjusted) {
  auto fn = device(&DeviceServices::activity_get_active_minutes);
  return fn ? fn(adjusted) : 0;
}

// The remainder is dropped, not rounded: 129 gives 12.
uint16_t Zvpub_Activity_FromTenths(uint16_t tenths) { return tenths / 10; }

int32_t Zvpub_Altimeter_Start(int32_t client_queue) {
  auto fn = device(&DeviceServices::altimeter_start);
  // The host function returns a plain status, so the sign is changed here: 0 stays 0, and a
  // missing function gives -3.
  return -static_cast<int32_t>(fn ? fn(client_queue) : kzv_error);
}

ZvStatus Zvpub_Altimeter_Stop() {
  auto fn = device(&DeviceServices::altimeter_stop);
  return fn ? fn() : kzv_error;
}

ZvStatus Zvpub_Altimeter_Ack() {
  auto fn = device(&DeviceServices::altimeter_ack);
  return fn ? fn() : kzv_error;
}

ZvStatus Zvpub_Altimeter_GetSample(int32_t handle, ZvpubAltimeterSample* out) {
  if (out == nullptr) return kzv_invalid_param;
  auto fn = device(&DeviceServices::altimeter_get_sample);
  if (fn == nullptr) return kzv_error;
  // The host fills a local record of 12 bytes, because the caller's record has only 8 and no room
  // for the last word. The caller's record is written only on success and otherwise keeps its
  // contents.
  ZvAltimeterSample sample{};
  const ZvStatus status = fn(handle, &sample);
  if (status == kzv_ok) {
    out->timestamp = sample.timestamp;
    out->pressure = sample.pressure;
  }
  return status;
}

ZvStatus Zvpub_Altimeter_IsPresent(bool* out) {
  auto fn = device(&DeviceServices::altimeter_is_present);
  // The out pointer is handed on unchecked, and nothing is written to it when the function is
  // missing.
  return fn ? fn(out) : kzv_error;
}

int32_t Zvpub_BodyPresence_Register(int32_t client_queue) {
  auto fn = device(&DeviceServices::body_presence_register);
  // Unlike the altimeter's start, the host function already returns a signed handle or negated
  // status, so only the fallback is negated here.
  return fn ? fn(client_queue) : zv_negated(kzv_error);
}

ZvStatus Zvpub_BodyPresence_Unregister() {
  auto fn = device(&DeviceServices::body_presence_unregister);
  return fn ? fn() : kzv_error;
}

ZvStatus Zvpub_BodyPresence_Start() {
  auto fn = device(&DeviceServices::body_presence_start);
  return fn ? fn() : kzv_error;
}

ZvStatus Zvpub_BodyPresence_Stop() {
  auto fn = device(&DeviceServices::body_presence_stop);
  return fn ? fn() : kzv_error;
}

ZvStatus Zvpub_BodyPresence_IsOnWrist(uint8_t* out) {
  auto fn = device(&DeviceServices::body_presence_is_on_wrist);
  return fn ? fn(out) : kzv_error;
}

ZvStatus Zvpub_Gyroscope_IsPresent(bool* out) {
  // Gyroscope and orientation share one host function, so presence cannot be set for one without
  // the other.
  auto fn = device(&DeviceServices::motion_is_present);
  return fn ? fn(out) : kzv_error;
}

ZvStatus Zvpub_Orientation_IsPresent(bool* out) {
  auto fn = device(&DeviceServices::motion_is_present);
  return fn ? fn(out) : kzv_error;
}

ZvStatus Zvpub_Accelerometer_GetFlag(uint8_t* out) {
  // A null pointer gives the invalid-handle status here, while the altimeter sample and the series
  // give invalid-param.
  if (out == nullptr) return kzv_invalid_handle;
  *out = 0;
  return kzv_ok;
}

int32_t Zvpub_ActivityHistory_Read(void*, uint32_t) { return 0; }

ZvStatus Zvpub_ActivityHistory_GetSeries0(uint32_t* values, uint32_t count) {
  return zv::shims::fill_series(0, values, count);
}
ZvStatus Zvpub_ActivityHistory_GetSeries1(uint32_t* values, uint32_t count) {
  return zv::shims::fill_series(1, values, count);
}
ZvStatus Zvpub_ActivityHistory_GetSeries2(uint32_t* values, uint32_t count) {
  return zv::shims::fill_series(2, values, count);
}
ZvStatus Zvpub_ActivityHistory_GetSeries3(uint32_t* values, uint32_t count) {
  return zv::shims::fill_series(3, values, count);
}
ZvStatus Zvpub_ActivityHistory_GetSeries4(uint32_t* values, uint32_t count) {
  return zv::shims::fill_series(4, values, count);
}
ZvStatus Zvpub_ActivityHistory_GetSeries5(uint32_t* values, uint32_t count) {
  return zv::shims::fill_series(5, values, count);
}

uint32_t Zvpub_Ppg_GetChannelCount() { return 0; }
// Negated because the return value is a handle: callers see -3, which cannot be taken for a
// positive handle. The calls below ignore their handle and return the plain status.
int32_t Zvpub_Ppg_Open() { return zv_negated(kzv_error); }
ZvStatus Zvpub_Ppg_Close(int32_t) { return kzv_error; }
ZvStatus Zvpub_Ppg_Start(int32_t) { return kzv_error; }
ZvStatus Zvpub_Ppg_Stop(int32_t) { return kzv_error; }
ZvStatus Zvpub_Ppg_ReadSamples(int32_t, void*, uint32_t) { return kzv_error; }

ZvStatus Zvpub_DeviceInfo_GetColor(uint32_t* out) {
  // A null pointer is accepted and still reported as success.
  if (out != nullptr) *out = 0;
  return kzv_ok;
}

// 9: the port layer leaves its times unadjusted.
ZvStatus Zvpub_DeviceInfo_CheckLocalTime() { return static_cast<ZvStatus>(9); }

ZvStatus Zvpub_DeviceInfo_GetModelName(char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return kzv_ok;
  // snprintf cuts the name to size - 1 characters and terminates it, so a size of 4 gives "Ost".
  // The cut is not reported, as the status is ok either way.
  std::snprintf(buffer, size, "%s", "Ostiv");
  return kzv_ok;
}

int32_t plixStart() {
  zv::sys::raw_print("plixStart now a no-op\n");
  return 0;
}

// The setting is not stored, so both getters below answer 1 even after a call with false.
ZvStatus Zvsys_AppTimeout_SetEnabled(bool) { return kzv_ok; }
int32_t Zvsys_AppTimeout_GetEnabled() { return 1; }
int32_t Zvsys_AppTimeout_IsEnabled() { return 1; }
ZvStatus Zvsys_AppCompat_SetEnabled(bool) { return kzv_ok; }
void Zvsys_Boot_Checkpoint() {}
ZvStatus Zvsys_Stub_RegisterSwitcherQueue(int32_t) { return kzv_ok; }
int32_t Zvsys_Stub_IsModeActive() { return 0; }
