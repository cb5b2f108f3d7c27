#pragma once
// The bundle members the registry reads while it registers an app, read through the bundle
// operations and kept in the registry's own types. They keep the operations' statuses: 3 for
// no bundle, 13 for a kind without the member, 768 absent, 3106 malformed.

#include <cstdint>
#include <span>

#include "appmgr/bundle/app_bundle_api.h"
#include "appmgr/permissions/permissions.h"
#include "appmgr/registry/appmgr_types.h"
#include "base/i18n/locale_codes.h"
#include "base/result.h"
#include "base/status.h"
#include "base/util/uuid.h"

namespace zv::appmgr::members {

// The stores an app asks for (the data-log size and up to 10 requests).
struct StoreRequest {
  uint32_t store_id;
  uint32_t first;
  uint32_t size;
  uint16_t second;
};
struct StoreList {
  uint32_t data_log_size = 0;
  uint32_t count = 0;
  StoreRequest requests[10]{};
};
inline constexpr uint32_t max_store_requests = 10;
inline constexpr uint32_t max_locales = 64;

ZvStatus name(ZvAppBundle* bundle, std::span<char, 31> out);
Result<ZvUuid> uuid(ZvAppBundle* bundle);
Result<ZvAppVersion> version(ZvAppBundle* bundle);
Result<uint64_t> build_id(ZvAppBundle* bundle);
Result<uint32_t> bundle_type(ZvAppBundle* bundle);
Result<uint8_t> is_js(ZvAppBundle* bundle);
Result<uint8_t> supports_all_locales(ZvAppBundle* bundle);
// The display name for a locale: its "i18n" entry, its language's, else "name".
ZvStatus display_name(ZvAppBundle* bundle, LocaleCode locale, std::span<char, 31> out);
// The number of "i18n" members; 3 for a member name over 5 characters or malformed text.
Result<uint32_t> locale_count(ZvAppBundle* bundle);
// Exactly `out.size()` codes; 3 when the count differs.
ZvStatus locales(ZvAppBundle* bundle, std::span<LocaleCode> out);
// Zip bundles ask for no API versions.
Result<uint32_t> api_requirements(ZvAppBundle* bundle, std::span<ZvAppApiRequirement, 20> out);
ZvStatus stores(ZvAppBundle* bundle, StoreList& out);
// From "requestedPermissions"; 3 (and a log line) when they are not allowed to installed apps.
ZvStatus permissions(ZvAppBundle* bundle, ZvAppPermissions& system, ZvAppNamedPermissions& named);
ZvStatus icon_file(ZvAppBundle* bundle, std::span<char, 128> out);
ZvStatus wipe_color(ZvAppBundle* bundle, std::span<char, 8> out);

}  // namespace zv::appmgr::members
