#include "services/startup/services_context.h"

#include "base/util/no_destructor.h"
#include "services/appcomm/app_comm_control_hooks.h"

namespace zv::services {

Context& Context::the() {
  if (Context* current = installed()) return *current;
  // Never destroyed: the system threads outlive main. On the vOS tables of the base context,
  // which start-up builds first.
  static NoDestructor<Context> s_context(vos::Context::the().queues(), host::system_clock());
  return *s_context;
}

Context::~Context() {
  UserDataRequests::uninstall(&m_user_data_requests);
  AppCommControl::uninstall(&m_app_comm);
}

void Context::on_tutorial_client_released(void* slot) { the().user_tutorial().released(slot); }

void Context::on_notif_observer_released(void* slot) {
  the().notifications().observer_released(slot);
}

}  // namespace zv::services
