#pragma once
// App management's state: the package manager's lock and result store, the asset installer's
// progress, the app registry, the file transfer, what the front end's "app.status" notices
// remember, and the developer bridge with its neighbours (clock, timers, the registry's and
// the install pipeline's adapters, the display's screenshots), its script console,
// debug-command channel and the public app calls' state. Start-up builds the process's one on
// the services context below it and never destroys it, since the system threads outlive main.
// Members take their siblings by reference. The C entry points reach it through each
// module's the(), defined in appmgr_context.cpp; C++ code gets references. Tests build their
// own and install it for the entry points.
//
// Two members have slots of their own, for callers that have no context: the file transfer
// (the app data store's release callbacks), installed while the context lives, and the
// registry, installed when its start-up step (Zvsys_Appmgr_Init) runs on the installed context.

#include <optional>

#include "appmgr/devbridge/debug_command.h"
#include "appmgr/devbridge/developer_bridge.h"
#include "appmgr/devbridge/devbridge_appmgr.h"
#include "appmgr/devbridge/devbridge_seams.h"
#include "appmgr/devbridge/js_repl.h"
#include "appmgr/filexfer/app_file_transfer.h"
#include "appmgr/frontend/app_control_hooks.h"
#include "appmgr/pkgmgr/asset_installer.h"
#include "appmgr/pkgmgr/pkg_mgr.h"
#include "appmgr/registry/app_registry.h"
#include "base/installable.h"
#include "services/startup/services_context.h"

namespace zv::appmgr {

class Context : public Installable<Context> {
 public:
  // On `services` (the app data store the file transfer keeps inbound files in) and the host
  // and base below it (the bridge's websockets and queue table).
  explicit Context(services::Context& services);
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  services::Context& services() { return m_services; }
  PackageManager& package_manager() { return m_package_manager; }
  InstallProgress& install_progress() { return m_install_progress; }
  AppRegistry& registry() { return m_registry; }
  AppFileTransfer& file_transfer() { return m_file_transfer; }
  AppStatusNotices& app_status() { return m_app_status; }
  JsRepl& js_repl() { return m_js_repl; }
  DebugCommandChannel& debug_commands() { return m_debug_commands; }
  PublicAppCalls& public_app_calls() { return m_public_app_calls; }
  RegistryApps& registry_apps() { return m_registry_apps; }
  DeveloperBridge& bridge() { return m_bridge; }

  // Installs the registry for the entry points and starts it on the current file tree.
  ZvStatus start_registry();

 private:
  // The screenshot waits this long for a flip: nothing flips before the GUI thread exists.
  static constexpr uint32_t screenshot_wait_ms = 2000;

  services::Context& m_services;
  PackageManager m_package_manager;
  InstallProgress m_install_progress;
  AppRegistry m_registry;
  // Destroyed before the registry, so the registry installed before start-up comes back.
  std::optional<AppRegistry::Install> m_registry_installed;
  AppFileTransfer m_file_transfer;
  AppFileTransfer::Install m_file_transfer_installed{m_file_transfer};
  AppStatusNotices m_app_status;
  JsRepl m_js_repl;
  DebugCommandChannel m_debug_commands;
  PublicAppCalls m_public_app_calls;
  // The bridge's neighbours: they hold no state of their own and call the entry points, which
  // reach the installed contexts.
  SystemBridgeClock m_bridge_clock;
  SystemBridgeTimers m_bridge_timers;
  RegistryApps m_registry_apps;
  PipelineInstaller m_pipeline_installer;
  DisplayScreenshots m_screenshots{screenshot_wait_ms};
  DeveloperBridge m_bridge;
};

}  // namespace zv::appmgr
