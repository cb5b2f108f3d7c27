/*
 * Turns the bundle operations' out-parameters into the Result and span forms the registry uses,
 * passing their statuses on unchanged. Scalar readers start from a zero value and hand it back
 * only when the operation succeeds. Permissions have a second path: when the bundle kind has no
 * such operation, they are parsed from the zip manifest's text, resolved to ids and checked
 * against what installed apps may ask for. The store list leans on that path, because a kind
 * without a store list gets its stores from the permissions. No state is kept here between calls.
 */
#include "appmgr/registry/bundle_members.h"

#include "appmgr/bundle/bundle_ops.h"
#include "base/sys/debug_log.h"

namespace zv::appmgr::members {

namespace {

// Kept apart from real failures: this status alone makes permissions() and stores() try their
// fallback.
constexpr ZvStatus kind_has_no_member = kzv_not_needed;

// The zip state of a bundle, or the status a member read answers without one.
Result<AppBundle*> zip_of(ZvAppBundle* bundle) {
  if (bundle == nullptr || bundle->kind == kzv_app_bundle_none) return kzv_error;
  if (bundle->kind != kzv_app_bundle_zip || bundle->zip == nullptr) return kind_has_no_member;
  // The pointer is borrowed from the bundle, so it is good only as long as the bundle keeps its
  // zip state.
  return bundle->zip.get();
}

}  // namespace

ZvStatus name(ZvAppBundle* bundle, std::span<char, 31> out) {
  return Zv_AppBundle_GetName(bundle, out.data());
}

Result<ZvUuid> uuid(ZvAppBundle* bundle) {
  ZvUuid out{};
  const ZvStatus status = Zv_AppBundle_GetUuid(bundle, &out);
  if (status != kzv_ok) return status;
  return out;
}

Result<ZvAppVersion> version(ZvAppBundle* bundle) {
  ZvAppBundleVersion out{};
  const ZvStatus status = Zv_AppBundle_GetVersion(bundle, &out);
  if (status != kzv_ok) return status;
  return ZvAppVersion{out.major, out.minor, out.patch};
}

Result<uint64_t> build_id(ZvAppBundle* bundle) {
  uint64_t out = 0;
  const ZvStatus status = Zv_AppBundle_GetBuildId(bundle, &out);
  if (status != kzv_ok) return status;
  return out;
}

Result<uint32_t> bundle_type(ZvAppBundle* bundle) {
  uint32_t out = 0;
  const ZvStatus status = Zv_AppBundle_GetBundleType(bundle, &out);
  if (status != kzv_ok) return status;
  return out;
}

Result<uint8_t> is_js(ZvAppBundle* bundle) {
  uint8_t out = 0;
  const ZvStatus status = Zv_AppBundle_IsJs(bundle, &out);
  if (status != kzv_ok) return status;
  return out;
}

Result<uint8_t> supports_all_locales(ZvAppBundle* bundle) {
  uint8_t out = 0;
  const ZvStatus status = Zv_AppBundle_SupportsAllLocales(bundle, &out);
  if (status != kzv_ok) return status;
  return out;
}

ZvStatus display_name(ZvAppBundle* bundle, LocaleCode locale, std::span<char, 31> out) {
  return Zv_AppBundle_GetDisplayName(bundle, locale, out.data());
}

Result<uint32_t> locale_count(ZvAppBundle* bundle) {
  uint32_t out = 0;
  const ZvStatus status = Zv_AppBundle_GetLocaleCount(bundle, &out);
  if (status != kzv_ok) return status;
  return out;
}

ZvStatus locales(ZvAppBundle* bundle, std::span<LocaleCode> out) {
  return Zv_AppBundle_GetLocales(bundle, static_cast<uint32_t>(out.size()), out.data());
}

Result<uint32_t> api_requirements(ZvAppBundle* bundle, std::span<ZvAppApiRequirement, 20> out) {
  uint32_t count = 0;
  // The operation is not told the capacity; the span's fixed extent of 20 is what guarantees the
  // room.
  const ZvStatus status = Zv_AppBundle_GetApiRequirements(bundle, out.data(), &count);
  if (status != kzv_ok) return status;
  return count;
}

ZvStatus permissions(ZvAppBundle* bundle, ZvAppPermissions& system, ZvAppNamedPermissions& named) {
  ZvStatus status = Zv_AppBundle_GetSystemPermissions(bundle, &system);
  if (status == kzv_ok) status = Zv_AppBundle_GetNamedPermissions(bundle, &named);
  // Success and real failures both end here. A missing operation in either call goes on to the
  // manifest, where both sets are built anew.
  if (status != kind_has_no_member) return status;
  // FIXME: drop this reading once the zip kind's permission operations are in its table.
  auto zip = zip_of(bundle);
  if (!zip) return zip.status();
  // Only an array lists permissions: any other value refuses the bundle.
  if ((*zip)->manifest_member_has_wrong_type("requestedPermissions")) {
    Zv_DebugLog_Print(kzv_log_error, "requestedPermissions is not an array");
    return kzv_error;
  }
  uint32_t ids[kzv_permission_max_named] = {};
  uint32_t count = 0;
  // Stops at the first index that cannot be read, or when the table is full. Unknown names are
  // skipped without using a slot: with three entries of which the second is unknown, ids[0] and
  // ids[1] are filled, count is 2, and index 3 ends the loop.
  for (int32_t index = 0; count < kzv_permission_max_named; ++index) {
    char text[31] = {};
    if ((*zip)->manifest_value("requestedPermissions", index, text) != kzv_ok) break;
    const uint32_t id = Zvsys_Permission_FromName(text);
    if (id != 0) ids[count++] = id;
  }
  Zvsys_Permission_BuildSets(count, ids, &system, &named);
  // The sets are already filled at this point, so a caller must not use them unless the status is
  // kzv_ok.
  if (!Zvsys_Permission_CheckSystem(&system, true) || !Zvsys_Permission_CheckNamed(&named, true)) {
    Zv_DebugLog_Print(kzv_log_error, "Permissions requested are invalid for 3rd party apps!");
    return kzv_error;
  }
  return kzv_ok;
}

ZvStatus stores(ZvAppBundle* bundle, StoreList& out) {
  out = {};
  ZvAppBundleStores listed{};
  const ZvStatus listed_status = Zv_AppBundle_GetStores(bundle, &listed);
  if (listed_status == kzv_ok) {
    out.data_log_size = listed.data_log_size;
    // A longer list is cut, not refused: 12 listed stores give a count of 10, which keeps the copy
    // inside requests.
    out.count = listed.count < max_store_requests ? listed.count : max_store_requests;
    for (uint32_t i = 0; i < out.count; ++i) {
      const ZvAppBundleStore& store = listed.stores[i];
      out.requests[i] = {store.store_id, store.first, store.size, store.second};
    }
    return kzv_ok;
  }
  if (listed_status != kind_has_no_member) return listed_status;
  ZvAppPermissions system{};
  ZvAppNamedPermissions named{};
  const ZvStatus status = permissions(bundle, system, named);
  if (status != kzv_ok) return status;
  // The exercise permission brings the exercise store along.
  if (Zvsys_Permission_HasNamed(&named, 8)) out.requests[out.count++] = {901, 282, 111000, 37};
  return kzv_ok;
}

ZvStatus icon_file(ZvAppBundle* bundle, std::span<char, 128> out) {
  return Zv_AppBundle_GetIconFile(bundle, out.data());
}

ZvStatus wipe_color(ZvAppBundle* bundle, std::span<char, 8> out) {
  return Zv_AppBundle_GetWipeColor(bundle, out.data());
}

}  // namespace zv::appmgr::members
