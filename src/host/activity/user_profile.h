#pragma once
// The user's profile as the front end last sent it: age, height, weight, resting heart rate,
// basal metabolic rate, gender, stride lengths and heart-rate zones.
//
// Locking: the 6-byte zone record is guarded by m_lock; every other value is a single word.

#include <atomic>
#include <cstdint>

#include "base/status.h"
#include "base/vos/lock.h"

struct ZvHeartRateZones {
  uint8_t lower;  // fat-burn lower bound, or the custom lower bound
  uint8_t upper;  // cardio lower bound, or the custom upper bound
  uint8_t peak;   // peak lower bound
  uint8_t flags;  // bit 0: custom zones
  uint8_t reserved[2];
};
static_assert(sizeof(ZvHeartRateZones) == 6);

inline constexpr uint8_t kzv_hr_zones_custom = 1;

ZvStatus Zv_UserProfile_SetAge(uint8_t years);
uint8_t Zv_UserProfile_GetAge();
ZvStatus Zv_UserProfile_SetHeight(uint16_t millimetres);
uint16_t Zv_UserProfile_GetHeight();
ZvStatus Zv_UserProfile_SetWeight(uint16_t tenths_kg);
uint16_t Zv_UserProfile_GetWeight();
ZvStatus Zv_UserProfile_SetRestingHeartRate(uint8_t bpm);
uint8_t Zv_UserProfile_GetRestingHeartRate();
// In 1/10,000 kcal per minute. Statuses: 0; 1 for 0 (the rate divides calorie goals).
ZvStatus Zv_UserProfile_SetBmr(uint16_t bmr);
uint16_t Zv_UserProfile_GetBmr();
ZvStatus Zv_UserProfile_SetGender(uint32_t gender);  // 0 male, 1 female
uint32_t Zv_UserProfile_GetGender();
ZvStatus Zv_UserProfile_SetWalkStride(uint16_t millimetres);
uint16_t Zv_UserProfile_GetWalkStride();
ZvStatus Zv_UserProfile_SetRunStride(uint16_t millimetres);
uint16_t Zv_UserProfile_GetRunStride();
// value × BMR / 100,000 (64-bit intermediate).
uint32_t Zv_UserProfile_BmrToCalories(uint32_t value);
// Statuses: 0; 1 for a null pointer.
ZvStatus Zv_UserProfile_SetHeartRateZones(const ZvHeartRateZones* zones);
ZvStatus Zv_UserProfile_GetHeartRateZones(ZvHeartRateZones* out);
// The zone 0..3 of a rate against the default zones (fat burn 90, cardio 120, peak 150); the
// zones the user stored are left as they are.
uint8_t Zv_UserProfile_GetHeartRateZone(uint8_t bpm);

namespace zv::host {

inline constexpr ZvHeartRateZones default_heart_rate_zones = {90, 120, 150, 0, {0, 0}};

// Classifies a rate against zone bounds.
uint8_t heart_rate_zone(const ZvHeartRateZones& zones, uint8_t bpm);

class UserProfile {
 public:
  static UserProfile& the();

  std::atomic<uint8_t> age{30};
  std::atomic<uint16_t> height_mm{1800};
  std::atomic<uint16_t> weight_tenths_kg{800};
  std::atomic<uint8_t> resting_heart_rate{56};
  std::atomic<uint32_t> gender{0};
  std::atomic<uint16_t> walk_stride_mm{762};
  std::atomic<uint16_t> run_stride_mm{1350};

  ZvStatus set_bmr(uint16_t bmr);
  uint16_t bmr() const { return m_bmr.load(); }
  uint32_t bmr_to_calories(uint32_t value) const;
  void set_zones(const ZvHeartRateZones& zones);
  ZvHeartRateZones zones();

 private:
  std::atomic<uint16_t> m_bmr{1800};
  zv::vos::Lock m_lock;
  ZvHeartRateZones m_zones GUARDED_BY(m_lock) = default_heart_rate_zones;
};

}  // namespace zv::host
