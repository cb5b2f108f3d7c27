// Message manager: the client list of a broadcasting service. The context has no lock of its
// own (its owner calls it under the owner's mutex); every delivery goes through the client's
// channel, whose close tells the owner (through its release callback) to free the slot.

#include "base/runtime/msg_mgr.h"

#include "base/sys/assert.h"
#include "base/vos/time.h"

namespace {

class MsgMgr {
 public:
  explicit MsgMgr(ZvutilMsgMgrContext& context) : m_context(context) {}

  uint16_t filter(uint16_t requested, ZvProcessId caller) const {
    const uint16_t wanted = requested == 0 ? 0xFFFF : requested;
    if (zv_is_system_process(caller)) return m_context.allowed_mask & wanted;
    if (requested != 0 && (requested & m_context.system_only_mask) != 0) {
      ASSERT_Log(m_context.module, 0, __FILE__, __LINE__, "_FilterMask",
                 "!(mask & context->system_only_mask)");
    }
    return wanted & static_cast<uint16_t>(~m_context.system_only_mask) & m_context.allowed_mask;
  }

  ZvStatus register_client(ZvVosChannelRelease release, int32_t queue, uint16_t requested,
                           ZvProcessId caller) {
    const uint16_t mask = filter(requested, caller);
    if (mask == 0) return refuse(kzv_not_permitted, __LINE__);
    ZvutilMsgMgrClient* slot = slot_of(queue);
    if (slot != nullptr) {
      slot->mask = mask;
      recompute();
      return kzv_ok;
    }
    slot = free_slot();
    if (slot == nullptr) return refuse(kzv_no_mem, __LINE__);
    const int32_t channel = Zv_Vos_MsgChannelOpen(queue, m_context.msg_type, release, slot);
    // An open that gives 0 (no record, or the queue went away) is a failure too.
    if (channel <= 0) return refuse(channel < 0 ? static_cast<ZvStatus>(-channel) : kzv_error, __LINE__);
    slot->channel = channel;
    slot->mask = mask;
    recompute();
    return kzv_ok;
  }

  ZvStatus send(uint16_t subtype, const void* payload, uint32_t length) {
    // One event, one stamp: every client sees the same time.
    const uint32_t stamp = Zv_Vos_TimeGetEpochMs();
    ZvStatus last_failure = kzv_ok;
    for (uint16_t i = 0; i < m_context.client_count; ++i) {
      const ZvutilMsgMgrClient& client = m_context.clients[i];
      if (client.channel == 0) continue;
      if (subtype != 0 && (subtype & client.mask) == 0) continue;
      const ZvStatus status = Zv_Vos_MsgChannelSend(client.channel, m_context.msg_type, subtype,
                                                    stamp, payload, length);
      if (status != kzv_ok) {
        ASSERT_Log(m_context.module, 0, __FILE__, __LINE__, "Zvutil_MsgMgr_Send", "false");
        last_failure = status;
      }
    }
    return last_failure;
  }

  ZvStatus unregister_client(int32_t queue) {
    ZvutilMsgMgrClient* slot = slot_of(queue);
    if (slot == nullptr) return kzv_invalid_param;
    return Zv_Vos_MsgChannelClose(slot->channel);
  }

  void released(ZvutilMsgMgrClient& slot) {
    slot.channel = 0;
    slot.mask = 0;
    recompute();
  }

  ZvStatus shutdown() {
    ZvStatus result = kzv_ok;
    for (uint16_t i = 0; i < m_context.client_count; ++i) {
      const int32_t channel = m_context.clients[i].channel;
      if (channel == 0) continue;
      const ZvStatus status = Zv_Vos_MsgChannelClose(channel);
      if (status != kzv_ok) {
        ASSERT_Log(m_context.module, 0, __FILE__, __LINE__, "Zvutil_MsgMgr_Shutdown", "false");
        result = status;
      }
    }
    m_context.active_mask = 0;
    return result;
  }

 private:
  ZvStatus refuse(ZvStatus status, int line) {
    ASSERT_Log(m_context.module, 0, __FILE__, line, "Zvutil_MsgMgr_RegisterClient", "false");
    return status;
  }

  // The slot whose channel leads to this queue.
  ZvutilMsgMgrClient* slot_of(int32_t queue) {
    for (uint16_t i = 0; i < m_context.client_count; ++i) {
      ZvutilMsgMgrClient& client = m_context.clients[i];
      if (client.channel != 0 &&
          Zv_Vos_MsgChannelGetQueue(client.channel, m_context.msg_type) == queue) {
        return &client;
      }
    }
    return nullptr;
  }

  ZvutilMsgMgrClient* free_slot() {
    for (uint16_t i = 0; i < m_context.client_count; ++i) {
      if (m_context.clients[i].channel == 0) return &m_context.clients[i];
    }
    return nullptr;
  }

  void recompute() {
    uint16_t active = 0;
    for (uint16_t i = 0; i < m_context.client_count; ++i) {
      if (m_context.clients[i].channel != 0) active |= m_context.clients[i].mask;
    }
    if (active == m_context.active_mask) return;
    m_context.active_mask = active;
    if (m_context.change_callback != nullptr) m_context.change_callback(active);
  }

  ZvutilMsgMgrContext& m_context;
};

}  // namespace

// Returns kzv_ok; kzv_not_permitted (the mask filters to nothing); kzv_no_mem (no free
// client slot); kzv_access_denied (the caller may not use the queue); kzv_error (no channel
// could be opened); kzv_invalid_param (null context).
ZvStatus Zvutil_MsgMgr_RegisterClient(ZvutilMsgMgrContext* context, ZvVosChannelRelease release,
                                      int32_t client_queue, uint16_t mask) {
  if (context == nullptr || release == nullptr) return kzv_invalid_param;
  return MsgMgr(*context).register_client(release, client_queue, mask,
                                          Zv_Vos_ProcessGetCurrentId());
}

uint16_t Zvutil_MsgMgr_FilterMask(ZvutilMsgMgrContext* context, uint16_t requested) {
  if (context == nullptr) return 0;
  return MsgMgr(*context).filter(requested, Zv_Vos_ProcessGetCurrentId());
}

// Returns kzv_ok, or the status of the last send that failed (each is logged).
ZvStatus Zvutil_MsgMgr_Send(ZvutilMsgMgrContext* context, uint16_t subtype, const void* payload,
                            uint32_t length) {
  if (context == nullptr) return kzv_invalid_param;
  return MsgMgr(*context).send(subtype, payload, length);
}

// Returns the channel close's status, or kzv_invalid_param when the queue is not registered.
ZvStatus Zvutil_MsgMgr_UnregisterClient(ZvutilMsgMgrContext* context, int32_t client_queue) {
  if (context == nullptr) return kzv_invalid_param;
  return MsgMgr(*context).unregister_client(client_queue);
}

void Zvutil_MsgMgr_ClientReleased(ZvutilMsgMgrContext* context, ZvutilMsgMgrClient* slot) {
  if (context == nullptr || slot == nullptr) return;
  MsgMgr(*context).released(*slot);
}

// Returns kzv_ok, or the status of the last close that failed (each is logged).
ZvStatus Zvutil_MsgMgr_Shutdown(ZvutilMsgMgrContext* context) {
  if (context == nullptr) return kzv_invalid_param;
  return MsgMgr(*context).shutdown();
}
