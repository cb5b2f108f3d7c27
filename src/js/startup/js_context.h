#pragma once
// The JavaScript framework's state: the port layer (the running app's record, its neighbours
// and end states) and the engine of the running app. One JavaScript app runs at a time, so
// there is one of each per process. Start-up builds the process's on the contexts below it and
// installs it; the C entry points reach it through Context::the(), which fails loudly when
// none is installed. Tests build and install their own.

#include "base/installable.h"
#include "js/jcontext/jcontext.h"
#include "js/port/port.h"
#include "js/support/app_framework.h"
#include "js/support/engine_settings.h"

namespace zv::appmgr {
class DeveloperBridge;
}  // namespace zv::appmgr

namespace zv::js {

class Context : public Installable<Context> {
 public:
  // The installed context; a fatal assertion when there is none.
  static Context& the();

  // `bridge`: where the app's console goes; `framework`: the GUI app framework (null until
  // the GUI layer provides it).
  Context(appmgr::DeveloperBridge& bridge, AppFramework* framework, EngineSettings settings)
      : m_port(bridge, framework), m_engine(m_port, settings) {}
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  Port& port() { return m_port; }
  Engine& engine() { return m_engine; }

  // The launcher's stop hook for the running app (any thread): a script that never returns
  // (`while (true) {}`) is interrupted at its next check and the app's thread can end.
  void request_stop() { m_port.request_stop(); }

 private:
  Port m_port;
  Engine m_engine;
};

}  // namespace zv::js
