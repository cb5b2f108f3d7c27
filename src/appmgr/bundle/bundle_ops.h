#pragma once
// Every property of a bundle is read through one table of 22 operations per bundle kind,
// reached through one dispatcher per operation. A bundle of kind 0 answers 3, a kind without
// the operation 13. The zip kind answers from "manifest.json" and with fixed values.
//
// Statuses of the dispatchers: 0; 2 no memory; 3 manifest too large or unreadable, counts
// that disagree, permissions that installed apps may not hold; 13 no such operation; 14 no
// "manifest.json" (or the walk to it failed), or no ".partial.json"; 768 the member is
// absent or empty; 3106 the member is malformed or does not convert.

#include <cstdint>

#include "appmgr/bundle/app_bundle_api.h"
#include "base/i18n/locale_codes.h"
#include "base/status.h"
#include "base/util/uuid.h"

struct ZvAppPermissions;
struct ZvAppNamedPermissions;
struct ZvAppApiRequirement;

inline constexpr ZvStatus kzv_bundle_no_operation = static_cast<ZvStatus>(13);

inline constexpr uint32_t kzv_bundle_name_size = 31;
inline constexpr uint32_t kzv_bundle_icon_size = 128;
inline constexpr uint32_t kzv_bundle_wipe_color_size = 8;
inline constexpr uint32_t kzv_bundle_max_stores = 10;
// Component mask bits: the bundle holds a JavaScript app, and it holds assets to install.
inline constexpr uint8_t kzv_bundle_component_js = 0x10;
inline constexpr uint8_t kzv_bundle_component_assets = 0x04;

// The store the "access_exercise" permission brings.
inline constexpr uint32_t kzv_bundle_exercise_store_id = 901;

// Two 32-bit words: major and minor, patch and a spare.
struct ZvAppBundleVersion {
  uint16_t major;
  uint16_t minor;
  uint16_t patch;
  uint16_t spare;
};
static_assert(sizeof(ZvAppBundleVersion) == 8);

struct ZvAppBundleStore {
  uint32_t store_id;
  uint32_t first;
  uint32_t size;
  uint16_t second;
};

struct ZvAppBundleStores {
  uint32_t data_log_size;  // 0 for zip bundles
  uint32_t count;          // at most 10
  ZvAppBundleStore stores[kzv_bundle_max_stores];
};

using ZvPartialDeleteFn = ZvStatus (*)(const char* path, void* user);

struct ZvAppBundleOps {
  ZvStatus (*get_name)(ZvAppBundle* bundle, char* buffer);
  ZvStatus (*get_uuid)(ZvAppBundle* bundle, ZvUuid* uuid);
  ZvStatus (*get_version)(ZvAppBundle* bundle, ZvAppBundleVersion* version);
  ZvStatus (*get_spare_word)(ZvAppBundle* bundle, uint32_t* word);
  ZvStatus (*get_build_id)(ZvAppBundle* bundle, uint64_t* build_id);
  ZvStatus (*get_bundle_type)(ZvAppBundle* bundle, uint32_t* type);
  ZvStatus (*is_js)(ZvAppBundle* bundle, uint8_t* is_js);
  ZvStatus (*get_component_mask)(ZvAppBundle* bundle, uint8_t* mask);
  ZvStatus (*get_display_name)(ZvAppBundle* bundle, LocaleCode locale, char* buffer);
  ZvStatus (*get_locale_count)(ZvAppBundle* bundle, uint32_t* count);
  ZvStatus (*get_locales)(ZvAppBundle* bundle, uint32_t expected, uint32_t* codes);
  ZvStatus (*supports_all_locales)(ZvAppBundle* bundle, uint8_t* all);
  ZvStatus (*get_api_requirements)(ZvAppBundle* bundle, ZvAppApiRequirement* list,
                                   uint32_t* count);
  ZvStatus (*get_stores)(ZvAppBundle* bundle, ZvAppBundleStores* stores);
  ZvStatus (*get_system_permissions)(ZvAppBundle* bundle, ZvAppPermissions* permissions);
  ZvStatus (*get_named_permissions)(ZvAppBundle* bundle, ZvAppNamedPermissions* permissions);
  ZvStatus (*get_icon_file)(ZvAppBundle* bundle, char* buffer);
  ZvStatus (*get_wipe_color)(ZvAppBundle* bundle, char* buffer);
  uint32_t (*get_entry_count)(ZvAppBundle* bundle);
  ZvStatus (*clear_asset)(ZvAppBundle* bundle, ZvAppAssetEntry* asset);
  ZvStatus (*close)(ZvAppBundle* bundle);
  ZvStatus (*for_each_partial_delete)(ZvAppBundle* bundle, ZvPartialDeleteFn function,
                                      void* user);
};

// The table of a kind (1 or 2), or null.
const ZvAppBundleOps* Zv_AppBundle_GetOps(uint32_t kind);

// The name in a 31-byte buffer.
ZvStatus Zv_AppBundle_GetName(ZvAppBundle* bundle, char* buffer);
ZvStatus Zv_AppBundle_GetUuid(ZvAppBundle* bundle, ZvUuid* uuid);
// Zip bundles: 0.0.0.
ZvStatus Zv_AppBundle_GetVersion(ZvAppBundle* bundle, ZvAppBundleVersion* version);
ZvStatus Zv_AppBundle_GetBuildId(ZvAppBundle* bundle, uint64_t* build_id);
// 18 app, 19 clock face, 0 another text.
ZvStatus Zv_AppBundle_GetBundleType(ZvAppBundle* bundle, uint32_t* type);
ZvStatus Zv_AppBundle_IsJs(ZvAppBundle* bundle, uint8_t* is_js);
ZvStatus Zv_AppBundle_GetComponentMask(ZvAppBundle* bundle, uint8_t* mask);
// The display name for the locale in a 31-byte buffer.
ZvStatus Zv_AppBundle_GetDisplayName(ZvAppBundle* bundle, LocaleCode locale, char* buffer);
ZvStatus Zv_AppBundle_GetLocaleCount(ZvAppBundle* bundle, uint32_t* count);
// `codes` holds `expected` entries.
ZvStatus Zv_AppBundle_GetLocales(ZvAppBundle* bundle, uint32_t expected, uint32_t* codes);
ZvStatus Zv_AppBundle_SupportsAllLocales(ZvAppBundle* bundle, uint8_t* all);
ZvStatus Zv_AppBundle_GetApiRequirements(ZvAppBundle* bundle, ZvAppApiRequirement* list,
                                         uint32_t* count);
ZvStatus Zv_AppBundle_GetStores(ZvAppBundle* bundle, ZvAppBundleStores* stores);
ZvStatus Zv_AppBundle_GetSystemPermissions(ZvAppBundle* bundle, ZvAppPermissions* permissions);
ZvStatus Zv_AppBundle_GetNamedPermissions(ZvAppBundle* bundle,
                                          ZvAppNamedPermissions* permissions);
// "iconFile" in a 128-byte buffer.
ZvStatus Zv_AppBundle_GetIconFile(ZvAppBundle* bundle, char* buffer);
// "wipeColor" in an 8-byte buffer.
ZvStatus Zv_AppBundle_GetWipeColor(ZvAppBundle* bundle, char* buffer);
// Hands each path of ".partial.json"'s "delete" list to `function`; a non-zero answer stops
// the walk and is the result. Without a function: 0 when the bundle is partial. A listed path
// that could leave the app's assets folder stops the walk with 11.
ZvStatus Zv_AppBundle_ForEachPartialDelete(ZvAppBundle* bundle, ZvPartialDeleteFn function,
                                           void* user);
