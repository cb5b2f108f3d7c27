/*
 * Serves settings reads from constants built into the code: the id selects a value and its length,
 * and the copy happens only when the caller's size matches.
 */
#include "services/service_support/settings_reader.h"

#include <cstring>

namespace zv::services {

ZvStatus DefaultSettingsReader::read(uint32_t id, void* out, uint32_t size) {
  static constexpr uint32_t backlight_auto = 0;
  static constexpr uint16_t backlight_delay_ms = 10000;
  static constexpr uint32_t sleep_mode[5] = {0, 0, 0, 82800, 25200};
  const void* value = nullptr;
  uint32_t length = 0;
  switch (id) {
    case setting_backlight:
      value = &backlight_auto;
      length = sizeof backlight_auto;
      break;
    case setting_backlight_delay:
      value = &backlight_delay_ms;
      length = sizeof backlight_delay_ms;
      break;
    case setting_sleepmode_enabled:
      value = sleep_mode;
      length = sizeof sleep_mode;
      break;
    default:
      return kzv_not_found;
  }
  // The size must match exactly: reading the two-byte backlight delay into four bytes fails,
  // leaving out untouched.
  if (size != length) return kzv_invalid_param;
  std::memcpy(out, value, length);
  return kzv_ok;
}

// Accepts the argument without keeping it; these constants never change.
ZvStatus DefaultSettingsReader::watch(int32_t) { return kzv_ok; }

}  // namespace zv::services
