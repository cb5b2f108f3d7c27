/*
 * Gives scripts the user's profile and the system settings in the port's own small codes. Profile
 * values come from the profile service, while most settings pass through one checked 32-bit read
 * and are then mapped to a code or a short text. A getter with an output returns false when there
 * is no value and leaves the output untouched, so callers must test the result first.
 */
#include "js/port/bramoport_user.h"

#include <cstring>

#include "gui/applibs/heart_rate.h"
#include "host/activity/swim.h"
#include "host/activity/user_profile.h"
#include "js/port/bramoport.h"
#include "services/settings/system_settings.h"

namespace {

constexpr uint32_t port_user_permission_user_profile = 1;

// For profile fields where 0 means that no value is known. Both parameters share T, so a getter's
// return type must match the output's type exactly or the call does not compile.
template <typename T>
bool nonzero(T value, T* out) {
  if (value == 0) return false;
  *out = value;
  return true;
}

// A 32-bit setting; a read that reports another length is a fault of the store.
bool read_setting(uint32_t id, uint32_t* out) {
  uint32_t value = 0;
  uint16_t length = 0;
  if (Zvpub_SystemSettings_Get(id, &value, sizeof value, &length) != kzv_ok) return false;
  // A successful status is not enough: a shorter value would leave part of the word at its initial
  // zero.
  if (!ZV_PORT_ASSERT(length == sizeof value)) return false;
  *out = value;
  return true;
}

}  // namespace

bool Zv_Bramoport_UserProfile_GetAge(uint8_t* out) { return nonzero(Zv_UserProfile_GetAge(), out); }
bool Zv_Bramoport_UserProfile_GetHeight(uint16_t* out) {
  return nonzero(Zv_UserProfile_GetHeight(), out);
}
bool Zv_Bramoport_UserProfile_GetWeight(uint16_t* out) {
  return nonzero(Zv_UserProfile_GetWeight(), out);
}
bool Zv_Bramoport_UserProfile_GetGender(uint32_t* out) {
  const uint32_t gender = Zv_UserProfile_GetGender();
  // Here 0 is a real value, so nonzero does not fit; UINT32_MAX marks the missing one.
  if (gender == UINT32_MAX) return false;
  *out = gender;
  return true;
}
bool Zv_Bramoport_UserProfile_GetBmr(uint16_t* out) { return nonzero(Zv_UserProfile_GetBmr(), out); }
bool Zv_Bramoport_UserProfile_GetRestingHeartRate(uint8_t* out) {
  // Availability is asked of the heart-rate library instead of being judged from the value.
  if (!Zvapps_Lib_HeartRateHasRestingRate()) return false;
  *out = Zv_UserProfile_GetRestingHeartRate();
  return true;
}
bool Zv_Bramoport_UserProfile_GetStrideWalk(uint16_t* out) {
  return nonzero(Zv_UserProfile_GetWalkStride(), out);
}
bool Zv_Bramoport_UserProfile_GetStrideRun(uint16_t* out) {
  return nonzero(Zv_UserProfile_GetRunStride(), out);
}
bool Zv_Bramoport_UserProfile_HasCustomZones() { return Zvapps_Lib_HeartRateHasCustomZones(); }

uint8_t Zv_Bramoport_HeartRate_GetZone(uint8_t bpm) {
  if (!Zv_Bramoport_HasPermission(port_user_permission_user_profile)) return 0;
  const uint8_t zone = Zv_UserProfile_GetHeartRateZone(bpm);
  // Zones 0 to 3 become 1 to 4 and any higher one becomes 5, which keeps 0 free for a missing
  // permission.
  return zone <= 3 ? static_cast<uint8_t>(zone + 1) : 5;
}

bool Zv_Bramoport_Settings_GetDistanceUnit(uint8_t* out) {
  uint32_t value = 0;
  if (!read_setting(kzv_system_setting_measurementType, &value)) return false;
  *out = value == 0 ? 0 : 1;
  return true;
}

// Derived from the same setting as the distance unit but with the codes reversed: a stored 0 gives
// 1 here and 0 there.
bool Zv_Bramoport_Settings_GetTemperatureUnit(uint8_t* out) {
  uint32_t value = 0;
  if (!read_setting(kzv_system_setting_measurementType, &value)) return false;
  *out = value == 0 ? 1 : 0;
  return true;
}

// Codes 0 and 2 pass through; any other value, such as 3, becomes 1.
bool Zv_Bramoport_Settings_GetWeightUnit(uint8_t* out) {
  uint32_t value = 0;
  if (!read_setting(kzv_system_setting_weightUnits, &value)) return false;
  *out = value == 0 ? 0 : value == 2 ? 2 : 1;
  return true;
}

bool Zv_Bramoport_Settings_GetVolumeUnit(uint8_t* out) {
  uint32_t value = 0;
  if (!read_setting(kzv_system_setting_volumeUnits, &value)) return false;
  *out = value == 0 ? 0 : 1;
  return true;
}

// A length not flagged as metric is scaled by 0.914, so 25 gives 22.85. The floating-point factors
// keep the fraction.
bool Zv_Bramoport_Settings_GetPoolLength(double* out) {
  uint8_t length = 0;
  uint8_t metric = 0;
  if (Zv_ServiceSwim_GetPoolLength(&length, &metric) != kzv_ok) return false;
  *out = metric != 0 ? length : length * 914.0 / 1000.0;
  return true;
}

bool Zv_Bramoport_Settings_GetLocale(char out[6]) {
  uint32_t value = 0;
  if (!read_setting(kzv_system_setting_locale, &value)) return false;
  char bytes[4];
  // The text is packed with its first letter in the highest byte, so on a little-endian machine
  // the bytes are read backwards: 0x656E5553 gives en-US.
  std::memcpy(bytes, &value, sizeof bytes);
  out[0] = bytes[3];
  out[1] = bytes[2];
  out[2] = '-';
  out[3] = bytes[1];
  out[4] = bytes[0];
  out[5] = '\0';
  return true;
}

bool Zv_Bramoport_Settings_GetAirplaneMode(bool* out) {
  uint32_t value = 0;
  if (!read_setting(kzv_system_setting_airplane_mode, &value)) return false;
  *out = value != 0;
  return true;
}

bool Zv_Bramoport_Settings_GetClockDisplay(char out[4]) {
  uint32_t value = 0;
  if (!read_setting(kzv_system_setting_clockType, &value)) return false;
  // Copies four bytes so that the terminator goes along. Any value other than 1 shows as 12h.
  std::memcpy(out, value == 1 ? "24h" : "12h", 4);
  return true;
}

// The stored number is passed on unmapped, cut to its low byte.
bool Zv_Bramoport_Settings_GetFirstDayOfWeek(uint8_t* out) {
  uint32_t value = 0;
  if (!read_setting(kzv_system_setting_firstDayOfWeek, &value)) return false;
  *out = static_cast<uint8_t>(value);
  return true;
}
