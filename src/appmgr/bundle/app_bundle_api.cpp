#include "appmgr/bundle/app_bundle_api.h"

#include <cstring>

#include "base/fs/vfs.h"
#include "base/sys/assert.h"

namespace {

zv::appmgr::AppBundle* zip_of(ZvAppBundle* bundle) {
  return bundle != nullptr && bundle->kind == kzv_app_bundle_zip ? bundle->zip.get() : nullptr;
}

}  // namespace

ZvStatus Zv_AppBundle_OpenRange(const char* path, uint32_t offset, uint32_t max_length,
                                ZvAppBundle* bundle) {
  if (path == nullptr || bundle == nullptr || max_length > zv::appmgr::max_bundle_length) {
    return kzv_invalid_param;
  }
  ZV_VERIFY(bundle->zip == nullptr);
  zv::appmgr::FilePtr file(zv_vfs_fopen(path, "rb"));
  if (file == nullptr) return kzv_error;
  auto zip = std::make_unique<zv::appmgr::AppBundle>();
  ZvStatus status = zip->open(std::move(file), offset, max_length);
  if (status != kzv_ok) return status;
  bundle->kind = kzv_app_bundle_zip;
  bundle->path = path;
  bundle->offset = offset;
  bundle->length = max_length;
  bundle->zip = std::move(zip);
  return kzv_ok;
}

ZvStatus Zv_AppBundle_Open(const char* path, ZvAppBundle* bundle) {
  return Zv_AppBundle_OpenRange(path, 0, static_cast<uint32_t>(zv::appmgr::max_bundle_length),
                                bundle);
}

ZvStatus Zv_AppBundle_Close(ZvAppBundle* bundle) {
  if (bundle == nullptr) return kzv_invalid_param;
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
  std::memcpy(asset->name, next.name.c_str(), next.name.size() + 1);
  asset->entry = next.entry;
  return 1;
}

ZvStatus Zv_AppBundle_AssetRead(ZvAppBundle* bundle, ZvAppAssetEntry* asset, uint32_t position,
                                uint32_t length, void* buffer) {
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

uint32_t Zv_AppBundle_GetEntryCount(ZvAppBundle* bundle) {
  zv::appmgr::AppBundle* zip = zip_of(bundle);
  return zip != nullptr ? zip->entry_count() : 0;
}
