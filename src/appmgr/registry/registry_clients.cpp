#include "appmgr/registry/registry_clients.h"

#include "appmgr/filexfer/filexfer_control_hooks.h"
#include "appmgr/registry/app_registry_api.h"
#include "services/alarms/alarm_host.h"

namespace zv::appmgr {

namespace {

// The alarms subscribe as a listener that never answers, so installs never wait for them.
constexpr services::alarm::AppRegistryHooks alarm_hooks{&Zvsys_Appmgr_GetInstalledApps,
                                                        &Zvsys_Appmgr_RegisterClient};

constexpr AppIdentity file_transfer_identity{&Zvsys_Appmgr_GetUuid, &Zvsys_Appmgr_GetBuildId,
                                             &Zvsys_Appmgr_GetBuildIdWithSideloadedFlag,
                                             &Zvsys_Appmgr_GetName};

}  // namespace

void connect_registry_clients() {
  services::alarm::set_app_registry_hooks(&alarm_hooks);
  set_app_identity(&file_transfer_identity);
}

}  // namespace zv::appmgr
