#pragma once
// Install-result tracking: two tables of install records in key/value store 112 under key
// 289, installs staged or under way and installs that failed. Every access reads the store
// again, under "PkgMgr". No install path of this system adds records; the console lists and
// clears them.

#include <cstdint>

#include "base/status.h"
#include "base/util/uuid.h"

// Stored as 28 bytes: the build id is not padded to an 8-byte boundary.
#pragma pack(push, 4)
struct ZvPkgMgrInstallRecord {
  ZvUuid uuid;  // all zero: an empty record
  uint64_t build_id;
  uint8_t client;  // 0 is never a client
  uint8_t spare[3];
};
#pragma pack(pop)
static_assert(sizeof(ZvPkgMgrInstallRecord) == 28);

inline constexpr uint32_t kzv_install_records = 47;
inline constexpr uint16_t kzv_install_results_key = 289;

struct ZvPkgMgrInstallTables {
  ZvPkgMgrInstallRecord staged[kzv_install_records];
  ZvPkgMgrInstallRecord failed[kzv_install_records];
};
static_assert(sizeof(ZvPkgMgrInstallTables) == 2632);

// Opens store 112 and makes key 289 a whole value: an absent, over-long or short one becomes
// two empty tables. A store failure is fatal. Call after Zvsys_PkgMgr_Init.
ZvStatus Zvsys_PkgMgr_ResultTrackingInit();
// The records of `client` (0: all) in table order into `out` (47 records): 1 for a null
// output, else the store read's status.
ZvStatus Zvsys_PkgMgr_GetStagedInstalls(uint8_t client, ZvPkgMgrInstallRecord* out,
                                        uint32_t* out_count);
ZvStatus Zvsys_PkgMgr_GetFailedInstalls(uint8_t client, ZvPkgMgrInstallRecord* out,
                                        uint32_t* out_count);
// Empties the failed table: the store's status.
ZvStatus Zvsys_PkgMgr_ClearFailedInstalls();
