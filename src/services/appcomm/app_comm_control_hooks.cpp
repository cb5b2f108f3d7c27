/*
 * Lets the control server drive the companion link through plain function pointers, which carry no
 * object with them. The loopback and the store are therefore kept in two file-wide atomics that
 * install fills and uninstall clears. Each hook loads its pointer once per call and, while it is
 * null, fails or, for send_done, does nothing. Start-up installs the pair before it hands over the
 * table.
 */
#include "services/appcomm/app_comm_control_hooks.h"

#include <atomic>

#include "base/util/no_destructor.h"
#include "base/vos/thread.h"
#include "services/appcomm/app_comm.h"
#include "services/appdata/app_data.h"
#include "services/startup/services_context.h"

namespace zv::services {

namespace {

std::atomic<AppCommLoopback*> s_loopback{nullptr};
std::atomic<AppDataStore*> s_app_data{nullptr};

ZvStatus get_session_state(uint32_t* state) {
  AppCommLoopback* loopback = s_loopback.load();
  if (loopback == nullptr || state == nullptr) return kzv_error;
  *state = loopback->session_state().state;
  return kzv_ok;
}

ZvStatus set_session_state(uint32_t state, uint32_t error) {
  AppCommLoopback* loopback = s_loopback.load();
  if (loopback == nullptr) return kzv_error;
  return loopback->set_session_state({state, error});
}

ZvStatus deliver(const uint8_t* bytes, uint32_t length) {
  AppCommLoopback* loopback = s_loopback.load();
  if (loopback == nullptr) return kzv_error;
  const uint32_t app = loopback->session_app();
  // App id 0 means that no app holds a session, so the message would have no owner.
  if (app == 0) return kzv_invalid_handle;
  return loopback->deliver_to_app(app, length, bytes);
}

ZvStatus register_peer(int32_t queue) {
  AppCommLoopback* loopback = s_loopback.load();
  if (loopback == nullptr) return kzv_error;
  return loopback->register_peer(queue);
}

ZvStatus take_message(int32_t handle, uint8_t* buffer, uint32_t size) {
  AppDataStore* app_data = s_app_data.load();
  if (app_data == nullptr) return kzv_error;
  // The message is taken in the name of the process this hook runs in, so that process must own
  // the handle.
  return app_data->take(handle, Zv_Vos_ProcessGetCurrentId(), buffer, size);
}

void send_done() {
  AppCommLoopback* loopback = s_loopback.load();
  if (loopback != nullptr) loopback->send_done();
}

}  // namespace

void AppCommControl::install(AppCommLoopback* loopback, AppDataStore* app_data) {
  s_loopback.store(loopback);
  s_app_data.store(app_data);
}

void AppCommControl::uninstall(AppCommLoopback* loopback) {
  // Clears the pair only while this loopback is still the installed one. If another has been
  // installed since, the exchange fails, changes just the local parameter, and leaves the newer
  // loopback and store in place.
  if (s_loopback.compare_exchange_strong(loopback, nullptr)) s_app_data.store(nullptr);
}

simcontrol::Services AppCommControl::with_hooks(const simcontrol::Services& base) {
  simcontrol::Services hooks = base;
  hooks.appcomm_get_session_state = get_session_state;
  hooks.appcomm_set_session_state = set_session_state;
  hooks.appcomm_deliver = deliver;
  hooks.appcomm_register_peer = register_peer;
  hooks.appcomm_take_message = take_message;
  hooks.appcomm_send_done = send_done;
  return hooks;
}

void register_app_comm_control_hooks() {
  AppCommControl::install(&Context::the().app_comm(), &Context::the().app_data());
  // The control server gets a pointer to this table, so it must outlive the call; NoDestructor
  // keeps it usable during process exit too.
  static NoDestructor<simcontrol::Services> s_table;
  *s_table = AppCommControl::with_hooks(simcontrol::services());
  Zv_SimControl_SetServices(&*s_table);
}

}  // namespace zv::services
