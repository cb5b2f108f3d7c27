#pragma once
// App management's state: the package manager's lock and result store, the asset installer's
// progress, the app registry, the file transfer, what the front end's "app.status" notices
// remember, and the developer bridge with its script console, debug-command channel and the
// public app calls' state. Start-up builds the process's one at the package manager's step, on
// the host and services contexts below it, and never destroys it, since the system threads
// outlive main. Members take their siblings by reference. The C entry points reach it through
// Context::the(); C++ code gets references. Tests build their own and install it for the entry
// points; the registry becomes the current one when its start-up step (Zvsys_Appmgr_Init) runs
// on the installed context.

#include <optional>

#include "appmgr/devbridge/debug_command.h"
#include "appmgr/devbridge/developer_bridge.h"
#include "appmgr/devbridge/js_repl.h"
#include "appmgr/filexfer/app_file_transfer.h"
#include "appmgr/frontend/app_control_hooks.h"
#include "appmgr/pkgmgr/asset_installer.h"
#include "appmgr/pkgmgr/pkg_mgr.h"
#include "appmgr/registry/app_registry.h"
#include "base/installable.h"
#include "host/startup/host_context.h"
#include "services/startup/services_context.h"

namespace zv::appmgr {

class Context : public Installable<Context> {
 public:
  // The context the C entry points reach: the installed one, else the process's, built on
  // first use.
  static Context& the();

  // `queues`: the vOS queue table the bridge's loop uses; `host`: its websocket service;
  // `services`: the app data store the file transfer keeps inbound files in.
  Context(vos::QueueTable& queues, host::Context& host, services::Context& services);
  // A test's context goes: the control server's hooks stop reaching its file transfer.
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  PackageManager& package_manager() { return m_package_manager; }
  InstallProgress& install_progress() { return m_install_progress; }
  AppRegistry& registry() { return m_registry; }
  AppFileTransfer& file_transfer() { return m_file_transfer; }
  AppStatusNotices& app_status() { return m_app_status; }
  JsRepl& js_repl() { return m_js_repl; }
  DebugCommandChannel& debug_commands() { return m_debug_commands; }
  PublicAppCalls& public_app_calls() { return m_public_app_calls; }
  DeveloperBridge& bridge() { return m_bridge; }

  // Makes the registry the current one and starts it on the current file tree.
  ZvStatus start_registry();

 private:
  PackageManager m_package_manager;
  InstallProgress m_install_progress;
  AppRegistry m_registry;
  // Destroyed before the registry, so the registry current before start-up comes back.
  std::optional<AppRegistry::Install> m_registry_current;
  AppFileTransfer m_file_transfer;
  AppStatusNotices m_app_status;
  JsRepl m_js_repl;
  DebugCommandChannel m_debug_commands;
  PublicAppCalls m_public_app_calls;
  DeveloperBridge m_bridge;
};

}  // namespace zv::appmgr
