#include "main/service_thread.h"

#include <array>
#include <cstring>

#include "base/msg_types.h"
#include "base/sys/assert.h"
#include "base/vos/msg_queue.h"
#include "base/vos/sync.h"
#include "services/settings/settings_mgr.h"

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

// A setting changed: the fan-out to the sessions takes the low 16 bits of the first word.
void settings_changed(uint16_t, uint16_t, uint32_t, const uint8_t* payload, uint8_t length) {
  uint32_t id = 0;
  if (length < sizeof id) return;
  std::memcpy(&id, payload, sizeof id);
  ZvSettingsMgr_NotifyChange(static_cast<uint16_t>(id));
}

// The services hosted here join this table as they are built; messages of no route are
// dropped.
constexpr std::array<Route, 1> s_routes{{
    {kzv_msg_settings_mgr, true, 0, settings_changed},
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
