#include "appmgr/startup/appmgr_context.h"

#include "appmgr/devbridge/devbridge_appmgr.h"
#include "appmgr/devbridge/devbridge_seams.h"
#include "appmgr/filexfer/filexfer_control_hooks.h"
#include "base/util/no_destructor.h"
#include "base/vos/vos_context.h"
#include "host/simcontrol/sim_control_appcomm.h"
#include "services/idle/app_idle.h"

namespace zv::appmgr {

namespace {

// The screenshot waits this long for a flip: nothing flips before the GUI thread exists.
constexpr uint32_t screenshot_wait_ms = 2000;

ZvStatus wake_display() { return Zvpub_Display_Poke(); }

}  // namespace

Context& Context::the() {
  if (Context* current = installed()) return *current;
  // Never destroyed: the system threads outlive main. On the contexts below, which start-up
  // builds first.
  static NoDestructor<Context> s_context(vos::Context::the().queues(), host::Context::the(),
                                         services::Context::the());
  return *s_context;
}

// The bridge's clock, timers, registry and installer adapters hold no state of their own: they
// call the entry points, which reach the installed contexts.
Context::Context(vos::QueueTable& queues, host::Context& host, services::Context& services)
    : m_file_transfer(services.app_data(), Zv_SimControl_OnOutboundFile),
      m_bridge(queues,
               BridgeNeighbours{system_bridge_clock(), system_bridge_timers(), host.websockets(),
                                nullptr, &registry_apps(), &pipeline_installer(),
                                &display_screenshots(screenshot_wait_ms), wake_display},
               m_js_repl) {}

Context::~Context() { FileTransferControl::uninstall(&m_file_transfer); }

ZvStatus Context::start_registry() {
  m_registry_current.reset();
  m_registry_current.emplace(m_registry);
  return m_registry.init();
}

ZvStatus AppRegistry::start_process() { return Context::the().start_registry(); }

// The accessors the C entry points of each module use.

PackageManager& PackageManager::the() { return Context::the().package_manager(); }
InstallProgress& InstallProgress::the() { return Context::the().install_progress(); }
AppFileTransfer& process_file_transfer() { return Context::the().file_transfer(); }
AppStatusNotices& AppStatusNotices::the() { return Context::the().app_status(); }
JsRepl& JsRepl::the() { return Context::the().js_repl(); }
DebugCommandChannel& DebugCommandChannel::the() { return Context::the().debug_commands(); }
PublicAppCalls& PublicAppCalls::the() { return Context::the().public_app_calls(); }
DeveloperBridge& DeveloperBridge::the() { return Context::the().bridge(); }

}  // namespace zv::appmgr
