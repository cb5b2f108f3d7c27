/*
 * Connects the app to its companion through a single session, whose handle is kept in the port's
 * record, where 0 means none. Opening stores the handle, the state check and sending use it, and
 * closing resets it. Two further calls post messages to the app's own queue under one message
 * type, told apart by subtype: one after data was sent, one for a step of JPEG decoding.
 */
#include "js/port/bramoport_comm.h"
#include "js/port/bramoport_jpeg.h"

#include "base/msg_types.h"
#include "base/sys/debug_log.h"
#include "base/vos/msg_queue.h"
#include "js/port/bramoport.h"
#include "js/port/port.h"
#include "services/appcomm/app_comm.h"

namespace zv::js {

namespace {

// Subtype of message 86: a message went to the link.
constexpr uint16_t data_sent_notice = 0;

ZvBramoportContext* record() { return Port::the().record(); }

}  // namespace

}  // namespace zv::js

using namespace zv::js;

bool Zv_Bramoport_Comm_OpenSession() {
  ZvBramoportContext* port = record();
  if (port == nullptr) return false;
  const int32_t handle = Zv_AppComm_OpenSession(Port::the().app_queue());
  if (handle <= 0) {
    Zv_DebugLog_Print(kzv_log_error, "Failed to create icomm session");
    port->companion_session = 0;
    return false;
  }
  port->companion_session = handle;
  ZvAppCommSessionState state{};
  // The state is asked for only to log a failure; the session counts as open either way.
  const ZvStatus status = Zv_AppComm_GetSessionState(handle, &state);
  if (status != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Failed to get session state, status=%d", status);
  }
  return true;
}

// Port::deinit also calls this, so an app that has already closed its session passes through here
// again and returns at the check.
void Zv_Bramoport_Comm_CloseSession() {
  ZvBramoportContext* port = record();
  if (port == nullptr || port->companion_session <= 0) return;
  const ZvStatus status = Zv_AppComm_CloseSession(port->companion_session);
  if (status != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Failed to end icomm session, status=%d", status);
  }
  // The link holds one session at a time: a closed handle must never be closed again.
  port->companion_session = 0;
}

bool Zv_Bramoport_Comm_IsClosed() {
  ZvBramoportContext* port = record();
  if (port == nullptr || port->companion_session <= 0) {
    Zv_DebugLog_Print(kzv_log_debug, "No handle, assume session closed");
    return true;
  }
  // Only state 2 counts as open. Any other state, or a failed query, reads as closed.
  ZvAppCommSessionState state{};
  return Zv_AppComm_GetSessionState(port->companion_session, &state) != kzv_ok ||
         state.state != 2;
}

uint32_t Zv_Bramoport_Comm_GetMaxMessageSize() { return kzv_comm_max_message_size; }

int32_t Zv_Bramoport_Comm_Send(const void* data, uint32_t size) {
  ZvBramoportContext* port = record();
  if (port == nullptr) return kzv_comm_failed;
  // The link's status is reduced to the port's own results; for example 17 becomes busy, and an
  // unlisted status becomes failed.
  switch (Zv_AppComm_Send(port->companion_session, size, data)) {
    case kzv_ok:
      return kzv_comm_sent;
    case 17:
      return kzv_comm_busy;
    case 15:
      return kzv_comm_refused;
    case 7:
      return kzv_comm_no_peer;
    default:
      return kzv_comm_failed;
  }
}

// True means that the notice could not be posted, the reverse of the JPEG call below.
bool Zv_Bramoport_Comm_NotifyDataSent() {
  const ZvStatus status =
      Zv_Vos_MsgQueueSend(Port::the().app_queue(), kzv_msg_js_port, data_sent_notice, 0, nullptr, 0);
  if (status != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Failed to notify data sent: status=%d", status);
    return true;
  }
  return false;
}

bool Zv_Bramoport_RegisterJpegDecodeCallback(void* record) {
  constexpr uint16_t jpeg_step = 3;
  // The message carries the pointer itself and not what it points to, so the record must stay
  // alive until the receiver has finished with it.
  const ZvStatus status =
      Zv_Vos_MsgQueueSend(Port::the().app_queue(), kzv_msg_js_port, jpeg_step, 0, &record,
                          sizeof record);
  if (status != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error,
                      "Zv_Bramoport_RegisterJpegDecodeCallback failed to register chunked decode: "
                      "status=%d",
                      status);
    return false;
  }
  return true;
}
