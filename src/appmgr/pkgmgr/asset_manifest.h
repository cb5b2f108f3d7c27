#pragma once
// The asset manifest of an app, "/system/apps/<id>/assets.manifest": the SHA-256 of every file
// a sideloaded bundle installed, which the developer tools list. Little-endian: a 32-bit
// format word (1), then entries of a 16-bit name length (1..126), the name (no terminator) and
// the 32-byte hash, to the end of the file. A name occurs once.
//
// An open record belongs to one thread; the package manager's mutex serialises installs and
// listings.

#include <cstdint>
#include <cstdio>

#include "base/status.h"

struct ZvPkgMgrBundleType;

inline constexpr uint32_t kzv_asset_manifest_format = 1;
inline constexpr uint32_t kzv_asset_manifest_max_name = 126;
inline constexpr uint32_t kzv_asset_manifest_hash_size = 32;
// A write that came up short.
inline constexpr ZvStatus kzv_asset_short_write = static_cast<ZvStatus>(2851);

struct ZvAppAssetManifest {
  uint32_t app_id;
  FILE* file;
  uint8_t created;  // this open made the file: updates append and pruning does nothing
};

// 0; 1 for a null out; 2 no memory; 3 a file that is not a manifest (without create) or cannot
// be created; 14 no manifest and create not asked; 2851 the format word cannot be written. A
// damaged manifest opened with create is replaced by an empty one.
ZvStatus Zvsys_AppAssetManifest_Open(uint32_t app_id, ZvAppAssetManifest** out_manifest,
                                     bool create);
// 0; 1 for a missing argument; 3 a name over 126 bytes or a failed seek or write while
// replacing; 2851 the append failed.
ZvStatus Zvsys_AppAssetManifest_SetEntry(ZvAppAssetManifest* manifest, const char* name,
                                         const uint8_t* hash);
// Drops the entries whose asset file no longer exists: 0; 3 a damaged entry or a failed
// rewrite; the asset path's refusal.
ZvStatus Zvsys_AppAssetManifest_Prune(ZvAppAssetManifest* manifest,
                                      const ZvPkgMgrBundleType* bundle_type);
// The next entry: 0; 8 at the end; 1 for a null buffer; 3 a damaged entry. `name` holds 127
// bytes, `hash` 32.
ZvStatus Zvsys_AppAssetManifest_ReadNext(ZvAppAssetManifest* manifest, char* name,
                                         uint8_t* hash);
void Zvsys_AppAssetManifest_Close(ZvAppAssetManifest* manifest);
// 0 (also when there is none), or 3 when the file cannot be deleted.
ZvStatus Zvsys_AppAssetManifest_Delete(uint32_t app_id);
