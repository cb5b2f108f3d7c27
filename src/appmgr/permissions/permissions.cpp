/*
 * Turns the permissions an app asks for into two bit sets and checks such sets against fixed
 * tables. Zvsys_Permission_FromName maps a text to an id, Zvsys_Permission_BuildSets expands a
 * list of ids into the system and named records, and the check functions walk a record bit by bit.
 * The records belong to the caller and nothing is kept between calls.
 */
#include "appmgr/permissions/permissions.h"

#include <array>
#include <cstring>

#include "base/shims/base_stubs.h"
#include "base/sys/debug_log.h"

namespace {

struct NamedPermission {
  const char* name;  // empty: cannot be requested by name
  std::array<uint8_t, 2> system;  // 0 ends the list
};

// The row index is the named id, so rows must keep their places: id 2 is access_activity and
// grants system permissions 10 and 24. A row of zeros, such as id 5, grants no system permission,
// but its id still goes into the named set.
constexpr std::array<NamedPermission, 12> named_table{{
    {"", {0, 0}},
    {"access_user_profile", {9, 0}},
    {"access_activity", {10, 24}},
    {"access_heart_rate", {11, 0}},
    {"access_location", {15, 0}},
    {"access_internet", {0, 0}},
    {"run_background", {0, 0}},
    {"", {0, 0}},
    {"access_exercise", {3, 30}},
    {"access_raw_ppg", {45, 0}},
    {"access_mic", {46, 0}},
    {"access_aod", {49, 0}},
}};

constexpr std::array<uint8_t, 15> always_granted{17, 12, 16, 7, 8, 18, 19, 35, 36, 37, 38, 40,
                                                 41, 29, 44};

// Covers every id in always_granted and named_table, so a set made by Zvsys_Permission_BuildSets
// passes Zvsys_Permission_CheckSystem. An id added to either table has to be added here too.
constexpr std::array<uint8_t, 27> allowed_to_apps{3,  7,  8,  9,  10, 11, 12, 14, 15, 16,
                                                  17, 18, 19, 20, 24, 29, 30, 35, 36, 37,
                                                  38, 40, 41, 44, 45, 46, 49};

constexpr bool is_allowed(uint32_t id) {
  for (uint8_t allowed : allowed_to_apps) {
    if (allowed == id) return true;
  }
  return false;
}

}  // namespace

uint32_t Zvsys_Permission_FromName(const char* name) {
  // Row 7 has an empty name, so without this test an empty text would come back as id 7.
  if (name == nullptr || name[0] == '\0') return 0;
  for (uint32_t id = 1; id < named_table.size(); ++id) {
    if (std::strcmp(named_table[id].name, name) == 0) return id;
  }
  return 0;
}

void Zvsys_Permission_InitSystem(ZvAppPermissions* system) {
  if (system == nullptr) return;
  system->format = kzv_permission_format_current;
  Zvutil_Bitset256_ClearAll(&system->set);
}

void Zvsys_Permission_InitNamed(ZvAppNamedPermissions* named) {
  if (named == nullptr) return;
  named->reserved[0] = 0;
  named->reserved[1] = 0;
  Zvutil_Bitset256_ClearAll(&named->set);
}

void Zvsys_Permission_BuildSets(uint32_t count, const uint32_t* named_ids,
                                ZvAppPermissions* system, ZvAppNamedPermissions* named) {
  if (system == nullptr || named == nullptr) return;
  // Both records are reset before the list is looked at, so an over-long list leaves the named set
  // empty and the system set with the always-granted ids.
  Zvsys_Permission_InitSystem(system);
  for (uint8_t id : always_granted) Zvutil_Bitset256_SetBit(&system->set, id);
  Zvsys_Permission_InitNamed(named);
  if (count > kzv_permission_max_named) {
    Zv_DebugLog_Print(kzv_log_error, "num_perms: %u exceeds max: %d , ignoring grant list", count,
                      static_cast<int>(kzv_permission_max_named));
    return;
  }
  if (named_ids == nullptr) return;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t id = named_ids[i];
    // Ids outside the table grant no system permission; the named check refuses them.
    if (id < named_table.size()) {
      for (uint8_t granted : named_table[id].system) {
        if (granted != 0) Zvutil_Bitset256_SetBit(&system->set, granted);
      }
    }
    // Set even for an id without a table row: 12 grants nothing above but lands here, where
    // Zvsys_Permission_CheckNamed finds it and fails.
    Zvutil_Bitset256_SetBit(&named->set, id);
  }
}

bool Zvsys_Permission_HasSystem(const ZvAppPermissions* system, uint32_t id) {
  return system != nullptr && id != 0 && Zvutil_Bitset256_Test(&system->set, id) != 0;
}

bool Zvsys_Permission_HasNamed(const ZvAppNamedPermissions* named, uint32_t id) {
  return named != nullptr && id != 0 && Zvutil_Bitset256_Test(&named->set, id) != 0;
}

bool Zvsys_Permission_CheckSystem(const ZvAppPermissions* system, bool check) {
  if (!check) return true;
  if (system == nullptr) return false;
  // A negative result ends the walk, so an empty set passes.
  for (int32_t id = Zvutil_Bitset256_FindNextSet(&system->set, 0); id >= 0;
       id = Zvutil_Bitset256_FindNextSet(&system->set, static_cast<uint32_t>(id) + 1)) {
    if (!is_allowed(static_cast<uint32_t>(id))) return false;
  }
  return true;
}

bool Zvsys_Permission_CheckNamed(const ZvAppNamedPermissions* named, bool check) {
  if (!check) return true;
  if (named == nullptr) return false;
  for (int32_t id = Zvutil_Bitset256_FindNextSet(&named->set, 0); id >= 0;
       id = Zvutil_Bitset256_FindNextSet(&named->set, static_cast<uint32_t>(id) + 1)) {
    if (id < 1 || static_cast<uint32_t>(id) > kzv_permission_max_named) return false;
  }
  return true;
}

bool Zvsys_Permission_IsCurrentFormat(const ZvAppPermissions* system) {
  return system != nullptr && system->format == kzv_permission_format_current;
}

bool Zvsys_Permission_Convert(const ZvAppPermissions* from, ZvAppPermissions* to,
                              uint32_t format) {
  if (from == nullptr || to == nullptr) return false;
  *to = *from;
  if (to->format == format) return true;
  // The migration works on the copy; when it fails, `to` has already been overwritten.
  return Zvsys_Permission_Migrate(nullptr, format, to) == kzv_ok;
}
