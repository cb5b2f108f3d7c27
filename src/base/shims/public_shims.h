#pragma once
// The public service entry points (Zvpub) of the simulated devices, and fixed answers for
// device features the simulator does not have.
//
// The devices themselves live in the host subsystem above this one, so the forwarding shims
// call them through a table of functions that the host registers at start-up
// (zv::shims::set_device_services). Until it is registered the getters answer 0 and the
// other shims answer 3.

#include <cstddef>
#include <cstdint>

#include "base/shims/device_records.h"
#include "base/status.h"

namespace zv::shims {

struct DeviceServices {
  uint32_t (*activity_get_steps)(uint8_t adjusted);
  uint16_t (*activity_get_calories)(uint8_t adjusted);
  uint32_t (*activity_get_distance)(uint8_t adjusted);
  uint16_t (*activity_get_elevation_gain)(uint8_t adjusted);
  uint16_t (*activity_get_active_minutes)(uint8_t adjusted);
  ZvStatus (*altimeter_start)(int32_t client_queue);
  ZvStatus (*altimeter_stop)();
  ZvStatus (*altimeter_ack)();
  ZvStatus (*altimeter_get_sample)(int32_t handle, ZvAltimeterSample* out);
  ZvStatus (*altimeter_is_present)(bool* out);
  int32_t (*body_presence_register)(int32_t client_queue);
  ZvStatus (*body_presence_unregister)();
  ZvStatus (*body_presence_start)();
  ZvStatus (*body_presence_stop)();
  ZvStatus (*body_presence_is_on_wrist)(uint8_t* out);
  ZvStatus (*motion_is_present)(bool* out);
};

// Registers the host's device functions (null unregisters). The record must outlive its use.
void set_device_services(const DeviceServices* services);

}  // namespace zv::shims

// Activity counters (adjusted flag: non-zero for the adjusted value).
uint32_t Zvpub_Activity_GetSteps(uint8_t adjusted);
uint16_t Zvpub_Activity_GetCalories(uint8_t adjusted);
uint32_t Zvpub_Activity_GetDistance(uint8_t adjusted);
uint16_t Zvpub_Activity_GetElevationGain(uint8_t adjusted);
uint16_t Zvpub_Activity_GetActiveMinutes(uint8_t adjusted);
// A value in tenths to whole units (integer division).
uint16_t Zvpub_Activity_FromTenths(uint16_t tenths);

// Altimeter. Start returns the callee's status negated. GetSample copies the time stamp and
// the pressure when the callee gives 0 (1 for a null record).
int32_t Zvpub_Altimeter_Start(int32_t client_queue);
ZvStatus Zvpub_Altimeter_Stop();
ZvStatus Zvpub_Altimeter_Ack();
ZvStatus Zvpub_Altimeter_GetSample(int32_t handle, ZvpubAltimeterSample* out);
ZvStatus Zvpub_Altimeter_IsPresent(bool* out);

// Body presence.
int32_t Zvpub_BodyPresence_Register(int32_t client_queue);
ZvStatus Zvpub_BodyPresence_Unregister();
ZvStatus Zvpub_BodyPresence_Start();
ZvStatus Zvpub_BodyPresence_Stop();
ZvStatus Zvpub_BodyPresence_IsOnWrist(uint8_t* out);

// Motion sensors.
ZvStatus Zvpub_Gyroscope_IsPresent(bool* out);
ZvStatus Zvpub_Orientation_IsPresent(bool* out);
// Out flag 0; 7 for a null out.
ZvStatus Zvpub_Accelerometer_GetFlag(uint8_t* out);

// Activity history: nothing is stored. Read gives 0 (nothing read). Each series fills
// min(count, 6) values from its first value by its step; a null array or a count of 0 gives 1.
int32_t Zvpub_ActivityHistory_Read(void* buffer, uint32_t size);
ZvStatus Zvpub_ActivityHistory_GetSeries0(uint32_t* values, uint32_t count);
ZvStatus Zvpub_ActivityHistory_GetSeries1(uint32_t* values, uint32_t count);
ZvStatus Zvpub_ActivityHistory_GetSeries2(uint32_t* values, uint32_t count);
ZvStatus Zvpub_ActivityHistory_GetSeries3(uint32_t* values, uint32_t count);
ZvStatus Zvpub_ActivityHistory_GetSeries4(uint32_t* values, uint32_t count);
ZvStatus Zvpub_ActivityHistory_GetSeries5(uint32_t* values, uint32_t count);

// Optical pulse sensor: absent.
uint32_t Zvpub_Ppg_GetChannelCount();
int32_t Zvpub_Ppg_Open();
ZvStatus Zvpub_Ppg_Close(int32_t handle);
ZvStatus Zvpub_Ppg_Start(int32_t handle);
ZvStatus Zvpub_Ppg_Stop(int32_t handle);
ZvStatus Zvpub_Ppg_ReadSamples(int32_t handle, void* buffer, uint32_t count);

// Device information.
ZvStatus Zvpub_DeviceInfo_GetColor(uint32_t* out);
ZvStatus Zvpub_DeviceInfo_CheckLocalTime();
// Copies "Ostiv", cut to the buffer and always terminated (nothing for a null buffer or size 0).
ZvStatus Zvpub_DeviceInfo_GetModelName(char* buffer, size_t size);

int32_t plixStart();
ZvStatus Zvsys_AppTimeout_SetEnabled(bool enabled);
int32_t Zvsys_AppTimeout_GetEnabled();
int32_t Zvsys_AppTimeout_IsEnabled();
ZvStatus Zvsys_AppCompat_SetEnabled(bool enabled);
void Zvsys_Boot_Checkpoint();
ZvStatus Zvsys_Stub_RegisterSwitcherQueue(int32_t queue);
int32_t Zvsys_Stub_IsModeActive();
