#pragma once
// The asset installer: copies a bundle's entries into "/system/apps/<id>/assets/" (with the
// SHA-256 of each in the asset manifest for sideloaded bundles) and removes the assets of an
// earlier install first: all of them for a full bundle, the listed ones for a partial bundle.
// Runs on the installing thread as two steps of the install pipeline.
//
// Entry names and delete-list paths never leave the app's assets folder: an absolute name,
// "..", an empty component or a drive-like name is refused and fails the install.

#include <atomic>
#include <cstdint>

#include "appmgr/bundle/app_bundle_api.h"
#include "appmgr/pkgmgr/pkg_mgr.h"
#include "base/status.h"

// The asset path buffer: "/system/apps/%u/assets/" and a whole name of up to 259 bytes fit.
inline constexpr uint32_t kzv_asset_path_size = 288;
// File statuses: a listed asset could not be deleted; a directory or file could not be made.
inline constexpr ZvStatus kzv_asset_delete_failed = static_cast<ZvStatus>(2850);
inline constexpr ZvStatus kzv_asset_create_failed = static_cast<ZvStatus>(2854);

// 0 or the first failing status (reported with its install status number).
ZvStatus Zvsys_PkgMgr_InstallAssetsFromBundle(ZvAppBundle* bundle, uint32_t app_id,
                                              uint32_t flag, const ZvPkgMgrBundleType* type);
// A partial bundle's listed files (and the app's cache folder), else every asset: 0 or a
// status.
ZvStatus Zvsys_PkgMgr_RemoveExistingAssets(ZvAppBundle* bundle, uint32_t app_id,
                                           const ZvPkgMgrBundleType* type);
// Removes the assets folder and the asset manifest: 0.
ZvStatus Zvsys_PkgMgr_DeleteExistingAssets(ZvAppBundle* bundle, uint32_t app_id);
// "/system/apps/<id>/assets/<name>" with backslashes turned into slashes, into a 260-byte
// `out`: 0; 11 for a name that could leave the assets folder or does not fit (reported with
// install status 41); the table's check_asset_path refusal (reported the same way).
ZvStatus Zvsys_PkgMgr_GetAssetPath(char* out, const char* name, uint32_t app_id,
                                   const ZvPkgMgrBundleType* type);

namespace zv::appmgr {

// The installer's state: the GUI's progress hook, the highest percentage reported, and the
// copy buffer it falls back on when the heap has none. One per app-management context.
class InstallProgress {
 public:
  // The one of the app-management context the C entry points reach.
  static InstallProgress& the();

  InstallProgress() = default;
  InstallProgress(const InstallProgress&) = delete;
  InstallProgress& operator=(const InstallProgress&) = delete;

  void set_hook(void (*hook)()) { m_hook.store(hook); }
  void reset() { m_highest.store(0); }
  // Prints the percentage line and calls the hook at a new multiple of 4 above the highest.
  void report(uint32_t done, uint32_t total);

  static constexpr uint32_t fallback_buffer_size = 512;
  // Only the installing thread uses it, under "PkgMgr".
  uint8_t* fallback_buffer() { return m_fallback_buffer; }

 private:
  std::atomic<void (*)()> m_hook{nullptr};
  std::atomic<uint32_t> m_highest{0};
  uint8_t m_fallback_buffer[fallback_buffer_size] = {};
};

// The GUI's install-progress hook (none by default); called when an install's percentage
// reaches a new multiple of 4 above the highest one reported in this process.
void set_install_progress_hook(void (*hook)());
// Forgets the highest percentage reported (tests).
void reset_install_progress();

}  // namespace zv::appmgr
