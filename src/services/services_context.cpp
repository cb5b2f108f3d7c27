/*
 * Builds the one services context on first use, over the system clock, and forwards released
 * tutorial and notification slots to their services.
 */
#include "services/services_context.h"

#include "base/util/no_destructor.h"

namespace zv::services {

Context& Context::the() {
  static NoDestructor<Context> s_context(host::system_clock());
  return *s_context;
}

void Context::on_tutorial_client_released(void* slot) { the().user_tutorial().released(slot); }

void Context::on_notif_observer_released(void* slot) {
  the().notifications().observer_released(slot);
}

}  // namespace zv::services
