#pragma once
// Message manager: a service's set of client queues, each with a 16-bit event mask; an event
// is delivered through a channel to every client whose mask shares a bit with its subtype.
// The context has no lock of its own: its owner calls it under the owner's mutex.

#include <cstdint>

#include "base/status.h"
#include "base/vos/msg_queue.h"

struct ZvutilMsgMgrClient {
  int32_t channel;  // 0 when the slot is free
  uint16_t mask;
};

using ZvutilMsgMgrChangeCallback = void (*)(uint16_t active_mask);

struct ZvutilMsgMgrContext {
  uint16_t client_count;
  uint16_t msg_type;
  uint32_t module;
  ZvutilMsgMgrClient* clients;
  ZvutilMsgMgrChangeCallback change_callback;
  uint16_t system_only_mask;
  uint16_t allowed_mask;
  uint16_t active_mask;
};

ZvStatus Zvutil_MsgMgr_RegisterClient(ZvutilMsgMgrContext* context, ZvVosChannelRelease release,
                                      int32_t client_queue, uint16_t mask);
uint16_t Zvutil_MsgMgr_FilterMask(ZvutilMsgMgrContext* context, uint16_t requested);
ZvStatus Zvutil_MsgMgr_Send(ZvutilMsgMgrContext* context, uint16_t subtype, const void* payload,
                            uint32_t length);
ZvStatus Zvutil_MsgMgr_UnregisterClient(ZvutilMsgMgrContext* context, int32_t client_queue);
void Zvutil_MsgMgr_ClientReleased(ZvutilMsgMgrContext* context, ZvutilMsgMgrClient* slot);
ZvStatus Zvutil_MsgMgr_Shutdown(ZvutilMsgMgrContext* context);
