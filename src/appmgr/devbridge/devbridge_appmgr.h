#pragma once
// The bridge's neighbours in app management: the app registry, and the package manager's
// install pipeline and asset manifests.

#include "appmgr/devbridge/devbridge_seams.h"

namespace zv::appmgr {

// The process's registry behind the bridge's app lookups.
BridgeApps& registry_apps();
// The package manager behind the bridge's installs and contents lists.
BridgeInstaller& pipeline_installer();

}  // namespace zv::appmgr
