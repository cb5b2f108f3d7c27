#pragma once
// The widget library's process-wide state: its hook tables in one object. The system hooks
// (settings, console, app records, window manager, system text ids), dispatch's (widgets,
// input, animations, tracer, view stack) and the renderer's, each a table of its own folder.
// Start-up builds the process's library, fills what this build has and never destroys it; a
// test builds its own. While a library lives its tables are installed: hooks(),
// dispatch_hooks() and view_render_hooks() read them, and set_*() write them.

#include "plix/dispatch/dispatch_hooks.h"
#include "plix/lib/plix_hooks.h"
#include "plix/viewload/view_runtime.h"

namespace zv::plix {

class Library {
 public:
  Library() = default;
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  Hooks& system_hooks() { return m_system; }
  DispatchHooks& dispatch() { return m_dispatch; }
  ViewRenderHooks& render() { return m_render; }

 private:
  Hooks m_system{};
  Hooks::Install m_system_installed{m_system};
  DispatchHooks m_dispatch{};
  DispatchHooks::Install m_dispatch_installed{m_dispatch};
  ViewRenderHooks m_render{};
  ViewRenderHooks::Install m_render_installed{m_render};
};

}  // namespace zv::plix
