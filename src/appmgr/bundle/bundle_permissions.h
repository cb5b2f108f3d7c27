#pragma once
// The zip bundle's permission operations: the grant list of "requestedPermissions" as the two
// permission sets, and the stores that the granted permissions bring.

#include "appmgr/bundle/bundle_ops.h"

namespace zv::appmgr {

// 0; 3 when the sets hold a permission that installed apps may not have (logged).
ZvStatus zip_system_permissions(ZvAppBundle* bundle, ZvAppPermissions* permissions);
ZvStatus zip_named_permissions(ZvAppBundle* bundle, ZvAppNamedPermissions* permissions);
// The permissions' status, or 0 with one store for "access_exercise".
ZvStatus zip_stores(ZvAppBundle* bundle, ZvAppBundleStores* stores);

}  // namespace zv::appmgr
