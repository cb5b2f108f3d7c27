#pragma once
// How the display service and the idle policy read the system settings they follow, and how
// the display service asks for change notices (type 60 on its queue).

#include <cstdint>

#include "base/status.h"

namespace zv::services {

inline constexpr uint32_t setting_backlight = 12;
inline constexpr uint32_t setting_backlight_delay = 13;
inline constexpr uint32_t setting_sleepmode_enabled = 45;

class SettingsReader {
 public:
  virtual ~SettingsReader() = default;
  virtual ZvStatus read(uint32_t id, void* out, uint32_t size) = 0;
  // Change notices of every setting go to `queue` as type 60 from now on.
  virtual ZvStatus watch(int32_t queue) = 0;
};

}  // namespace zv::services
