/*
 * Builds app management's members on the services context and lets each module's the() forward to
 * the installed one. The registry is not started by construction: AppRegistry::start_process()
 * does that through start_registry(). A Context must therefore be installed before any of these
 * accessors runs.
 */
#include "appmgr/startup/appmgr_context.h"

#include "appmgr/registry/app_registry_api.h"
#include "host/simcontrol/sim_control_appcomm.h"
#include "services/idle/app_idle.h"

namespace zv::appmgr {

namespace {

ZvStatus wake_display() { return Zvpub_Display_Poke(); }

}  // namespace

// The bridge is handed sibling members, so they must stay declared before m_bridge: members are
// constructed in declaration order, whatever the order here.
Context::Context(services::Context& services)
    : m_services(services),
      m_file_transfer(services.app_data(), Zv_SimControl_OnOutboundFile),
      m_bridge(services.host().base().queues(),
               BridgeNeighbours{m_bridge_clock, m_bridge_timers, services.host().websockets(),
                                nullptr, &m_registry_apps, &m_pipeline_installer, &m_screenshots,
                                wake_display},
               m_js_repl) {}

ZvStatus Context::start_registry() {
  // A repeated start drops the earlier installation before making the new one.
  m_registry_installed.reset();
  m_registry_installed.emplace(m_registry);
  // The UUID lookups of the base go to the registry from now on.
  install_uuid_registry();
  // If init() fails, its status is returned but the registry stays installed.
  return m_registry.init();
}

ZvStatus AppRegistry::start_process() { return Context::the().start_registry(); }

// The doors through which each module's C entry points reach the installed context.

PackageManager& PackageManager::the() { return Context::the().package_manager(); }
InstallProgress& InstallProgress::the() { return Context::the().install_progress(); }
AppStatusNotices& AppStatusNotices::the() { return Context::the().app_status(); }
JsRepl& JsRepl::the() { return Context::the().js_repl(); }
DebugCommandChannel& DebugCommandChannel::the() { return Context::the().debug_commands(); }
PublicAppCalls& PublicAppCalls::the() { return Context::the().public_app_calls(); }
DeveloperBridge& DeveloperBridge::the() { return Context::the().bridge(); }

}  // namespace zv::appmgr
