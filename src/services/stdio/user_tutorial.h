#pragma once
// The user-tutorial service: popups send small tutorial events, and up to two client queues
// receive them as message type 98 with the event as subtype. Every call runs on its caller's
// thread under the recursive mutex "user tutorial lock"; a client's channel release takes it
// too while it frees the slot.

#include <array>
#include <cstdint>

#include "base/status.h"
#include "base/runtime/msg_mgr.h"
#include "base/vos/sync.h"

// Creates "user tutorial lock" (fatal on failure); called by start-up.
void Zv_ServiceUserTutorial_Init();
// Statuses: kzv_ok (also when the queue is registered already); kzv_no_mem (both slots taken);
// the message manager's other refusals.
ZvStatus Zv_ServiceUserTutorial_Register(int32_t queue);
// Statuses: kzv_ok; kzv_invalid_param when the queue is not registered.
ZvStatus Zv_ServiceUserTutorial_Unregister(int32_t queue);
// Sends message 98 with the event as subtype to every client whose mask has the event's bit
// (event 0 reaches all). Statuses: kzv_ok; the status of a failed channel send.
ZvStatus Zv_ServiceUserTutorial_Send(uint16_t event, const void* payload, uint32_t length);
ZvStatus Zv_ServiceUserTutorial_Notify(const uint32_t* value, uint16_t event);

namespace zv::services {

class UserTutorial {
 public:
  // The installed services context's, for the C entry points.
  static UserTutorial& the();

  static constexpr uint32_t module = 87;

  // `release` is the channel-release callback of the clients' channels; it is handed the
  // client's slot and must call released() on this object.
  explicit UserTutorial(ZvVosChannelRelease release);
  UserTutorial(const UserTutorial&) = delete;
  UserTutorial& operator=(const UserTutorial&) = delete;

  void init();
  ZvStatus register_client(int32_t queue);
  ZvStatus unregister_client(int32_t queue);
  ZvStatus send(uint16_t event, const void* payload, uint32_t length);
  void released(void* slot);

 private:
  ZvVosChannelRelease m_release;
  ZvVosMutex m_lock{};
  std::array<ZvutilMsgMgrClient, 2> m_clients{};
  ZvutilMsgMgrContext m_context{};
};

}  // namespace zv::services
