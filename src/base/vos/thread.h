#pragma once
// Threads and process ids: a fixed table of 30 threads, each with a name (11 characters kept)
// and the process id it runs under. Threads run from creation and are never stopped.

#include <cstdint>

#include "base/status.h"

using ZvProcessId = uint32_t;

inline constexpr ZvProcessId kzv_app_id_runner = 111;
inline constexpr ZvProcessId kzv_app_id_system = 112;
inline constexpr ZvProcessId kzv_app_id_none = 127;

constexpr bool zv_is_app_process(ZvProcessId id) { return id >= 1 && id <= 111; }
constexpr bool zv_is_system_process(ZvProcessId id) { return id >= 112 && id <= 126; }
// Apps and system processes: the ids that may hold handles and use queues.
constexpr bool zv_is_known_process(ZvProcessId id) { return id >= 1 && id <= 126; }

using ZvVosThreadEntry = void (*)(void* argument);

struct ZvVosThreadDef {
  uint32_t reserved;
  const char* name;
  ZvVosThreadEntry entry;
  uint32_t attributes;  // carried for platforms with priorities and stack sizes; not read
  uint8_t process_id;
  uint8_t flag;  // 1 in every definition; not read
};

// Our own thread identifier, never reused (the host's ids can be).
using ZvVosThread = uint32_t;

inline constexpr int kzv_vos_max_threads = 30;

ZvStatus Zv_Vos_ThreadCreate(const ZvVosThreadDef* def, void* argument, ZvVosThread* out_thread);
ZvStatus Zv_Vos_ThreadStart(ZvVosThread thread);
ZvStatus Zv_Vos_ThreadDelete(ZvVosThread thread);
ZvVosThread Zv_Vos_ThreadGetCurrent();
ZvStatus Zv_Vos_ThreadFindByName(const char* name, ZvVosThread* out_thread);
ZvStatus Zv_Vos_ThreadHasEnded(ZvVosThread thread, bool* out_ended);
ZvStatus Zv_Vos_ThreadIsAlive(ZvVosThread thread, bool* out_alive);
ZvProcessId Zv_Vos_ProcessGetCurrentId();
void Zv_Vos_ProcessSetDefaultId(ZvProcessId id);
ZvStatus Zv_Vos_ThreadSleep(uint32_t milliseconds);
ZvStatus Zv_Vos_ThreadYield();
void Zv_Vos_ThreadCheckIn();
void Zv_Vos_ThreadGetCurrentName(const char** out_name, int* out_width);
