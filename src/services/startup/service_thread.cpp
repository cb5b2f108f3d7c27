#include "services/startup/service_thread.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/context/base_context.h"
#include "base/msg_types.h"
#include "base/sys/assert.h"
#include "base/util/no_destructor.h"
#include "base/vos/service_loop.h"
#include "services/alarms/alarm_manager.h"
#include "services/appcomm/app_comm.h"
#include "services/buttons/button_service.h"
#include "services/idle/app_idle.h"
#include "services/startup/services_context.h"
#include "services/switchboard/switchboard_api.h"

namespace {

void to_alarms(const ZvVosQueueMsg& message) {
  uint32_t timer_id = 0;
  std::memcpy(&timer_id, message.payload, std::min<size_t>(message.payload_length, sizeof timer_id));
  Zv_AlarmMgr_driver_service(message.type, message.subtype, message.value, timer_id);
}

void to_buttons(const ZvVosQueueMsg& message) {
  Zv_ServiceButton_HandleMsg(message.type, message.subtype, message.value, message.payload);
}

void settings_changed(const ZvVosQueueMsg& message) {
  zv::services::Context::the().settings_manager().on_change_message(message);
}

void switchboard_endpoint(const ZvVosQueueMsg& message) {
  Zv_Switchboard_HandleEndpointMsg(message.type, message.subtype, message.value, message.payload,
                                   message.payload_length);
}

void switchboard_store(const ZvVosQueueMsg& message) {
  Zv_Switchboard_RecordStore_HandleMessage(message.type, message.subtype);
}

void switchboard_scheduler(const ZvVosQueueMsg&) { Zv_Switchboard_Scheduler_HandleTimer(); }

void appcomm_throttle(const ZvVosQueueMsg&) { Zv_AppComm_OnThrottleExpired(); }

void to_idle(const ZvVosQueueMsg& message) {
  uint32_t word = 0;
  std::memcpy(&word, message.payload, std::min<size_t>(message.payload_length, sizeof word));
  Zvsys_AppIdle_HandleAppIdleMsg(message.subtype, word);
}

// The services hosted here join this table as they are built; messages no route takes are
// dropped. The idle policy's timers (57, 58) are not routed: the display does not time out by
// itself.
constexpr auto s_routes = std::to_array<zv::vos::Route>({
    zv::vos::route<&to_alarms>(kzv_msg_timer, kzv_msg_alarm_timer),
    zv::vos::route<&to_alarms>(kzv_msg_time_change, kzv_time_change_subtype_alarm),
    zv::vos::route<&to_buttons>(kzv_msg_timer, kzv_button_timer_subtype),
    zv::vos::route<&to_buttons>(kzv_msg_button),
    zv::vos::route<&to_idle>(kzv_msg_app_idle),
    zv::vos::route<&settings_changed>(kzv_msg_settings_mgr),
    zv::vos::route<&switchboard_endpoint>(kzv_msg_switchboard_endpoint),
    zv::vos::route<&switchboard_store>(kzv_msg_switchboard_recordstore),
    zv::vos::route<&switchboard_scheduler>(kzv_msg_timer, kzv_msg_switchboard_scheduler),
    zv::vos::route<&switchboard_store>(kzv_msg_timer, kzv_msg_switchboard_recordstore),
    zv::vos::route<&appcomm_throttle>(kzv_msg_timer, kzv_msg_app_comm),
});

zv::vos::ServiceLoop& service_loop() {
  static zv::NoDestructor<zv::vos::ServiceLoop> s_loop(
      zv::base::Context::the().queues(),
      zv::vos::ServiceLoopConfig{"srvThrQ", zv::startup::service_queue_capacity,
                                 zv::startup::service_queue_payload},
      s_routes);
  return *s_loop;
}

}  // namespace

int32_t Zvsys_ServiceThread_CreateQueue() {
  const int32_t queue = service_loop().open();
  ZV_VERIFY(queue > 0);
  return queue;
}

int32_t Zvsys_ServiceThread_GetQueue(uint32_t selector) {
  return selector == 0 ? service_loop().queue() : 0;
}

void prv_service_thread(void*) {
  Zv_AlarmMgr_Init(116, service_loop().queue());
  Zv_ServiceButton_Init(kzv_app_id_system, service_loop().queue());
  Zvsys_AppIdle_Init(service_loop().queue());
  service_loop().run();
}
