#include "main/service_thread.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/msg_types.h"
#include "base/sys/assert.h"
#include "base/vos/msg_queue.h"
#include "base/vos/sync.h"
#include "services/buttons/button_service.h"
#include "services/idle/app_idle.h"

namespace {

int32_t s_service_queue = 0;

using Handler = void (*)(uint16_t type, uint16_t subtype, uint32_t value, const uint8_t* payload,
                         uint8_t length);

// A route matches a message type and, for timer expiries, the timer's subtype.
struct Route {
  uint16_t type;
  bool any_subtype;
  uint16_t subtype;
  Handler handler;
};

void to_buttons(uint16_t type, uint16_t subtype, uint32_t value, const uint8_t* payload,
                uint8_t) {
  Zv_ServiceButton_HandleMsg(type, subtype, value, payload);
}

void to_idle(uint16_t, uint16_t subtype, uint32_t, const uint8_t* payload, uint8_t length) {
  uint32_t word = 0;
  std::memcpy(&word, payload, std::min<size_t>(length, sizeof word));
  Zvsys_AppIdle_HandleAppIdleMsg(subtype, word);
}

// The services hosted here join this table as they are built; until then their messages are
// dropped like any other unknown message. The idle policy's timers (57, 58) are not routed:
// the display does not time out by itself.
constexpr std::array<Route, 3> s_routes{{
    {kzv_msg_timer, false, kzv_button_timer_subtype, to_buttons},
    {kzv_msg_button, true, 0, to_buttons},
    {kzv_msg_app_idle, true, 0, to_idle},
}};

}  // namespace

int32_t Zvsys_ServiceThread_CreateQueue() {
  const int32_t queue = Zv_Vos_MsgQueueCreate("srvThrQ", zv::startup::service_queue_capacity,
                                              zv::startup::service_queue_payload);
  ZV_VERIFY(queue > 0);
  s_service_queue = queue;
  return queue;
}

int32_t Zvsys_ServiceThread_GetQueue(uint32_t selector) {
  return selector == 0 ? s_service_queue : 0;
}

namespace zv::startup {

bool dispatch_service_message(uint16_t type, uint16_t subtype, uint32_t value,
                              const uint8_t* payload, uint8_t length) {
  for (const Route& route : s_routes) {
    if (route.type == type && (route.any_subtype || route.subtype == subtype)) {
      route.handler(type, subtype, value, payload, length);
      return true;
    }
  }
  return false;
}

}  // namespace zv::startup

void prv_service_thread(void*) {
  // The alarm manager starts first once it is built.
  Zv_ServiceButton_Init(kzv_app_id_system, s_service_queue);
  Zvsys_AppIdle_Init(s_service_queue);
  uint8_t payload[zv::startup::service_queue_payload];
  for (;;) {
    uint16_t type = 0;
    uint16_t subtype = 0;
    uint32_t value = 0;
    uint8_t length = 0;
    const ZvStatus status = Zv_Vos_MsgQueueReceive(s_service_queue, kzv_wait_forever, &type,
                                                   &subtype, &value, payload, sizeof payload,
                                                   &length);
    ZV_VERIFY(status == kzv_ok);
    (void)zv::startup::dispatch_service_message(type, subtype, value, payload, length);
  }
}
