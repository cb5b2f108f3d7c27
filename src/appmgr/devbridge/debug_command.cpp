/*
 * Sends one command message to an app's queue and waits for the app's answer, then gives apps a
 * few calls about themselves. The sender records its target and its own result buffer under the
 * lock, sends the message and waits on the event flag. The app's call, made from another thread,
 * checks that it comes from the recorded target, fills that buffer and sets the flag. The sender
 * takes the lock again to read the outcome and clear the record. The remaining calls ask the app
 * registry, or keep one launch status shared by all callers.
 */
#include "appmgr/devbridge/debug_command.h"

#include <cinttypes>
#include <cstring>

#include "appmgr/devbridge/devbridge_seams.h"
#include "base/sys/assert.h"
#include "base/sys/debug_log.h"
#include "base/vos/msg_queue.h"
#include "base/vos/thread.h"
#include "base/vos/time.h"

namespace zv::appmgr {

namespace {

constexpr uint32_t delivered_bit = 1u << 0;
// All system processes are recorded under this one id, and an answer matches only when its
// caller's process id equals the recorded one.
constexpr ZvProcessId system_process = 112;

}  // namespace

DebugCommandChannel::DebugCommandChannel() {
  ZV_VERIFY(Zv_Vos_MutexCreate(&m_lock, "DNT_APP") == kzv_ok);
  ZV_VERIFY(Zv_Vos_EventFlagsCreate(&m_delivered, "DNT_APP") == kzv_ok);
}

DebugCommandChannel::~DebugCommandChannel() {
  (void)Zv_Vos_EventFlagsDelete(&m_delivered);
  (void)Zv_Vos_MutexDelete(&m_lock);
}

ZvStatus DebugCommandChannel::send(uint32_t app_id, uint16_t type, uint16_t subtype,
                                   const void* payload, size_t payload_size, void* result,
                                   size_t result_size, uint32_t timeout_ms) {
  // Pointer and size must agree in both pairs: a null pointer with a size is refused, and so is a
  // pointer with size 0. A command without payload or without result passes null and 0.
  if ((payload == nullptr) != (payload_size == 0) || (result == nullptr) != (result_size == 0)) {
    sys::raw_print(
        "Zvpubdnt_App_SendDebugCommand: Invalid payload or result buffer. id=%d, payload=0x%p "
        "payload_size=%zu result=%p result_size=%zu\r\n",
        static_cast<int>(app_id), payload, payload_size, result, result_size);
    return kzv_invalid_param;
  }
  // Loaded once into a local, so the null check and the call use the same pointer even if the
  // lookup is replaced meanwhile.
  const QueueLookup queue_of = m_queue_of.load();
  const int32_t queue = queue_of != nullptr ? queue_of(app_id) : 0;
  if (queue <= 0) return kzv_index_out_of_range;

  uint32_t flags = 0;
  {
    vos::VosMutexGuard guard(m_lock);
    // One command at a time: a second sender (two testers' commands at once) is told so, and
    // the first one's wait and answer are left alone.
    if (m_pending) return kzv_busy;
    (void)Zv_Vos_EventFlagsGet(&m_delivered, delivered_bit, &flags, false, true, 0);
    // Marked pending before the send: an app that answers at once finds its command.
    m_pending = true;
    m_target = zv_is_system_process(static_cast<ZvProcessId>(app_id)) ? system_process : app_id;
    // This is the sender's own memory, not a copy. It may stay recorded only while the sender is
    // inside this call, so every path out after this point clears it.
    m_result = static_cast<uint8_t*>(result);
    m_result_size = result_size;
    m_too_large = false;
  }

  const ZvStatus sent = Zv_Vos_MsgQueueSend(queue, type, subtype, Zv_Vos_TimeGetMs(), payload,
                                            static_cast<uint32_t>(payload_size));
  // Nothing was sent, so the record is undone here; otherwise later senders would keep getting
  // kzv_busy. The result buffer is left as it was on this path.
  if (sent != kzv_ok) {
    {
      vos::VosMutexGuard guard(m_lock);
      m_pending = false;
      m_target = no_target;
      m_result = nullptr;
      m_result_size = 0;
    }
    sys::raw_print(
        "Zvpubdnt_App_SendDebugCommand: Failed sending debug command to app id=%d; error=%d\r\n",
        static_cast<int>(app_id), static_cast<int>(sent));
    return sent;
  }

  const ZvStatus waited =
      Zv_Vos_EventFlagsGet(&m_delivered, delivered_bit, &flags, false, true, timeout_ms);
  ZV_VERIFY(waited == kzv_ok || waited == kzv_timeout);

  vos::VosMutexGuard guard(m_lock);
  ZvStatus status = kzv_ok;
  // The pending mark decides, not the wait's status: an answer that arrives after the wait ran out
  // but before this lock is taken still counts as delivered. Still pending means no answer came,
  // and the buffer is zeroed so the caller reads no stale bytes.
  if (m_pending) {
    if (result != nullptr) std::memset(result, 0, result_size);
    status = kzv_timeout;
  } else if (m_too_large) {
    // The sender learns that its answer did not fit, not an empty success.
    status = kzv_buffer_too_small;
  }
  m_pending = false;
  m_target = no_target;
  m_result = nullptr;
  m_result_size = 0;
  m_too_large = false;
  return status;
}

// Runs on the answering app's thread. The copy into the sender's buffer happens under the lock, so
// a sender whose wait has run out cannot return while its buffer is being written.
ZvStatus DebugCommandChannel::deliver(ZvProcessId caller, const void* result, size_t size) {
  if ((result == nullptr) != (size == 0)) {
    sys::raw_print("Zvpubdnt_App_DebugCommandResult: Invalid result buffer. result=%p size=%zu\r\n",
                   result, size);
    return kzv_invalid_param;
  }
  ZvStatus status = kzv_ok;
  size_t buffer_size = 0;
  bool matched = false;
  {
    vos::VosMutexGuard guard(m_lock);
    if (m_pending && m_target == caller) {
      matched = true;
      m_pending = false;
      buffer_size = m_result_size;
      // An answer is never cut short. With a 16-byte buffer, a 20-byte answer leaves 16 zero
      // bytes, gives the app kzv_no_mem and the sender kzv_buffer_too_small; a 5-byte answer is
      // copied and the other 11 bytes are zeroed. A sender without a buffer has size 0, so only an
      // empty answer fits.
      if (size > m_result_size) {
        if (m_result != nullptr) std::memset(m_result, 0, m_result_size);
        m_too_large = true;
        status = kzv_no_mem;
      } else if (m_result != nullptr) {
        if (size > 0) std::memcpy(m_result, result, size);
        std::memset(m_result + size, 0, m_result_size - size);
      }
    } else {
      status = kzv_invalid_handle;
    }
    if (matched) ZV_VERIFY(Zv_Vos_EventFlagsSet(&m_delivered, delivered_bit, true) == kzv_ok);
  }
  // The outcome was kept in locals so that these lines print after the lock is released.
  if (!matched) {
    sys::raw_print("Zvpubdnt_App_DebugCommandResult: no debug command active for app id=%d\r\n",
                   static_cast<int>(caller));
  } else if (status == kzv_no_mem) {
    sys::raw_print(
        "Zvpubdnt_App_DebugCommandResult: command result from app id=%d too large. expected "
        "size=%d actual size=%zu\r\n",
        static_cast<int>(caller), static_cast<int>(size), buffer_size);
  }
  return status;
}

}  // namespace zv::appmgr

using zv::appmgr::DebugCommandChannel;

ZvStatus Zvpubdnt_App_SendDebugCommand(uint32_t app_id, uint16_t type, uint16_t subtype,
                                       const void* payload, size_t payload_size, void* result,
                                       size_t result_size) {
  return DebugCommandChannel::the().send(app_id, type, subtype, payload, payload_size, result,
                                         result_size);
}

// The app does not name itself: the id comes from the calling process, so the answer must be given
// from the process the command was sent to.
ZvStatus Zvpubdnt_App_DebugCommandResult(const void* result, size_t size) {
  return DebugCommandChannel::the().deliver(Zv_Vos_ProcessGetCurrentId(), result, size);
}

ZvStatus Zvpub_App_GetCurrentUuidString(char* text) {
  zv::appmgr::BridgeApps* apps = zv::appmgr::PublicAppCalls::the().apps();
  if (text == nullptr) return kzv_invalid_param;
  if (apps == nullptr) return kzv_not_found;
  ZvUuid uuid{};
  const ZvStatus status = apps->uuid(Zv_Vos_ProcessGetCurrentId(), &uuid);
  if (status == kzv_ok) Zvutil_Uuid_ToString(&uuid, text);
  return status;
}

ZvStatus Zvpub_App_GetCurrentBuildIdString(char* text) {
  zv::appmgr::BridgeApps* apps = zv::appmgr::PublicAppCalls::the().apps();
  if (text == nullptr) return kzv_invalid_param;
  if (apps == nullptr) return kzv_not_found;
  uint64_t build_id = 0;
  const ZvStatus status = apps->build_id(Zv_Vos_ProcessGetCurrentId(), &build_id);
  // Zero-padded to 16 digits, 17 bytes with the terminator: 0xabc becomes "0000000000000abc".
  if (status == kzv_ok) std::snprintf(text, 20, "%016" PRIx64, build_id);
  return status;
}

ZvStatus Zvpub_App_IsInstalled(const ZvUuid* uuid, uint8_t* out_installed) {
  zv::appmgr::BridgeApps* apps = zv::appmgr::PublicAppCalls::the().apps();
  uint32_t local_id = 0;
  // A null UUID, a registry not yet wired and a failed lookup all read as not installed; the
  // caller cannot tell them apart.
  const bool installed =
      uuid != nullptr && apps != nullptr && apps->local_id(*uuid, &local_id) == kzv_ok;
  if (out_installed != nullptr) *out_installed = installed ? 1 : 0;
  return kzv_ok;
}

ZvStatus Zvpub_App_SetLastLaunchStatus(uint32_t status) {
  zv::appmgr::PublicAppCalls::the().set_last_launch_status(status);
  return kzv_ok;
}

ZvStatus Zvpub_App_GetLastLaunchStatus(uint32_t* out_status) {
  if (out_status == nullptr) return kzv_invalid_handle;
  *out_status = zv::appmgr::PublicAppCalls::the().last_launch_status();
  return kzv_ok;
}
