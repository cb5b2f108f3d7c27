#pragma once
// The developer bridge's public calls (any thread), the thread's entry and the hooks through
// which the control server reaches the bridge. Each call is a shell over
// DeveloperBridge::the(); statuses as the bridge's methods give them.

#include <cstddef>
#include <cstdint>

#include "appmgr/devbridge/devbridge_types.h"
#include "base/status.h"

// Posts a connect request; the post's status.
ZvStatus Zvpub_DeveloperBridge_Connect();
// Posts "initialize completed" (the "initialize" handler's call).
ZvStatus Zvpub_DeveloperBridge_InitializeCompleted();
// Posts a disconnect request.
ZvStatus Zvpub_DeveloperBridge_Disconnect();
// 0; 1 for a text that is not a ws:// or wss:// URL of at most 128 characters.
ZvStatus Zvpub_DeveloperBridge_SetUrl(const char* url);
// Copies the URL in use (always terminated); the source length.
uint32_t Zvpub_DeveloperBridge_GetUrl(char* buffer, uint32_t size);
// 0; 1 without an out parameter.
ZvStatus Zvpub_DeveloperBridge_GetState(int32_t* out_state);
ZvStatus Zvpub_DeveloperBridge_GetCloseCode(uint16_t* out_code);
bool Zvpub_DeveloperBridge_IsInitialized();
// 0; 15 unless initialized.
ZvStatus Zvpub_DeveloperBridge_GetTimeSinceInitialize(int32_t* out_seconds, uint16_t* out_ms);
// 0; 18 when a client is registered; 3 when the channel cannot be opened.
ZvStatus Zvpub_DeveloperBridge_Register(int32_t queue);
// 0; 1 unless the registered channel leads to this queue.
ZvStatus Zvpub_DeveloperBridge_Unregister(int32_t queue);
// 0; 15 unless initialized; 1 for a missing message; 3 when it cannot be queued.
ZvStatus Zvpub_DeveloperBridge_ConsoleMessage(const ZvDevBridgeConsoleMessage* message);
ZvStatus Zvpub_DeveloperBridge_TraceMessage(const ZvDevBridgeTraceMessage* message);
// 0; 15 unless initialized; 1 for a success without a value or a value without success; 3
// when it cannot be queued. `request_id` is the id copy the app received with message 93.
ZvStatus Zvpub_DeveloperBridge_EvalResult(uint8_t success, const char* value, char* request_id);
// 0; 3 for a kind other than 1 or 2, or when it cannot be queued.
ZvStatus Zvpub_DeveloperBridge_AppLifecycle(uint32_t app_id, uint32_t kind);
// 0; 15 unless initialized (the pending capture is then given up).
ZvStatus Zvpub_DeveloperBridge_HeapSnapshotReady(uint8_t success, uint32_t handle);

// Entry of the system thread "DeveloperBridge": creates "DBridge", marks start-up stage 3 and
// runs the bridge's loop.
void prv_developer_bridge_thread(void* argument);

namespace zv::simcontrol {
struct Services;
}  // namespace zv::simcontrol

namespace zv::appmgr {

// Fills the bridge's entries into the control server's table: its URL, state, close code,
// connect, the state-change client and "devbridge.status".
void fill_devbridge_hooks(simcontrol::Services& hooks);

}  // namespace zv::appmgr
