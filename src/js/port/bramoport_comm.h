#pragma once
// The companion session of the running app: the companion link (a loopback to the simulator
// control server) reached with the app's queue. App thread only.

#include <cstdint>

// Send results.
enum ZvBramoportCommSend : int32_t {
  kzv_comm_sent = 0,
  kzv_comm_busy = 1,
  kzv_comm_refused = 2,
  kzv_comm_no_peer = 3,
  kzv_comm_failed = 4,
};

inline constexpr uint32_t kzv_comm_max_message_size = 1027;

// Opens the session with the app's queue; false (logged) when the link gave no handle.
bool Zv_Bramoport_Comm_OpenSession();
// Closes a held session (the port's end calls it) and forgets its handle.
void Zv_Bramoport_Comm_CloseSession();
// True without a session, or while the link does not report state 2 (open).
bool Zv_Bramoport_Comm_IsClosed();
uint32_t Zv_Bramoport_Comm_GetMaxMessageSize();
// One of ZvBramoportCommSend.
int32_t Zv_Bramoport_Comm_Send(const void* data, uint32_t size);
// Posts 86/0 to the app's own queue; true (logged) when that failed.
bool Zv_Bramoport_Comm_NotifyDataSent();
