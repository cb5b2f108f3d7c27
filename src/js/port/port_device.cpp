#include "js/port/bramoport_device.h"

#include <cstdio>
#include <cstring>

#include "base/shims/public_shims.h"
#include "base/util/version.h"

namespace {

constexpr const char* body_colors[] = {"black",  "graphite", "silver", "rose-gold", "navy",
                                       "teal",   "sand",     "coral",  "white"};

bool fitted(int length, size_t size) { return length > 0 && static_cast<size_t>(length) < size; }

}  // namespace

bool Zv_Bramoport_Device_GetLastSyncTime(uint32_t*) { return false; }

bool Zv_Bramoport_Device_GetFirmwareVersion(char out[24]) {
  uint16_t major = 0;
  uint16_t minor = 0;
  uint16_t patch = 0;
  uint16_t build = 0;
  if (Zvpub_SysInfo_GetFirmwareVersion(&major, &minor, &patch, &build) != kzv_ok) return false;
  return fitted(std::snprintf(out, 24, "%u.%u.%u.%u", unsigned{major}, unsigned{minor},
                              unsigned{patch}, unsigned{build}),
                24);
}

bool Zv_Bramoport_Device_GetModelId(char out[3]) {
  uint16_t major = 0;
  if (Zvpub_SysInfo_GetFirmwareVersion(&major, nullptr, nullptr, nullptr) != kzv_ok) return false;
  return fitted(std::snprintf(out, 3, "%u", unsigned{major}), 3);
}

bool Zv_Bramoport_Device_GetType(char out[8]) {
  std::memcpy(out, "WATCH", 6);
  return true;
}

bool Zv_Bramoport_Device_GetModelName(char out[12]) {
  out[0] = '\0';
  return Zvpub_DeviceInfo_GetModelName(out, 12) == kzv_ok && out[0] != '\0';
}

bool Zv_Bramoport_Device_GetBodyColor(char out[16]) {
  uint32_t index = 0;
  if (Zvpub_DeviceInfo_GetColor(&index) != kzv_ok || index < 1 || index > 9) return false;
  return fitted(std::snprintf(out, 16, "%s", body_colors[index - 1]), 16);
}

uint32_t Zv_Bramoport_Device_GetScreenWidth() { return kzv_bramoport_screen_width; }
uint32_t Zv_Bramoport_Device_GetScreenHeight() { return kzv_bramoport_screen_height; }
