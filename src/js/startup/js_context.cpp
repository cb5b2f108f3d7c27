#include "js/startup/js_context.h"

#include "base/sys/assert.h"

namespace zv::js {

Context& Context::the() {
  Context* context = installed();
  if (context == nullptr) {
    ZV_Assert_Fatal(__FILE__, __LINE__, __func__, "no JavaScript context is installed", 0);
  }
  return *context;
}

Port& Port::the() { return Context::the().port(); }
Engine& Engine::the() { return Context::the().engine(); }

}  // namespace zv::js
