#pragma once
// Helpers shared by the registry's source files.

#include <cstdint>
#include <cstdio>

#include "appmgr/registry/appmgr_types.h"
#include "base/sys/assert.h"
#include "base/vos/sync.h"

namespace zv::appmgr::detail {

// The module number of the registry's assertion lines.
inline constexpr uint32_t assert_module = 18;

constexpr uint16_t property_key(uint32_t id, uint32_t property) {
  return static_cast<uint16_t>(((id & 0x7Fu) << 6) | (property & 0x3Fu));
}

constexpr bool is_app_id(uint32_t id) { return id >= 1 && id <= 126; }
constexpr bool is_system_id(uint32_t id) { return id >= 112 && id <= 126; }

// "/system/apps/<id>/" or "/system/approot/<id>/" and a suffix; false when it does not fit.
inline bool app_path(char* out, size_t size, const char* root, uint32_t id, const char* suffix) {
  const int n = std::snprintf(out, size, "%s%u/%s", root, id, suffix);
  return n > 0 && static_cast<size_t>(n) < size;
}

// Fatal unless the mutex call worked: a failing lock means a broken system.
inline void take(ZvVosMutex& mutex) ACQUIRE(mutex) NO_THREAD_SAFETY_ANALYSIS {
  if (Zv_Vos_MutexLock(&mutex, kzv_wait_forever) != kzv_ok) {
    ZV_Assert_Fatal("zvsys_app_mgr", __LINE__, __func__, "mutex lock failed", 0);
  }
}
inline void give(ZvVosMutex& mutex) RELEASE(mutex) NO_THREAD_SAFETY_ANALYSIS {
  if (Zv_Vos_MutexUnlock(&mutex) != kzv_ok) {
    ZV_Assert_Fatal("zvsys_app_mgr", __LINE__, __func__, "mutex unlock failed", 0);
  }
}

[[noreturn]] inline void fatal(const char* message, int line, const char* function) {
  ZV_Assert_Fatal("zvsys_app_mgr", line, function, message, 0);
}

}  // namespace zv::appmgr::detail

#define APPMGR_FATAL(message) ::zv::appmgr::detail::fatal((message), __LINE__, __func__)
