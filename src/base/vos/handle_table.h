#pragma once
// Handle tables: fixed arrays of slots handed out as generation-checked, owner-tagged handles
// with per-app quotas. A handle holds the slot index + 1 in bits 0..8 and a 22-bit
// generation above. Each table's recursive mutex guards it; destructors run outside it.

#include <cstdint>

#include "base/status.h"
#include "base/vos/sync.h"
#include "base/vos/thread.h"

using ZvHandle = int32_t;
using ZvHandleDestructor = ZvStatus (*)(void* resource);

struct ZvHandleSlot {
  void* resource;  // also the free-list link while the slot is free
  uint32_t generation;
  ZvHandleDestructor destructor;
  uint32_t owner;  // 127 when free
  uint8_t type;    // 0 matches any requested type
  uint8_t flags;   // 1 in use, 2 shared
  uint8_t last_caller;
};

inline constexpr uint32_t zv_handle_number_bits = 9;

// The slot number (index + 1) that a handle names; 0 names no slot. For tables that keep a
// record of their own beside each slot of a handle table.
constexpr uint32_t zv_handle_slot_number(ZvHandle handle) {
  return static_cast<uint32_t>(handle) & ((1u << zv_handle_number_bits) - 1);
}

inline constexpr uint8_t kzv_handle_flag_in_use = 1;
inline constexpr uint8_t kzv_handle_flag_shared = 2;
inline constexpr int kzv_handle_usage_entries = 10;

struct ZvHandleUsage {
  uint32_t app;  // 127: free entry
  uint16_t count;
};

// `slots`, `slot_count`, the quotas and the name are set once by Zv_Handle_Init.
struct ZvHandleTable {
  ZvHandleSlot* slots PT_GUARDED_BY(mutex);
  uint32_t slot_count;
  ZvHandleTable* next_table;
  ZvVosMutex mutex;  // "HdlMtx"
  ZvHandleSlot* free_head GUARDED_BY(mutex);
  ZvHandleSlot* free_tail GUARDED_BY(mutex);
  ZvHandleUsage usage[kzv_handle_usage_entries] GUARDED_BY(mutex);
  uint16_t in_use GUARDED_BY(mutex);
  uint16_t most_in_use GUARDED_BY(mutex);
  uint16_t app_quota;
  uint16_t system_quota;
  char name[8];
  bool initialised;
};

ZvStatus Zv_Handle_Init(ZvHandleTable* table, ZvHandleSlot* slots, uint32_t slot_count,
                        uint16_t app_quota, uint16_t system_quota, bool init_unlocked,
                        const char* name);
// Returns the handle, or -3 (not initialised), -7 (bad resource or app), -6 (an app asks for
// a shared handle), -2 (quota reached or no free slot).
ZvHandle Zv_Handle_Create(ZvHandleTable* table, void* resource, ZvProcessId app, uint8_t type,
                          bool shared, ZvHandleDestructor destructor);
void* Zv_Handle_Get(ZvHandleTable* table, ZvHandle handle, ZvProcessId app, uint8_t type);
ZvStatus Zv_Handle_Check(ZvHandleTable* table, ZvHandle handle, ZvProcessId app, uint8_t type);
ZvStatus Zv_Handle_Delete(ZvHandleTable* table, ZvHandle handle, ZvProcessId app);
ZvStatus Zv_Handle_CleanupHandlesForApp(ZvProcessId app, ZvHandleTable* table);
ZvProcessId Zv_Handle_GetOwner(ZvHandleTable* table, ZvHandle handle);

// The resource manager keeps no registrations in the simulator; it accepts and forgets.
using ZvResourceMgrCleanup = ZvStatus (*)(ZvProcessId app, ZvHandleTable* table);
ZvStatus Zvsys_ResourceMgr_Register_Global(ZvResourceMgrCleanup cleanup, ZvHandleTable* table);
