/*
 * Writes a bundle's assets into the app's folder and clears out those of an earlier install. Each
 * entry name goes through Zvsys_PkgMgr_GetAssetPath, for copying and for listed deletes alike, so
 * the rules for names sit in one place. The copy loop walks the bundle, reports progress, copies
 * one asset at a time and stops at the first failure; its cleanup after the loop runs either way.
 * Progress and the fallback copy buffer are shared through InstallProgress.
 */
#include "appmgr/pkgmgr/asset_installer.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "appmgr/bundle/bundle_ops.h"
#include "appmgr/bundle/entry_name.h"
#include "appmgr/pkgmgr/asset_manifest.h"
#include "base/fs/vfs.h"
#include "base/fs/vfs_tree.h"
#include "base/sys/assert.h"
#include "base/sys/debug_log.h"
#include "base/util/paths.h"
#include "base/vos/time.h"
#include "host/crypto/crypto.h"
#include "host/fs/public_file.h"
#include "host/stubs/sim_stubs.h"

namespace zv::appmgr {

namespace {

constexpr uint32_t assert_module_installer = 18;
constexpr uint32_t assert_module_assets = 27;
constexpr uint32_t largest_copy_buffer = 16384;
constexpr uint32_t smallest_heap_buffer = 1024;
constexpr uint32_t progress_step = 4;
// The longest folder path built here, the cache folder of a ten-digit app id, takes 37 bytes with
// its terminator.
constexpr uint32_t folder_path_size = 64;
// Where names are refused: an unsafe or over-long one cannot be made into an asset path.
constexpr ZvStatus path_refused = static_cast<ZvStatus>(11);


// A copy buffer from the heap, as large as it can get, else the installer's own.
class CopyBuffer {
 public:
  CopyBuffer() {
    // Tries 16384, 8192, 4096, 2048 and 1024 bytes in turn. When all five fail, the 512-byte
    // buffer of InstallProgress is used, so a copy gets slower but does not fail for lack of heap.
    for (uint32_t size = largest_copy_buffer; size >= smallest_heap_buffer; size /= 2) {
      m_data = static_cast<uint8_t*>(Zv_Heap_Alloc(size));
      if (m_data != nullptr) {
        m_size = size;
        m_heap = true;
        return;
      }
    }
    m_data = InstallProgress::the().fallback_buffer();
    m_size = InstallProgress::fallback_buffer_size;
  }
  ~CopyBuffer() {
    // The fallback buffer belongs to InstallProgress and must not be freed.
    if (m_heap) (void)Zv_Heap_Free(m_data);
  }
  CopyBuffer(const CopyBuffer&) = delete;
  CopyBuffer& operator=(const CopyBuffer&) = delete;

  uint8_t* data() const { return m_data; }
  uint32_t size() const { return m_size; }

 private:
  uint8_t* m_data = nullptr;
  uint32_t m_size = 0;
  bool m_heap = false;
};

// Owns a running hash, so that the early returns of install_asset still finish it; the digest is
// then thrown away.
struct Sha256 {
  ZvCryptoSha256Context* context = nullptr;
  ~Sha256() { drop(); }
  void drop() {
    if (context == nullptr) return;
    uint8_t ignored[kzv_sha256_digest_size];
    (void)Zvpub_Crypto_Hash_Sha256_Finish(context, ignored);
    context = nullptr;
  }
};

// An install_status of 0 next to a failing status means the error was already reported, and the
// caller passes the status on without a second report.
struct Failure {
  ZvStatus status = kzv_ok;
  uint8_t install_status = 0;
};

// Copies one asset to its file, hashing it for the manifest when there is one.
Failure install_asset(ZvAppBundle* bundle, ZvAppAssetEntry& asset, uint32_t app_id,
                      const ZvPkgMgrBundleType* type, ZvAppAssetManifest* manifest) {
  char path[kzv_asset_path_size];
  ZvStatus status = Zvsys_PkgMgr_GetAssetPath(path, asset.name, app_id, type);
  // Reported where it was found; a name that cannot become a path inside the assets folder
  // ends the install.
  if (status != kzv_ok) return {status, 0};
  // Cuts the path at its last slash to make the folder, then puts the slash back for the open: for
  // "/system/apps/7/assets/img/a.bin" the folder is "/system/apps/7/assets/img".
  if (char* slash = std::strrchr(path + 1, '/')) {
    *slash = '\0';
    const int made = zv_vfs_mkdir_r(path);
    *slash = '/';
    if (made != 0) return {kzv_asset_create_failed, kzv_install_asset_directory};
  }
  Sha256 hash;
  if (manifest != nullptr) {
    status = Zvpub_Crypto_Hash_Sha256_Start(&hash.context);
    if (status != kzv_ok) return {status, kzv_install_asset_hash};
  }
  FILE* file = zv_vfs_fopen(path, "w");
  if (file == nullptr) return {kzv_asset_create_failed, kzv_install_asset_open};
  // The copy buffer already groups the writes, so stdio needs no buffer of its own. setvbuf has to
  // come before the first write to the stream.
  if (std::setvbuf(file, nullptr, _IONBF, 0) != 0) {
    std::fclose(file);
    return {kzv_asset_create_failed, kzv_install_asset_open};
  }
  Failure failure;
  {
    // The inner block gives the buffer back before the file is closed and the hash finished.
    CopyBuffer buffer;
    // An asset of 40000 bytes with a 16384-byte buffer is copied as 16384, 16384 and 7232 bytes.
    // An empty asset skips the loop and still gets its file.
    for (uint32_t at = 0; at < asset.size;) {
      const uint32_t piece = std::min(buffer.size(), asset.size - at);
      status = Zv_AppBundle_AssetRead(bundle, &asset, at, piece, buffer.data());
      if (status != kzv_ok) {
        failure = {status, kzv_install_asset_copy};
        break;
      }
      if (std::fwrite(buffer.data(), 1, piece, file) != piece) {
        failure = {kzv_asset_short_write, kzv_install_asset_copy};
        break;
      }
      if (hash.context != nullptr) {
        (void)Zvpub_Crypto_Hash_Sha256_Update(hash.context, buffer.data(), piece);
      }
      at += piece;
    }
  }
  // Closing can fail too and then counts as a short write, but an earlier failure keeps its own
  // status.
  if (std::fclose(file) != 0 && failure.status == kzv_ok) {
    failure = {kzv_asset_short_write, kzv_install_asset_copy};
  }
  if (failure.status != kzv_ok) return failure;
  if (hash.context != nullptr) {
    uint8_t digest[kzv_sha256_digest_size];
    ZvCryptoSha256Context* context = hash.context;
    // Cleared before the finish, so the destructor does not finish the same context again.
    hash.context = nullptr;
    if (Zvpub_Crypto_Hash_Sha256_Finish(context, digest) == kzv_ok) {
      // The manifest is a listing aid: an entry that cannot be written does not fail the copy.
      (void)Zvsys_AppAssetManifest_SetEntry(manifest, asset.name, digest);
    }
  }
  return {};
}

// Carries the arguments of Zvsys_PkgMgr_RemoveExistingAssets through the callback's untyped
// pointer.
struct DeleteWalk {
  uint32_t app_id;
  const ZvPkgMgrBundleType* type;
};

ZvStatus delete_listed(const char* name, void* user) {
  const auto* walk = static_cast<const DeleteWalk*>(user);
  char path[kzv_asset_path_size];
  ZvStatus status = Zvsys_PkgMgr_GetAssetPath(path, name, walk->app_id, walk->type);
  if (status != kzv_ok) return status;
  if (zv_vfs_remove(path) != 0) return kzv_asset_delete_failed;
  if (char* slash = std::strrchr(path, '/')) {
    *slash = '\0';
    // Parents that still hold files stay; that is the normal end of the walk up.
    (void)zv_vfs_rm_parents(path);
  }
  return kzv_ok;
}

}  // namespace

void InstallProgress::report(uint32_t done, uint32_t total) {
  const uint32_t percent = total != 0 ? done * 100 / total : 0;
  std::printf("\rInstalling:  %u%%", percent);
  std::fflush(stdout);
  uint32_t highest = m_highest.load();
  // With 50 entries, 2 done is 4% and can call the hook, while 3 done is 6% and only prints. The
  // exchange lets a single caller claim each new highest value, so the hook is not called twice
  // for it.
  if (percent > highest && percent % progress_step == 0 &&
      m_highest.compare_exchange_strong(highest, percent)) {
    // Loaded once, so the pointer tested is the one called even if set_hook runs in between.
    if (void (*hook)() = m_hook.load()) hook();
  }
}

void set_install_progress_hook(void (*hook)()) { InstallProgress::the().set_hook(hook); }

void reset_install_progress() { InstallProgress::the().reset(); }

}  // namespace zv::appmgr

using namespace zv::appmgr;

ZvStatus Zvsys_PkgMgr_GetAssetPath(char* out, const char* name, uint32_t app_id,
                                   const ZvPkgMgrBundleType* type) {
  if (out == nullptr || name == nullptr) return kzv_invalid_param;
  out[0] = '\0';
  const int prefix = std::snprintf(out, kzv_asset_path_size, "/system/apps/%u/assets/", app_id);
  const size_t length = std::strlen(name);
  ZvStatus status = kzv_ok;
  // For app 7 the prefix is 22 characters, so a name of 265 bytes still fits the 288-byte buffer
  // with its terminator and one of 266 is refused.
  if (!is_safe_entry_name(name, EntryKind::File) ||
      static_cast<size_t>(prefix) + length >= kzv_asset_path_size) {
    status = path_refused;
  } else {
    std::memcpy(out + prefix, name, length + 1);
    (void)zv_path_fix_separators(out, static_cast<size_t>(prefix) + length);
    if (type != nullptr && type->check_asset_path != nullptr) {
      // The check may rewrite the path in place. The size passed is what is left after the text:
      // 256 for a 22-character prefix and a 10-byte name.
      status = type->check_asset_path(
          out, out, kzv_asset_path_size - static_cast<uint32_t>(prefix + length));
    }
  }
  if (status != kzv_ok) {
    // A refused path is emptied, so a caller cannot open or delete a half-built one.
    out[0] = '\0';
    return Zvsys_PkgMgr_ReportInstallError(status, nullptr, app_id, kzv_pkgmgr_client_devbridge,
                                           kzv_install_asset_path_refused, false);
  }
  return kzv_ok;
}

ZvStatus Zvsys_PkgMgr_InstallAssetsFromBundle(ZvAppBundle* bundle, uint32_t app_id,
                                              uint32_t flag, const ZvPkgMgrBundleType* type) {
  if (bundle == nullptr) {
    Zv_DebugLog_Print(kzv_log_always, "Bundle doesnt exist");
    ZV_ASSERT_LOG(assert_module_installer, "0");
    return kzv_error;
  }
  Zv_DebugLog_Print(kzv_log_always, "Installing Assets");
  const uint32_t started = Zv_Vos_TimeGetMs();
  uint8_t mask = 0;
  // A bundle without assets is a success with nothing to do, and a mask that cannot be read is
  // treated the same.
  if (Zv_AppBundle_GetComponentMask(bundle, &mask) != kzv_ok ||
      (mask & kzv_bundle_component_assets) == 0) {
    return kzv_ok;
  }
  ZvAppAssetManifest* manifest = nullptr;
  uint8_t sideloaded = 0;
  // Without all of these conditions the manifest stays null, and install_asset then skips the
  // hashing.
  if (flag != 0 && type != nullptr && type->bundle_kind == 16 &&
      Zvsys_PkgMgr_IsBundleSideloaded(bundle, type->component_type, &sideloaded) == kzv_ok &&
      sideloaded != 0) {
    ZvStatus status = Zvsys_AppAssetManifest_Open(app_id, &manifest, true);
    if (status != kzv_ok) return status;
  }

  const uint32_t total = Zv_AppBundle_GetEntryCount(bundle);
  ZvStatus result = kzv_ok;
  uint32_t done = 0;
  Zv_AppBundle_AssetsBegin(bundle);
  ZvAppAssetEntry asset{};
  while (Zv_AppBundle_AssetsNext(bundle, &asset) != 0) {
    // Reported before the copy with the number already finished, so the first line shows 0%.
    InstallProgress::the().report(done, total);
    const Failure failure = install_asset(bundle, asset, app_id, type, manifest);
    if (failure.status != kzv_ok) {
      result = failure.install_status == 0
                   ? failure.status
                   : Zvsys_PkgMgr_ReportInstallError(failure.status, nullptr,
                                                     kzv_pkgmgr_no_app_id,
                                                     kzv_pkgmgr_client_devbridge,
                                                     failure.install_status, false);
      // Leaves the loop instead of returning, because the walk has to be ended and the manifest
      // closed below.
      break;
    }
    ++done;
  }
  Zv_AppBundle_AssetsEnd(bundle);
  // A walk that stopped early on a damaged entry installed only part of the bundle.
  if (result == kzv_ok && bundle->zip != nullptr && bundle->zip->walk_failed()) {
    result = Zvsys_PkgMgr_ReportInstallError(kzv_error, nullptr, kzv_pkgmgr_no_app_id,
                                             kzv_pkgmgr_client_devbridge,
                                             kzv_install_asset_copy, false);
  }
  // Runs after a failed copy as well, so an opened manifest is closed on both ways out.
  if (manifest != nullptr) {
    (void)Zvsys_AppAssetManifest_Prune(manifest, type);
    Zvsys_AppAssetManifest_Close(manifest);
  }
  std::printf("\n");
  std::fflush(stdout);
  Zv_DebugLog_Print(kzv_log_always, "Installing Done!");
  Zv_DebugLog_Print(kzv_log_always, "Time spent installing assets (ms): %u",
                    Zv_Vos_TimeGetMs() - started);
  return result == kzv_pkgmgr_already_installed ? kzv_ok : result;
}

ZvStatus Zvsys_PkgMgr_RemoveExistingAssets(ZvAppBundle* bundle, uint32_t app_id,
                                           const ZvPkgMgrBundleType* type) {
  DeleteWalk walk{app_id, type};
  const ZvStatus status = Zv_AppBundle_ForEachPartialDelete(bundle, delete_listed, &walk);
  // These two statuses send the bundle to the full delete; another failure is returned as it is.
  if (status == kzv_bundle_no_operation || status == kzv_index_out_of_range) {
    return Zvsys_PkgMgr_DeleteExistingAssets(bundle, app_id);
  }
  if (status != kzv_ok) return status;
  // Compiled views and snapshots of the earlier build must not outlive its files.
  char cache[folder_path_size];
  std::snprintf(cache, sizeof cache, "/system/apps/%u/assets/cache", app_id);
  (void)zv_vfs_rm_r(cache);
  return kzv_ok;
}

ZvStatus Zvsys_PkgMgr_DeleteExistingAssets(ZvAppBundle* bundle, uint32_t app_id) {
  uint8_t mask = 0;
  // A bundle that brings no assets leaves the installed ones in place.
  if (Zv_AppBundle_GetComponentMask(bundle, &mask) != kzv_ok ||
      (mask & kzv_bundle_component_assets) == 0) {
    return kzv_ok;
  }
  Zv_DebugLog_Print(kzv_log_always, "Deleting existing assets...");
  char remove_path[folder_path_size];
  std::snprintf(remove_path, sizeof remove_path, "/system/apps/%u/assets/", app_id);
  if (zv_vfs_rm_r(remove_path) != kzv_ok) {
    ZV_ASSERT_LOG(assert_module_assets, "zv_vfs_rm_r(remove_path) == kzv_ok");
  }
  // The manifest describes the files just removed, so it goes with them. Failures of either
  // removal are raised as asserts, not returned as a status.
  if (Zvsys_AppAssetManifest_Delete(app_id) != kzv_ok) {
    ZV_ASSERT_LOG(assert_module_assets, "Zvsys_AppAssetManifest_Delete(app_id) == kzv_ok");
  }
  return kzv_ok;
}
