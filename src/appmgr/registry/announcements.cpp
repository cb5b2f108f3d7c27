// Announcements to the registry's subscribers and the wait for an answer.
//
// A subscriber that does not answer must not hold an install up: only answering subscribers
// (the switcher) make a waiting announcement wait, and then at most the reply time-out. A
// subscriber queue that has gone is dropped from the list; one that stays full is skipped.
// Sends go out from a copy of the list taken under "AppMgr", never with "AppProp" held.

#include <algorithm>
#include <chrono>
#include <cstring>

#include "appmgr/registry/app_registry.h"
#include "appmgr/registry/registry_internal.h"
#include "base/msg_types.h"
#include "base/sys/debug_log.h"
#include "base/vos/deadline.h"
#include "base/vos/msg_queue.h"
#include "base/vos/time.h"

namespace zv::appmgr {

using detail::give;
using detail::take;

ZvStatus AppRegistry::register_client(int32_t queue, ClientRole role) {
  if (!Zv_Vos_MsgQueueIsValid(queue)) return kzv_invalid_param;
  take(m_mgr);
  ZvStatus status = kzv_no_mem;
  for (Client& client : m_clients) {
    if (client.queue == queue) {
      // A second registration can make a listener an answering one.
      if (role == ClientRole::Answers) client.role = role;
      status = kzv_ok;
      break;
    }
  }
  if (status != kzv_ok) {
    for (Client& client : m_clients) {
      if (client.queue == 0) {
        client = {queue, role};
        status = kzv_ok;
        break;
      }
    }
  }
  give(m_mgr);
  return status;
}

ZvStatus AppRegistry::unregister_client(int32_t queue) {
  if (queue == 0) return kzv_invalid_param;
  take(m_mgr);
  for (Client& client : m_clients) {
    if (client.queue == queue) client = {};
  }
  give(m_mgr);
  return kzv_ok;
}

// False when the queue no longer exists (the caller drops it): a send that cannot find the
// queue answers 1. A full queue is retried and then skipped with a log line.
bool AppRegistry::send_one(int32_t queue, ZvAppmgrMsgType message, const ZvAppmgrMsg& payload) {
  const AnnouncementTimings& timings = m_options.timings;
  ZvStatus status = kzv_ok;
  for (uint32_t attempt = 0; attempt < timings.send_tries; ++attempt) {
    status = Zv_Vos_MsgQueueSend(queue, kzv_msg_appmgr, message, Zv_Vos_TimeGetEpochMs(),
                                 &payload, sizeof payload);
    if (status == kzv_ok) return true;
    if (status == kzv_invalid_param) return false;
    if (status != kzv_queue_full) break;
    if (attempt + 1 < timings.send_tries) (void)Zv_Vos_ThreadSleep(timings.retry_interval_ms);
  }
  Zv_DebugLog_Print(kzv_log_error, "App manager message %d not delivered to queue %d (status %d)",
                    static_cast<int>(message), static_cast<int>(queue), static_cast<int>(status));
  return true;
}

void AppRegistry::wait_for_answer(ZvAppmgrMsgType message) {
  const vos::Deadline deadline = vos::Deadline::after(m_options.timings.reply_timeout_ms);
  while (!deadline.reached()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline.at() - vos::MonoClock::now());
    ZvVosQueueMsg reply{};
    const ZvStatus status =
        vos::receive(m_reply_queue, static_cast<uint32_t>(std::max<int64_t>(left.count(), 5)),
                     reply);
    if (status == kzv_ok) {
      if (reply.subtype == message) return;
      // A late answer to an earlier announcement.
      Zv_DebugLog_Print(kzv_log_warning, "%s: dropped app response %d while waiting for %d",
                        "_Appmgr_SendMessages", static_cast<int>(reply.subtype),
                        static_cast<int>(message));
      continue;
    }
    if (status == kzv_timeout || status == kzv_queue_empty) break;
    Zv_DebugLog_Print(kzv_log_error, "status is %u", static_cast<unsigned>(status));
    return;
  }
  Zv_DebugLog_Print(kzv_log_error,
                    "%s: Timed out app response to msg %d ... Are your assets up to date?",
                    "_Appmgr_SendMessages", static_cast<int>(message));
  Zv_DebugLog_Print(kzv_log_error, "Going on without a response to msg %d",
                    static_cast<int>(message));
}

ZvStatus AppRegistry::send_messages(ZvAppmgrMsgType message, const ZvUuid* uuid,
                                    uint32_t local_id, uint32_t bundle_type, bool wait) {
  ZvAppmgrMsg payload{};
  if (uuid != nullptr) payload.uuid = *uuid;
  payload.local_id = local_id;
  payload.bundle_type = bundle_type;

  take(m_mgr);
  const std::array<Client, max_clients> clients = m_clients;
  give(m_mgr);

  bool answering = false;
  for (const Client& client : clients) {
    if (client.queue == 0) continue;
    if (!send_one(client.queue, message, payload)) {
      Zv_DebugLog_Print(kzv_log_warning, "App manager client queue %d is gone; dropping it",
                        static_cast<int>(client.queue));
      (void)unregister_client(client.queue);
      continue;
    }
    if (client.role == ClientRole::Answers) answering = true;
  }
  if (wait && answering) wait_for_answer(message);
  return kzv_ok;
}

ZvStatus AppRegistry::notify_install_finished() {
  const ZvUuid none{};
  return send_messages(kzv_appmgr_msg_install_finished, &none, kzv_app_id_none, 0, true);
}

}  // namespace zv::appmgr
