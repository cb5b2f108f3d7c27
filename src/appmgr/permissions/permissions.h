#pragma once
// App permissions: the table of named permissions an app may request in its manifest, the two
// records the registry keeps per app (the system permissions that follow from the grant plus
// those every installed app gets, and the named ids granted), and the checks on them. Plain
// functions without state.

#include <cstdint>

#include "base/status.h"
#include "base/util/bitset.h"

// App property 34. Format 1 is current.
struct ZvAppPermissions {
  uint32_t format;
  ZvBitset256 set;
};
static_assert(sizeof(ZvAppPermissions) == 36);

// App property 35.
struct ZvAppNamedPermissions {
  uint32_t reserved[2];
  ZvBitset256 set;
};
static_assert(sizeof(ZvAppNamedPermissions) == 40);

inline constexpr uint32_t kzv_permission_format_current = 1;
// Named ids run from 1 to this; a grant list longer than this is ignored whole.
inline constexpr uint32_t kzv_permission_max_named = 11;

// The id of a permission name (exact, case-sensitive), 0 for any other text or null.
uint32_t Zvsys_Permission_FromName(const char* name);
// The 15 always-granted system permissions, then for each named id the system permissions of
// its row and the id itself; with more than 11 ids only the always-granted ones (logged).
void Zvsys_Permission_BuildSets(uint32_t count, const uint32_t* named_ids,
                                ZvAppPermissions* system, ZvAppNamedPermissions* named);
void Zvsys_Permission_InitSystem(ZvAppPermissions* system);
void Zvsys_Permission_InitNamed(ZvAppNamedPermissions* named);
// Id 0 is never held; a null record holds nothing.
bool Zvsys_Permission_HasSystem(const ZvAppPermissions* system, uint32_t id);
bool Zvsys_Permission_HasNamed(const ZvAppNamedPermissions* named, uint32_t id);
// True when `check` is false or every id in the set is allowed to installed apps.
bool Zvsys_Permission_CheckSystem(const ZvAppPermissions* system, bool check);
// True when `check` is false or every id in the set is 1 to 11.
bool Zvsys_Permission_CheckNamed(const ZvAppNamedPermissions* named, bool check);
bool Zvsys_Permission_IsCurrentFormat(const ZvAppPermissions* system);
// Copies `from` into `to`; when its format is not `format`, runs the permission migration on
// the copy. False when the migration fails or a record is missing.
bool Zvsys_Permission_Convert(const ZvAppPermissions* from, ZvAppPermissions* to,
                              uint32_t format);
