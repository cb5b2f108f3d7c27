#include "appmgr/bundle/bundle_permissions.h"

#include <array>

#include "appmgr/permissions/permissions.h"
#include "base/sys/debug_log.h"

namespace zv::appmgr {

namespace {

AppBundle& zip(ZvAppBundle* bundle) { return *bundle->zip; }

constexpr uint32_t max_permission_name = 31;
constexpr uint32_t exercise_permission = 8;

// The grant list of "requestedPermissions": elements are read in order until one cannot be
// read or 11 names were recognised; unknown names are skipped. Both sets must hold only what
// installed apps may have, else 3.
ZvStatus read_permissions(ZvAppBundle* bundle, ZvAppPermissions& system,
                          ZvAppNamedPermissions& named) {
  // Only an array lists permissions: any other value refuses the bundle.
  if (zip(bundle).manifest_member_has_wrong_type("requestedPermissions")) {
    Zv_DebugLog_Print(kzv_log_error, "requestedPermissions is not an array");
    return kzv_error;
  }
  std::array<uint32_t, kzv_permission_max_named> ids{};
  uint32_t count = 0;
  for (int32_t index = 0; count < ids.size(); ++index) {
    char name[max_permission_name] = {};
    if (zip(bundle).manifest_value("requestedPermissions", index, name) != kzv_ok) break;
    const uint32_t id = Zvsys_Permission_FromName(name);
    if (id != 0) ids[count++] = id;
  }
  Zvsys_Permission_BuildSets(count, ids.data(), &system, &named);
  if (!Zvsys_Permission_CheckSystem(&system, true) || !Zvsys_Permission_CheckNamed(&named, true)) {
    Zv_DebugLog_Print(kzv_log_error, "Permissions requested are invalid for 3rd party apps!");
    return kzv_error;
  }
  return kzv_ok;
}

}  // namespace

ZvStatus zip_system_permissions(ZvAppBundle* bundle, ZvAppPermissions* permissions) {
  ZvAppNamedPermissions named{};
  return read_permissions(bundle, *permissions, named);
}

ZvStatus zip_named_permissions(ZvAppBundle* bundle, ZvAppNamedPermissions* permissions) {
  ZvAppPermissions system{};
  return read_permissions(bundle, system, *permissions);
}

ZvStatus zip_stores(ZvAppBundle* bundle, ZvAppBundleStores* stores) {
  *stores = ZvAppBundleStores{};
  ZvAppPermissions system{};
  ZvAppNamedPermissions named{};
  ZvStatus status = read_permissions(bundle, system, named);
  if (status != kzv_ok) return status;
  if (Zvsys_Permission_HasNamed(&named, exercise_permission)) {
    stores->stores[stores->count++] = {kzv_bundle_exercise_store_id, 282, 111000, 37};
  }
  return kzv_ok;
}

}  // namespace zv::appmgr
