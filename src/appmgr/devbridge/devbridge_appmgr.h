#pragma once
// The bridge's neighbours in app management: the app registry, and the package manager's
// install pipeline and asset manifests.

#include "appmgr/devbridge/devbridge_seams.h"

namespace zv::appmgr {

// The installed registry behind the bridge's app lookups (through its entry points).
class RegistryApps final : public BridgeApps {
 public:
  ZvStatus local_id(const ZvUuid& uuid, uint32_t* out_local_id) override;
  ZvStatus uuid(uint32_t local_id, ZvUuid* out_uuid) override;
  ZvStatus build_id(uint32_t local_id, uint64_t* out_build_id) override;
  bool is_js_app(uint32_t local_id) override;
};

// The package manager behind the bridge's installs and contents lists.
class PipelineInstaller final : public BridgeInstaller {
 public:
  InstallOutcome install(ZvAppBundle& bundle) override;
  ZvStatus list_assets(uint32_t local_id, void (*visit)(const ManifestEntry&, void*),
                       void* context) override;
};

}  // namespace zv::appmgr
