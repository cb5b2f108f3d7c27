/*
 * Routes the framework's static accessors to the installed Context and, when a Context with a live
 * engine is destroyed, installs it for the length of the engine's teardown.
 */
#include "js/startup/js_context.h"

#include "base/sys/assert.h"

namespace zv::js {

Context::~Context() {
  if (!m_engine.live()) return;
  const Install installed(*this);
  m_engine.destroy();
}

Port& Port::the() { return Context::the().port(); }
Engine& Engine::the() { return Context::the().engine(); }
ApiCore& ApiCore::the() { return Context::the().api_core(); }

// Gives null when no context is installed, for callers that can run outside one.
ApiCore* ApiCore::installed_core() {
  Context* context = Context::installed();
  return context != nullptr ? &context->api_core() : nullptr;
}

}  // namespace zv::js
