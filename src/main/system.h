#pragma once
// The process's state, layer by layer: the base context, then the host's on it, the
// services' on the host's, app management's on the services', the GUI shell's on the
// services' and the base's queues and the JavaScript framework's on app management's bridge
// and the GUI app framework, each installed for the C entry points as it is built; the
// widget library's hook tables and its font manager; and the control server's one service
// table, handed to the server. Building it fills both tables from each subsystem (and
// connects the library's own parts) and connects the GUI shell's launcher to the layers
// below that reach it (the key service, the developer bridge, the debug commands).
// Start-up builds the process's once, before any other thread exists, and never destroys it:
// the system's threads outlive main().

#include "appmgr/startup/appmgr_context.h"
#include "base/context/base_context.h"
#include "console/startup/console_context.h"
#include "gui/context/gui_context.h"
#include "host/simcontrol/sim_control_services.h"
#include "host/startup/host_context.h"
#include "js/startup/js_context.h"
#include "main/js_app_framework.h"
#include "plix/font/font_manager.h"
#include "plix/startup/plix_library.h"
#include "services/startup/services_context.h"

namespace zv::startup {

class System {
 public:
  System();
  System(const System&) = delete;
  System& operator=(const System&) = delete;

  base::Context& base() { return m_base; }
  host::Context& host() { return m_host; }
  services::Context& services() { return m_services; }
  appmgr::Context& appmgr() { return m_appmgr; }
  gui::Context& gui() { return m_gui; }
  js::Context& js() { return m_js; }
  plix::Library& plix() { return m_plix; }
  plix::FontManager& fonts() { return m_fonts; }
  console::Context& console() { return m_console; }
  simcontrol::Services& control_hooks() { return m_control_hooks; }

 private:
  base::Context m_base;  // installs its parts as it is built
  host::Context m_host{m_base};
  host::Context::Install m_host_installed{m_host};
  services::Context m_services{m_host};
  services::Context::Install m_services_installed{m_services};
  appmgr::Context m_appmgr{m_services};
  appmgr::Context::Install m_appmgr_installed{m_appmgr};
  gui::Context m_gui{m_base.queues(), m_services};
  gui::Context::Install m_gui_installed{m_gui};
  plix::Library m_plix;  // installs its tables as it is built
  // Installed here and initialised by the system GUI app as it starts.
  plix::FontManager m_fonts;
  plix::FontManager::Install m_fonts_installed{m_fonts};
  GuiAppFramework m_app_framework;
  js::Context m_js{m_appmgr.bridge(), &m_app_framework, js::engine_settings_from_environment()};
  js::Context::Install m_js_installed{m_js};
  // Registers itself as the console neighbours of the layers below (the "msg" command, the
  // Wi-Fi menu).
  console::Context m_console{m_services.stdio()};
  console::Context::Install m_console_installed{m_console};
  simcontrol::Services m_control_hooks{};
};

// The widget library's settings hooks: a session of the settings manager, through which its
// locale reader (the string tables' locale) and its formatting read the settings.
void fill_settings_hooks(plix::Hooks& hooks);

// The widget library's system hooks: the settings, the developer tools' console, the GUI app
// record and the window manager, the system texts.
void fill_system_hooks(plix::Hooks& hooks);

// The control server's table: the host's own entries, the services', app management's and the
// launcher's app calls.
void fill_control_hooks(simcontrol::Services& hooks);

}  // namespace zv::startup
