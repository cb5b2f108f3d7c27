/*
 * Holds the user's profile values and derives calories and heart-rate zones. The single-number
 * setters store straight into atomics, and among them only the metabolic rate refuses a value,
 * namely zero. The zone record has several fields that belong together, so it is copied whole
 * under the lock.
 */
#include "host/activity/user_profile.h"


namespace zv::host {

// Each bound belongs to the zone above it: with 90, 120 and 150, a rate of 89 gives 0, 90 gives 1,
// 120 gives 2 and 150 gives 3. The tests run upwards and rely on ascending bounds.
uint8_t heart_rate_zone(const ZvHeartRateZones& zones, uint8_t bpm) {
  if (bpm < zones.lower) return 0;
  if (bpm < zones.upper) return 1;
  // Custom zones have just two bounds, so peak is ignored and the result stops at 2.
  if (zones.flags & kzv_hr_zones_custom) return 2;
  return bpm >= zones.peak ? 3 : 2;
}

ZvStatus UserProfile::set_bmr(uint16_t bmr) {
  if (bmr == 0) return kzv_invalid_param;
  m_bmr.store(bmr);
  return kzv_ok;
}

uint32_t UserProfile::bmr_to_calories(uint32_t value) const {
  const uint64_t bmr = m_bmr.load();
  // The product can pass 32 bits: 3,000,000 × 1800 is 5,400,000,000, which divides down to 54,000.
  // The division truncates, so 50 × 1800 gives 0. Since set_bmr refuses zero, the substitute 1 is
  // only a backstop.
  return static_cast<uint32_t>(static_cast<uint64_t>(value) * (bmr == 0 ? 1 : bmr) / 100000);
}

void UserProfile::set_zones(const ZvHeartRateZones& zones) {
  zv::vos::LockGuard guard(m_lock);
  m_zones = zones;
}

ZvHeartRateZones UserProfile::zones() {
  zv::vos::LockGuard guard(m_lock);
  // Returned by value, so the caller can use the copy after the lock is released.
  return m_zones;
}

}  // namespace zv::host

using zv::host::UserProfile;

ZvStatus Zv_UserProfile_SetAge(uint8_t years) {
  UserProfile::the().age.store(years);
  return kzv_ok;
}
uint8_t Zv_UserProfile_GetAge() { return UserProfile::the().age.load(); }
ZvStatus Zv_UserProfile_SetHeight(uint16_t millimetres) {
  UserProfile::the().height_mm.store(millimetres);
  return kzv_ok;
}
uint16_t Zv_UserProfile_GetHeight() { return UserProfile::the().height_mm.load(); }
ZvStatus Zv_UserProfile_SetWeight(uint16_t tenths_kg) {
  UserProfile::the().weight_tenths_kg.store(tenths_kg);
  return kzv_ok;
}
uint16_t Zv_UserProfile_GetWeight() { return UserProfile::the().weight_tenths_kg.load(); }
ZvStatus Zv_UserProfile_SetRestingHeartRate(uint8_t bpm) {
  UserProfile::the().resting_heart_rate.store(bpm);
  return kzv_ok;
}
uint8_t Zv_UserProfile_GetRestingHeartRate() { return UserProfile::the().resting_heart_rate.load(); }
ZvStatus Zv_UserProfile_SetBmr(uint16_t bmr) { return UserProfile::the().set_bmr(bmr); }
uint16_t Zv_UserProfile_GetBmr() { return UserProfile::the().bmr(); }
ZvStatus Zv_UserProfile_SetGender(uint32_t gender) {
  UserProfile::the().gender.store(gender);
  return kzv_ok;
}
uint32_t Zv_UserProfile_GetGender() { return UserProfile::the().gender.load(); }
ZvStatus Zv_UserProfile_SetWalkStride(uint16_t millimetres) {
  UserProfile::the().walk_stride_mm.store(millimetres);
  return kzv_ok;
}
uint16_t Zv_UserProfile_GetWalkStride() { return UserProfile::the().walk_stride_mm.load(); }
ZvStatus Zv_UserProfile_SetRunStride(uint16_t millimetres) {
  UserProfile::the().run_stride_mm.store(millimetres);
  return kzv_ok;
}
uint16_t Zv_UserProfile_GetRunStride() { return UserProfile::the().run_stride_mm.load(); }

uint32_t Zv_UserProfile_BmrToCalories(uint32_t value) {
  return UserProfile::the().bmr_to_calories(value);
}

ZvStatus Zv_UserProfile_SetHeartRateZones(const ZvHeartRateZones* zones) {
  if (zones == nullptr) return kzv_invalid_param;
  UserProfile::the().set_zones(*zones);
  return kzv_ok;
}

ZvStatus Zv_UserProfile_GetHeartRateZones(ZvHeartRateZones* out) {
  if (out == nullptr) return kzv_invalid_param;
  *out = UserProfile::the().zones();
  return kzv_ok;
}

uint8_t Zv_UserProfile_GetHeartRateZone(uint8_t bpm) {
  // The default record is a constant with its custom flag clear, so no lock is needed and zone 3
  // can be reached.
  return zv::host::heart_rate_zone(zv::host::default_heart_rate_zones, bpm);
}
