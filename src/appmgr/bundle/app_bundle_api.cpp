/*
 * Fills and clears a bundle record owned by the caller, and forwards asset walks and reads to the
 * zip reader held in it. The whole-file and embedded opens both end in the ranged open, and
 * closing returns the record to all zero so that it can be opened again. The walk's state lives in
 * the reader, so a manifest lookup between two steps of a walk restarts it. Asset entries point
 * into the reader and must not be used after the bundle is closed.
 */
#include "appmgr/bundle/app_bundle_api.h"

#include <cstring>

#include "appmgr/bundle/bundle_ops.h"
#include "base/fs/vfs.h"
#include "base/util/file_range.h"
#include "base/sys/assert.h"

namespace {

// Null stands for a missing record, another kind or a record without a reader. Each caller gives
// its own answer for it: 1 when copying, 13 when reading an asset, 0 when walking.
zv::appmgr::AppBundle* zip_of(ZvAppBundle* bundle) {
  return bundle != nullptr && bundle->kind == kzv_app_bundle_zip ? bundle->zip.get() : nullptr;
}

}  // namespace

ZvStatus Zv_AppBundle_OpenRange(const char* path, uint32_t offset, uint32_t max_length,
                                ZvAppBundle* bundle) {
  if (path == nullptr || bundle == nullptr || max_length > zv::appmgr::max_bundle_length) {
    return kzv_invalid_param;
  }
  // A record that still holds a reader has to be closed before it is opened again.
  ZV_VERIFY(bundle->zip == nullptr);
  zv::appmgr::FilePtr file(zv_vfs_fopen(path, "rb"));
  if (file == nullptr) return kzv_error;
  auto zip = std::make_unique<zv::appmgr::AppBundle>();
  ZvStatus status = zip->open(std::move(file), offset, max_length);
  // The record has not been touched yet, so a failed open leaves it as it was.
  if (status != kzv_ok) return status;
  bundle->kind = kzv_app_bundle_zip;
  bundle->path = path;
  bundle->offset = offset;
  bundle->length = static_cast<uint32_t>(zip->length());
  bundle->zip = std::move(zip);
  return kzv_ok;
}

// The directory of an embedded bundle is read at the end of the outer file, with offsets from
// the file's start, like any other: such a bundle is readable when it ends the file and its
// offsets were written for that place.
ZvStatus Zv_AppBundle_OpenEmbedded(ZvAppBundle* outer, const ZvAppBundleComponent* component,
                                   ZvAppBundle* bundle) {
  if (outer == nullptr || component == nullptr || bundle == nullptr) return kzv_invalid_param;
  if (component->kind != kzv_app_bundle_no_ops || component->offset == 0) return kzv_error;
  if (component->length > zv::appmgr::max_bundle_length || outer->path == nullptr) {
    return kzv_invalid_param;
  }
  // Added in 64 bits so that a sum past 32 bits is seen: 0xFFFFFFF0 + 0x20 gives 0x100000010 and
  // is refused, where a 32-bit sum would wrap to 0x10.
  const uint64_t offset = uint64_t{outer->offset} + component->offset;
  if (offset > UINT32_MAX) return kzv_invalid_param;
  // The file is opened a second time, so either bundle may be closed first, but both records
  // borrow the same path text, which must outlive them.
  return Zv_AppBundle_OpenRange(outer->path, static_cast<uint32_t>(offset), component->length,
                                bundle);
}

ZvStatus Zv_AppBundle_CopyToFile(ZvAppBundle* bundle, const char* path, uint32_t target_offset,
                                 const char* mode) {
  zv::appmgr::AppBundle* source = zip_of(bundle);
  if (source == nullptr || path == nullptr || mode == nullptr) return kzv_invalid_param;
  // Both values fit 32 bits: the opening took a 32-bit offset and a length of at most 128 MiB.
  const auto offset = static_cast<uint32_t>(source->offset());
  const auto length = static_cast<uint32_t>(source->length());
  ZvStatus status = kzv_ok;
  {
    zv::appmgr::FilePtr target(zv_vfs_fopen(path, mode));
    if (target == nullptr) return kzv_bundle_target_unopened;
    // Must come before the first write to the stream. Without a buffer, a write error shows up
    // during the copy and not only at closing.
    if (std::setvbuf(target.get(), nullptr, _IONBF, 0) != 0) return kzv_error;
    status = Zvutil_File_CopyRange(source->file(), offset, length, target.get(), target_offset);
    // Closed by hand because the owner's destructor would drop the result of fclose; release()
    // keeps it from being closed twice. An earlier copy error is kept.
    if (std::fclose(target.release()) != 0 && status == kzv_ok) status = kzv_error;
  }
  if (status != kzv_ok) return kzv_error;
  // The target is closed by now, so the comparison reads it through a fresh handle.
  zv::appmgr::FilePtr copy(zv_vfs_fopen(path, "rb"));
  if (copy == nullptr) return kzv_error;
  return Zvutil_File_CompareRange(source->file(), offset, length, copy.get(), target_offset) ==
                 kzv_ok
             ? kzv_ok
             : kzv_error;
}

ZvStatus Zv_AppBundle_Open(const char* path, ZvAppBundle* bundle) {
  return Zv_AppBundle_OpenRange(path, 0, static_cast<uint32_t>(zv::appmgr::max_bundle_length),
                                bundle);
}

ZvStatus Zv_AppBundle_Close(ZvAppBundle* bundle) {
  if (bundle == nullptr) return kzv_invalid_param;
  const ZvAppBundleOps* ops = Zv_AppBundle_GetOps(bundle->kind);
  // Kinds 0 and 1 have no close operation. The status is dropped so that the record is cleared in
  // every case, and closing it again also answers 0.
  if (ops != nullptr && ops->close != nullptr) (void)ops->close(bundle);
  *bundle = ZvAppBundle{};
  return kzv_ok;
}

void Zv_AppBundle_AssetsBegin(ZvAppBundle* bundle) {
  if (zv::appmgr::AppBundle* zip = zip_of(bundle)) zip->assets_begin();
}

int Zv_AppBundle_AssetsNext(ZvAppBundle* bundle, ZvAppAssetEntry* asset) {
  zv::appmgr::AppBundle* zip = zip_of(bundle);
  if (zip == nullptr || asset == nullptr) return 0;
  zv::appmgr::AssetEntry next;
  if (!zip->assets_next(next)) return 0;
  asset->size = next.size;
  asset->name_length = static_cast<uint16_t>(next.name.size());
  // The extra byte is the ending zero, which name_length leaves out: "app.js" has length 6 and
  // copies 7 bytes.
  std::memcpy(asset->name, next.name.c_str(), next.name.size() + 1);
  // Shared by the whole walk and not a copy, so read an asset before asking for the next one.
  asset->entry = next.entry;
  return 1;
}

ZvStatus Zv_AppBundle_AssetRead(ZvAppBundle* bundle, ZvAppAssetEntry* asset, uint32_t position,
                                uint32_t length, void* buffer) {
  // A null buffer is accepted for a read of 0 bytes. Missing arguments answer 1 before the kind is
  // looked at.
  if (bundle == nullptr || asset == nullptr || (buffer == nullptr && length != 0)) {
    return kzv_invalid_param;
  }
  zv::appmgr::AppBundle* zip = zip_of(bundle);
  if (zip == nullptr) return kzv_not_needed;
  return zip->asset_read(asset->entry, position,
                         std::span(static_cast<uint8_t*>(buffer), length));
}

void Zv_AppBundle_AssetsEnd(ZvAppBundle* bundle) {
  if (zv::appmgr::AppBundle* zip = zip_of(bundle)) zip->assets_end();
}

// Called without the dispatchers' checks: a bundle of no kind counts no entries.
uint32_t Zv_AppBundle_GetEntryCount(ZvAppBundle* bundle) {
  // Kind 0 has no table and kind 1 has a table without this operation; both count 0.
  const ZvAppBundleOps* ops = bundle != nullptr ? Zv_AppBundle_GetOps(bundle->kind) : nullptr;
  return ops != nullptr && ops->get_entry_count != nullptr ? ops->get_entry_count(bundle) : 0;
}

uint64_t Zv_AppBundle_GetTotalSize(ZvAppBundle* bundle) {
  zv::appmgr::AppBundle* zip = zip_of(bundle);
  return zip != nullptr ? zip->total_size() : 0;
}
