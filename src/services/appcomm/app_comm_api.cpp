// The companion-link calls: shells over the services context's loopback.
#include "base/vos/thread.h"
#include "services/appcomm/app_comm.h"

namespace {

// Forwards the companion-link calls to the one loopback, adding null checks on the state pointers
// and, when a session opens, the id of the calling process. State reads and sends ignore the
// session handle they are given and act on whatever session the loopback holds. Closing a session
// reports success whatever the handle was.
zv::services::AppCommLoopback& loopback() { return zv::services::AppCommLoopback::the(); }

}  // namespace

ZvStatus Zv_AppComm_Init() {
  static_cast<void>(loopback());
  return kzv_ok;
}

int32_t Zv_AppComm_OpenSession(int32_t app_queue) {
  // The process id is read here and not passed in, so a caller cannot open a session in another
  // process's name.
  return loopback().open_session(app_queue, Zv_Vos_ProcessGetCurrentId());
}

ZvStatus Zv_AppComm_CloseSession(int32_t session) {
  loopback().close_session(session);
  return kzv_ok;
}

ZvStatus Zv_AppComm_GetSessionState(int32_t /*session*/, ZvAppCommSessionState* out_state) {
  if (out_state == nullptr) return kzv_invalid_param;
  *out_state = loopback().session_state();
  return kzv_ok;
}

ZvStatus Zv_AppComm_SetSessionState(const ZvAppCommSessionState* state) {
  if (state == nullptr) return kzv_invalid_param;
  return loopback().set_session_state(*state);
}

ZvStatus Zv_AppComm_Send(int32_t /*session*/, uint32_t size, const void* bytes) {
  return loopback().send(size, bytes);
}

ZvStatus Zv_AppComm_DeliverToApp(uint32_t owner, uint32_t size, const void* bytes) {
  return loopback().deliver_to_app(owner, size, bytes);
}

void Zv_AppComm_SendDone() { loopback().send_done(); }

void Zv_AppComm_OnThrottleExpired() { loopback().throttle_expired(); }

ZvStatus Zv_AppComm_RegisterSimPeer(int32_t queue) { return loopback().register_peer(queue); }

void Zv_AppComm_OnAppStateChange(uint32_t /*app_id*/, uint32_t /*state*/) {}

void Zv_AppComm_OnAppLaunched(uint32_t /*app_id*/, uint32_t /*state*/) {}
