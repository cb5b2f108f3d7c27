/*
 * Turns the C entry points into calls on the one DeveloperBridge, and hands a set of them to the
 * control server as hooks. The entry points add little of their own: they reject null pointers
 * before dereferencing them and turn byte flags into bool. The thread entry at the end opens the
 * bridge, reports the start-up stage and then stays in the bridge's loop.
 */
#include "appmgr/devbridge/devbridge_api.h"

#include "appmgr/devbridge/debug_command.h"
#include "appmgr/devbridge/developer_bridge.h"
#include "base/runtime/init_tracking.h"
#include "base/sys/assert.h"
#include "host/simcontrol/sim_control_services.h"

namespace zv::appmgr {

namespace {

// State and close code are read by two separate calls, so a change between them can pair an old
// state with a new code.
ZvStatus devbridge_status(char* buffer, uint32_t size) {
  DeveloperBridge& bridge = DeveloperBridge::the();
  return build_devbridge_status(buffer, size, bridge.state(), bridge.close_code());
}

// Folds the status into the three numbers this hook returns: 0 for success, 1 for
// kzv_invalid_param and 3 for every other failure. A success means only that the request was
// posted, not that a connection exists.
int32_t devbridge_connect() {
  const ZvStatus status = Zvpub_DeveloperBridge_Connect();
  return status == kzv_ok ? 0 : status == kzv_invalid_param ? 1 : 3;
}

}  // namespace

// Only connect and status need adapters, the first for its plain integer result and the second to
// build its text from two readings. The other hooks are the public calls themselves, so a change
// to one of their signatures must be matched in the Services table.
void fill_devbridge_hooks(simcontrol::Services& hooks) {
  hooks.devbridge_set_url = Zvpub_DeveloperBridge_SetUrl;
  hooks.devbridge_get_state = Zvpub_DeveloperBridge_GetState;
  hooks.devbridge_get_close_code = Zvpub_DeveloperBridge_GetCloseCode;
  hooks.devbridge_connect = devbridge_connect;
  hooks.devbridge_register = Zvpub_DeveloperBridge_Register;
  hooks.devbridge_status = devbridge_status;
}

}  // namespace zv::appmgr

using zv::appmgr::DeveloperBridge;

ZvStatus Zvpub_DeveloperBridge_Connect() { return DeveloperBridge::the().connect(); }

ZvStatus Zvpub_DeveloperBridge_InitializeCompleted() {
  return DeveloperBridge::the().initialize_completed();
}

ZvStatus Zvpub_DeveloperBridge_Disconnect() { return DeveloperBridge::the().disconnect(); }

ZvStatus Zvpub_DeveloperBridge_SetUrl(const char* url) {
  return DeveloperBridge::the().set_url(url);
}

uint32_t Zvpub_DeveloperBridge_GetUrl(char* buffer, uint32_t size) {
  return DeveloperBridge::the().get_url(buffer, size);
}

ZvStatus Zvpub_DeveloperBridge_GetState(int32_t* out_state) {
  if (out_state == nullptr) return kzv_invalid_param;
  *out_state = DeveloperBridge::the().state();
  return kzv_ok;
}

ZvStatus Zvpub_DeveloperBridge_GetCloseCode(uint16_t* out_code) {
  if (out_code == nullptr) return kzv_invalid_param;
  *out_code = DeveloperBridge::the().close_code();
  return kzv_ok;
}

bool Zvpub_DeveloperBridge_IsInitialized() { return DeveloperBridge::the().is_initialized(); }

ZvStatus Zvpub_DeveloperBridge_GetTimeSinceInitialize(int32_t* out_seconds, uint16_t* out_ms) {
  return DeveloperBridge::the().time_since_initialize(out_seconds, out_ms);
}

ZvStatus Zvpub_DeveloperBridge_Register(int32_t queue) {
  return DeveloperBridge::the().register_client(queue);
}

ZvStatus Zvpub_DeveloperBridge_Unregister(int32_t queue) {
  return DeveloperBridge::the().unregister_client(queue);
}

ZvStatus Zvpub_DeveloperBridge_ConsoleMessage(const ZvDevBridgeConsoleMessage* message) {
  // Checked here because the bridge takes the message by reference, and a null pointer must not be
  // dereferenced to make one.
  if (message == nullptr) return kzv_invalid_param;
  return DeveloperBridge::the().console_message(*message);
}

ZvStatus Zvpub_DeveloperBridge_TraceMessage(const ZvDevBridgeTraceMessage* message) {
  if (message == nullptr) return kzv_invalid_param;
  return DeveloperBridge::the().trace_message(*message);
}

// Any nonzero `success` counts as true. The pairing of success and value is left to the bridge.
ZvStatus Zvpub_DeveloperBridge_EvalResult(uint8_t success, const char* value, char* request_id) {
  return DeveloperBridge::the().eval_result(success != 0, value, request_id);
}

ZvStatus Zvpub_DeveloperBridge_AppLifecycle(uint32_t app_id, uint32_t kind) {
  return DeveloperBridge::the().app_lifecycle(app_id, kind);
}

ZvStatus Zvpub_DeveloperBridge_HeapSnapshotReady(uint8_t success, uint32_t handle) {
  return DeveloperBridge::the().heap_snapshot_ready(success != 0, handle);
}

// The order matters: the stage is marked done only after open() has given a positive handle, so
// whoever relies on the stage finds the bridge opened. It must also come before run(), which holds
// the thread in the loop.
void prv_developer_bridge_thread(void* /*argument*/) {
  DeveloperBridge& bridge = DeveloperBridge::the();
  ZV_VERIFY(bridge.open() > 0);
  ZV_VERIFY(Zvsys_InitTracking_SetStageDone(kzv_init_stage_devbridge) == kzv_ok);
  bridge.run();
}
