#include "main/system.h"

#include "appmgr/startup/appmgr_startup.h"
#include "services/settings/settings_mgr.h"
#include "services/startup/control_hooks.h"

namespace zv::startup {

namespace {

int32_t settings_open(uint32_t provider, int32_t change_queue) {
  return ZvSettingsMgr_Open(provider, change_queue);
}

int32_t settings_get(int32_t session, uint32_t setting, void* buffer, uint16_t size,
                     uint16_t* out_length) {
  return ZvSettingsMgr_Get(session, static_cast<uint16_t>(setting), buffer, size, out_length);
}

int32_t settings_close(int32_t session) { return ZvSettingsMgr_Close(session); }

}  // namespace

System::System() {
  fill_settings_hooks(m_plix.system_hooks());
  m_plix.connect_parts();
  fill_control_hooks(m_control_hooks);
  m_host.control_server().set_service_table(&m_control_hooks);
}

void fill_settings_hooks(plix::Hooks& hooks) {
  hooks.settings_open = settings_open;
  hooks.settings_get = settings_get;
  hooks.settings_close = settings_close;
}

void fill_control_hooks(simcontrol::Services& hooks) {
  simcontrol::fill_host_hooks(hooks);
  services::fill_control_hooks(hooks);
  appmgr::fill_control_hooks(hooks);
}

}  // namespace zv::startup
