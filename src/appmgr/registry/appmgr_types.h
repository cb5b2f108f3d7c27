#pragma once
// Records and statuses of the app registry shared with its callers: the store header, the
// announcement payload and its subtypes, the enumeration record and the version triple.

#include <cstdint>

#include "appmgr/permissions/permissions.h"
#include "base/status.h"
#include "base/util/bitset.h"
#include "base/util/uuid.h"

// Statuses of the registry besides the system's own.
inline constexpr ZvStatus kzv_appmgr_no_app = static_cast<ZvStatus>(1280);
inline constexpr ZvStatus kzv_appmgr_too_many_apps = static_cast<ZvStatus>(1281);
inline constexpr ZvStatus kzv_appmgr_install_busy = static_cast<ZvStatus>(1283);

// Store 114 and its two fixed keys; an app's property n lives at id * 64 + n.
inline constexpr uint32_t kzv_appmgr_store = 114;
inline constexpr uint16_t kzv_appmgr_config_key = 8190;
inline constexpr uint16_t kzv_appmgr_header_key = 8191;
inline constexpr uint16_t kzv_appmgr_header_version = 5;

// Apps installed from bundles are 1..110 (and, through the built-in table, 111); 112..126
// are system processes.
inline constexpr uint32_t kzv_appmgr_max_bundle_apps = 40;

enum ZvAppProperty : uint32_t {
  kzv_appprop_name = 1,
  kzv_appprop_uuid = 2,
  kzv_appprop_version = 4,
  kzv_appprop_short_id = 5,
  kzv_appprop_is_js = 6,
  kzv_appprop_build_id = 8,
  kzv_appprop_bundle_type = 11,
  kzv_appprop_built_in = 12,
  kzv_appprop_sideloaded = 13,
  kzv_appprop_locales = 14,
  kzv_appprop_name_index = 15,
  kzv_appprop_names = 16,
  kzv_appprop_all_locales = 23,
  kzv_appprop_api_requirements = 24,
  kzv_appprop_icon_file = 25,
  kzv_appprop_wipe_color = 26,
  kzv_appprop_permissions = 34,
  kzv_appprop_named_permissions = 35,
};

// Key 8191 of store 114.
struct ZvAppmgrHeader {
  uint16_t version;
  uint16_t installed_count;
  ZvBitset128 installed;
  ZvBitset128 incomplete;
  ZvBitset128 update_pending;
};
static_assert(sizeof(ZvAppmgrHeader) == 52);

// Key 8190 of store 114.
using ZvAppmgrConfig = uint16_t;
inline constexpr ZvAppmgrConfig kzv_appmgr_config_default = 6;
inline constexpr ZvAppmgrConfig kzv_appmgr_config_sideload_system_types = 2;

// Major, minor, patch (property 4).
struct ZvAppVersion {
  uint16_t major;
  uint16_t minor;
  uint16_t patch;
};
static_assert(sizeof(ZvAppVersion) == 6);

// One API requirement (an entry of property 24).
struct ZvAppApiRequirement {
  uint16_t api_id;
  uint16_t major;
  uint16_t minor;
  uint16_t patch;
};
static_assert(sizeof(ZvAppApiRequirement) == 8);
inline constexpr uint32_t kzv_appmgr_max_api_requirements = 20;

// The subtypes of announcements (message class 35).
enum ZvAppmgrMsgType : uint16_t {
  kzv_appmgr_msg_install_pending = 0,
  kzv_appmgr_msg_installed = 1,
  kzv_appmgr_msg_install_start = 2,
  kzv_appmgr_msg_removal_start = 3,
  kzv_appmgr_msg_removal_pending = 4,
  kzv_appmgr_msg_removed = 5,
  kzv_appmgr_msg_update_pending = 6,
  kzv_appmgr_msg_updated = 7,
  kzv_appmgr_msg_install_error = 8,
  kzv_appmgr_msg_install_finished = 9,
};

// The payload of every announcement.
struct ZvAppmgrMsg {
  ZvUuid uuid;
  uint32_t local_id;
  uint32_t bundle_type;
};
static_assert(sizeof(ZvAppmgrMsg) == 24);

// The record handed to a Zvsys_Appmgr_ForEachApp callback.
struct ZvAppmgrAppInfo {
  uint32_t local_id;
  ZvUuid uuid;
  uint64_t build_id;
  uint64_t build_id_with_sideloaded_flag;
  ZvAppVersion version;
  ZvAppPermissions system_permissions;
  ZvAppNamedPermissions named_permissions;
  char name[31];
  char display_name[31];
  uint8_t built_in;
  uint8_t sideloaded;
  uint8_t is_js;
  uint8_t bundle_type;
};

using ZvAppmgrForEachFn = int32_t (*)(const ZvAppmgrAppInfo* info, void* user_data);
