#pragma once
// The bundle record and its entry points: opening a bundle file of the device file system,
// walking and reading its assets, and closing it. The zip state lives in the record's
// AppBundle; the record itself starts all zero.

#include <cstdint>
#include <memory>

#include "appmgr/bundle/app_bundle.h"
#include "appmgr/bundle/entry_name.h"
#include "base/status.h"

enum ZvAppBundleKind : uint32_t {
  kzv_app_bundle_none = 0,
  kzv_app_bundle_no_ops = 1,  // every operation answers 13
  kzv_app_bundle_zip = 2,
};

struct ZvAppBundle {
  uint32_t kind;          // ZvAppBundleKind
  const char* path;       // the caller's text, kept alive until the bundle is closed
  uint32_t offset;
  uint32_t length;
  std::unique_ptr<zv::appmgr::AppBundle> zip;
};

// A bundle stored inside another bundle's file: kind 1 and its offset from the outer bundle.
struct ZvAppBundleComponent {
  uint32_t kind;
  uint32_t offset;
  uint32_t length;
};

inline constexpr ZvStatus kzv_bundle_target_unopened = static_cast<ZvStatus>(2857);

struct ZvAppAssetEntry {
  uint32_t size;
  uint16_t name_length;
  char name[zv::appmgr::max_entry_name_length + 1];
  zv::appmgr::ZipEntry* entry;  // the bundle's current entry
};

// The whole file, at most 128 MiB. 0; 1 for a missing argument; 3 when the file cannot be
// opened, is empty or its directory is unreadable; 7 when it is no zip.
ZvStatus Zv_AppBundle_Open(const char* path, ZvAppBundle* bundle);
// The same from `offset`, at most `max_length` bytes; a maximum over 128 MiB answers 1.
ZvStatus Zv_AppBundle_OpenRange(const char* path, uint32_t offset, uint32_t max_length,
                                ZvAppBundle* bundle);
// The bundle inside `outer`'s file at outer's offset plus the component's: 3 when the
// component is not of kind 1 or has no offset; 1 for a length over 128 MiB or an outer bundle
// without a path; else the statuses of Zv_AppBundle_OpenRange.
ZvStatus Zv_AppBundle_OpenEmbedded(ZvAppBundle* outer, const ZvAppBundleComponent* component,
                                   ZvAppBundle* bundle);
// Copies the bundle's bytes into the device file `path` (opened with `mode`) at
// `target_offset`, then reads the copy back and compares it: 0; 1 for a missing argument or a
// bundle that is no zip; 2857 when the target cannot be opened; 3 when the copy fails or
// differs.
ZvStatus Zv_AppBundle_CopyToFile(ZvAppBundle* bundle, const char* path, uint32_t target_offset,
                                 const char* mode);
// Runs the kind's close operation, closes the file and clears the record: 0, or 1 without a
// record.
ZvStatus Zv_AppBundle_Close(ZvAppBundle* bundle);
void Zv_AppBundle_AssetsBegin(ZvAppBundle* bundle);
// 1 with the next asset; 0 at the end, on an error or for a kind other than zip.
int Zv_AppBundle_AssetsNext(ZvAppBundle* bundle, ZvAppAssetEntry* asset);
// 0 when exactly `length` bytes were read from `position`; 1 for a range outside the entry
// or a missing argument; 3 for a read that failed; 13 for a kind other than zip.
ZvStatus Zv_AppBundle_AssetRead(ZvAppBundle* bundle, ZvAppAssetEntry* asset, uint32_t position,
                                uint32_t length, void* buffer);
void Zv_AppBundle_AssetsEnd(ZvAppBundle* bundle);
// The number of file entries counted at opening.
uint32_t Zv_AppBundle_GetEntryCount(ZvAppBundle* bundle);
// Their total uncompressed size.
uint64_t Zv_AppBundle_GetTotalSize(ZvAppBundle* bundle);
