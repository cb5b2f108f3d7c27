/*
 * Stores and serves two fixed tables of install records that live together as one key/value entry.
 * Start-up opens the store, repairs the entry's size and hands the handle to the package manager.
 * Each later call takes the package manager's lock, reads the whole entry into a stack buffer, and
 * then filters a table or writes the entry back.
 */
#include "appmgr/pkgmgr/install_results.h"

#include <cstring>
#include <span>

#include "appmgr/pkgmgr/pkg_mgr.h"
#include "base/fs/kv_store.h"
#include "base/sys/assert.h"

namespace {

// The store handle of the last start-up, kept by the package manager; the tables are read
// into a buffer of each call.
ZvHandle results_store() { return zv::appmgr::PackageManager::the().results_store(); }

// Holds the package manager's lock for a scope, so the early returns on a failed read release it
// too.
class PkgMgrLock {
 public:
  PkgMgrLock() { Zvsys_PkgMgr_Lock(); }
  ~PkgMgrLock() { Zvsys_PkgMgr_Unlock(); }
  PkgMgrLock(const PkgMgrLock&) = delete;
  PkgMgrLock& operator=(const PkgMgrLock&) = delete;
};

ZvStatus read_tables(ZvPkgMgrInstallTables& tables) {
  uint16_t length = 0;
  const ZvStatus status =
      Zv_Kv_Read(results_store(), kzv_install_results_key, sizeof tables, &length, &tables);
  if (status != kzv_ok) return status;
  // A length other than 2632 bytes is refused, since the records would not line up with the
  // tables.
  return length == sizeof tables ? kzv_ok : kzv_error;
}

// Packs the matching records together at the front of `out`, which needs room for the full table.
// If slots 0 and 5 match, they land in out[0] and out[1] and the count is 2.
ZvStatus list(std::span<const ZvPkgMgrInstallRecord> table, uint8_t client,
              ZvPkgMgrInstallRecord* out, uint32_t* out_count) {
  uint32_t count = 0;
  const ZvUuid empty{};
  for (const ZvPkgMgrInstallRecord& record : table) {
    if (std::memcmp(&record.uuid, &empty, sizeof empty) == 0) continue;
    if (client != 0 && record.client != client) continue;
    out[count++] = record;
  }
  *out_count = count;
  return kzv_ok;
}

// The table is chosen at compile time by a member pointer, so both getters share this body. The
// outputs are written only after a successful read.
template <auto Table>
ZvStatus get_installs(uint8_t client, ZvPkgMgrInstallRecord* out, uint32_t* out_count) {
  if (out == nullptr || out_count == nullptr) return kzv_invalid_param;
  PkgMgrLock lock;
  ZvPkgMgrInstallTables tables{};
  const ZvStatus status = read_tables(tables);
  if (status != kzv_ok) return status;
  return list(tables.*Table, client, out, out_count);
}

}  // namespace

ZvStatus Zvsys_PkgMgr_ResultTrackingInit() {
  zv::appmgr::PackageManager& manager = zv::appmgr::PackageManager::the();
  // Gives up the handle of an earlier start-up before the store is opened again.
  manager.set_results_store(0);
  ZvHandle store = 0;
  ZV_VERIFY(Zv_Kv_Open(kzv_kv_store_system, &store) == kzv_ok);
  manager.set_results_store(store);
  ZvPkgMgrInstallTables tables{};
  uint16_t length = 0;
  ZvStatus status = Zv_Kv_Read(store, kzv_install_results_key, sizeof tables, &length, &tables);
  if (status == kzv_kv_key_not_found || status == kzv_kv_more_data_than_allocated ||
      (status == kzv_ok && length < sizeof tables)) {
    // A short read may have filled part of the buffer, so it is cleared before being written as
    // the new value.
    tables = ZvPkgMgrInstallTables{};
    status = Zv_Kv_Write(store, kzv_install_results_key, sizeof tables, &tables);
  }
  ZV_VERIFY(status == kzv_ok);
  return kzv_ok;
}

ZvStatus Zvsys_PkgMgr_GetStagedInstalls(uint8_t client, ZvPkgMgrInstallRecord* out,
                                        uint32_t* out_count) {
  return get_installs<&ZvPkgMgrInstallTables::staged>(client, out, out_count);
}

ZvStatus Zvsys_PkgMgr_GetFailedInstalls(uint8_t client, ZvPkgMgrInstallRecord* out,
                                        uint32_t* out_count) {
  return get_installs<&ZvPkgMgrInstallTables::failed>(client, out, out_count);
}

ZvStatus Zvsys_PkgMgr_ClearFailedInstalls() {
  PkgMgrLock lock;
  ZvPkgMgrInstallTables tables{};
  const ZvStatus status = read_tables(tables);
  if (status != kzv_ok) return status;
  // The staged table goes back as it was read; the lock keeps other holders from changing it
  // between the read and the write.
  std::memset(tables.failed, 0, sizeof tables.failed);
  return Zv_Kv_Write(results_store(), kzv_install_results_key, sizeof tables, &tables);
}
