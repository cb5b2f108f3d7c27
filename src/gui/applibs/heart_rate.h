#pragma once
// App-side heart-rate and PPG libraries: an app registers callbacks, the library opens the
// device service for the app's queue when the first consumer needs it, turns the service's
// queue messages (handed over by the app's message hook) into calls of the callbacks, and
// answers queries from its cached reading. State lives per app in a client data block of the
// app's context; callbacks run on the app's own thread, inside its message handling.
//
// The simulated heart-rate service keeps one listener queue and issues no handle: every
// registration with callback opens and starts it again, and the last app to close it leaves
// no listener at all, for any app.

#include <cstddef>
#include <cstdint>

#include "base/status.h"

struct ZvGuiAppContext;

struct ZvHeartRateReading {
  int32_t handle;  // the service handle; 0 with the simulated service
  uint8_t bpm;
  uint8_t valid;  // 1 when the confidence is non-zero
  uint32_t quality;
  uint8_t confidence;
};
static_assert(sizeof(ZvHeartRateReading) == 16);

using tHeartRateCallback = void (*)(const ZvHeartRateReading* reading, void* user_data);

struct ZvHeartRateZoneInfo {
  uint8_t code;     // bit 0 custom zones, bits 1..2 the zone
  uint8_t percent;  // position within the zone's range
};

inline constexpr uint16_t kzv_hr_reading_subtype = 128;
inline constexpr uint16_t kzv_hr_lost_subtype = 129;

// Statuses: 1 null context or function; 15 before Zvapps_Lib_HeartRateInit for the app.
ZvStatus Zvapps_Lib_HeartRateInit(ZvGuiAppContext* app);
ZvStatus Zvapps_Lib_HeartRateRegisterWithCallback(ZvGuiAppContext* app, tHeartRateCallback callback,
                                                  void* user_data, uint8_t call_now);
ZvStatus Zvapps_Lib_HeartRateUnregisterWithCallback(ZvGuiAppContext* app,
                                                    tHeartRateCallback callback, void* user_data);
ZvStatus Zvapps_Lib_HeartRateRegisterCallback(ZvGuiAppContext* app, tHeartRateCallback callback,
                                              void* user_data, uint8_t call_now);
ZvStatus Zvapps_Lib_HeartRateUnregisterCallback(ZvGuiAppContext* app, tHeartRateCallback callback,
                                                void* user_data);
ZvStatus Zvapps_Lib_HeartRateStart(ZvGuiAppContext* app);
ZvStatus Zvapps_Lib_HeartRateStop(ZvGuiAppContext* app);
// Whether the app has the library's block (a message for an app without one is not the
// library's to handle).
bool Zvapps_Lib_HeartRateIsInitialised(ZvGuiAppContext* app);
// Message type 8: 8 handled; 12 another subtype; 1 a reading without its word.
uint32_t Zvapps_Lib_HeartRateEvent(ZvGuiAppContext* app, uint16_t subtype, const void* payload);
void Zvapps_Lib_HeartRateGetReading(ZvGuiAppContext* app, ZvHeartRateReading* out);
void Zvapps_Lib_HeartRateGetZone(ZvGuiAppContext* app, ZvHeartRateZoneInfo* out);
uint8_t Zvapps_Lib_HeartRateGetZoneIndex(const ZvHeartRateReading* reading);
bool Zvapps_Lib_HeartRateHasRestingRate();
bool Zvapps_Lib_HeartRateHasCustomZones();
// The user's maximum heart rate as the profile's unsigned byte; 220 when it reports 0.
uint8_t Zvapps_Lib_HeartRateMaximum();

// PPG. A sample set: 16 bytes of header, then 208 bytes per channel.
inline constexpr uint32_t kzv_ppg_samples_per_channel = 25;
struct ZvPpgChannel {
  float tx[kzv_ppg_samples_per_channel];
  float rx[kzv_ppg_samples_per_channel];
  uint32_t type;  // 0 green, 1 red, 2 ir
  uint8_t flags;  // bit 0 invalid, bit 1 discontinuity
};
static_assert(sizeof(ZvPpgChannel) == 208);
struct ZvPpgSampleSet {
  uint16_t channel_count;  // in a caller's buffer: the channels it has room for
  uint16_t sample_count;
  uint8_t reserved[4];
  uint64_t timestamp;
  ZvPpgChannel channels[1];  // channel_count of them
};
static_assert(offsetof(ZvPpgSampleSet, channels) == 16);
inline constexpr uint32_t zv_ppg_sample_set_size(uint32_t channels) {
  return 16 + 208 * channels;
}

using tPpgCallback = void (*)(const ZvPpgSampleSet* samples, void* user_data);

uint32_t Zvapps_Lib_PpgGetChannelCount();
ZvStatus Zvapps_Lib_PpgInit(ZvGuiAppContext* app, uint16_t channels);
ZvStatus Zvapps_Lib_PpgRegister(ZvGuiAppContext* app);
ZvStatus Zvapps_Lib_PpgUnregister(ZvGuiAppContext* app);
ZvStatus Zvapps_Lib_PpgRegisterCallback(ZvGuiAppContext* app, tPpgCallback callback,
                                        void* user_data, uint8_t call_now);
ZvStatus Zvapps_Lib_PpgUnregisterCallback(ZvGuiAppContext* app, tPpgCallback callback,
                                          void* user_data);
bool Zvapps_Lib_PpgIsInitialised(ZvGuiAppContext* app);
uint32_t Zvapps_Lib_PpgEvent(ZvGuiAppContext* app, uint16_t subtype);
// 1 null buffer; 22 when the buffer's first word (its channel capacity) is below the count.
ZvStatus Zvapps_Lib_PpgGetSamples(ZvGuiAppContext* app, ZvPpgSampleSet* buffer);
