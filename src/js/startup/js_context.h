#pragma once
// The JavaScript framework's state: the port layer (the running app's record, its neighbours
// and end states), the engine of the running app and the API it installs into each engine. One JavaScript app runs at a time, so
// there is one of each per process. Start-up builds the process's on the contexts below it and
// installs it; the C entry points reach it through Context::the(), which fails loudly when
// none is installed. Tests build and install their own.

#include "base/installable.h"
#include "js/api/api_core.h"
#include "js/install/api_install.h"
#include "js/jcontext/jcontext.h"
#include "js/port/port.h"
#include "js/support/app_framework.h"
#include "js/support/engine_settings.h"

namespace zv::appmgr {
class DeveloperBridge;
}  // namespace zv::appmgr

namespace zv::js {

// Whether engines get the API (tests of the engine alone run it bare).
enum class ApiChoice { Installed, None };

class Context : public Installable<Context> {
 public:
  // `bridge`: where the app's console goes; `framework`: the GUI app framework (null until
  // the GUI layer provides it).
  // `api`: whether each engine gets the API, with `api_settings`.
  Context(appmgr::DeveloperBridge& bridge, AppFramework* framework, EngineSettings settings,
          ApiChoice api = ApiChoice::Installed, ApiSettings api_settings = {})
      : m_port(bridge, framework),
        m_api_core(api_settings),
        m_installer(m_api_core),
        m_engine(m_port, settings) {
    if (api == ApiChoice::Installed) m_engine.set_api(&m_installer);
  }
  // An engine still live here (a test that stopped early) goes with this context installed:
  // the API's take-down reaches its state through the C entry points.
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  Port& port() { return m_port; }
  Engine& engine() { return m_engine; }
  ApiCore& api_core() { return m_api_core; }

  // The launcher's stop hook for the running app (any thread): a script that never returns
  // (`while (true) {}`) is interrupted at its next check and the app's thread can end.
  void request_stop() { m_port.request_stop(); }

 private:
  // The engine goes first: a live engine takes its API down as it goes.
  Port m_port;
  ApiCore m_api_core;
  ApiInstaller m_installer;
  Engine m_engine;
};

}  // namespace zv::js
