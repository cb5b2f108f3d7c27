#include "services/startup/service_thread.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/msg_types.h"
#include "base/sys/assert.h"
#include "services/alarms/alarm_manager.h"
#include "services/buttons/button_service.h"
#include "services/startup/services_context.h"

namespace zv::services {

namespace {

// The alarm manager's owner process.
constexpr ZvProcessId alarm_owner = 116;

// The first word of a message's payload (zero when it carries less).
uint32_t first_word(const ZvVosQueueMsg& message) {
  uint32_t word = 0;
  std::memcpy(&word, message.payload, std::min<size_t>(message.payload_length, sizeof word));
  return word;
}

// The services hosted here join this table as they are built; messages no route takes are
// dropped. The idle policy's timers (57, 58) are not routed: the display does not time out by
// itself.
constexpr auto s_routes = std::to_array<vos::Route>({
    vos::route<&ServiceThread::to_alarms>(kzv_msg_timer, kzv_msg_alarm_timer),
    vos::route<&ServiceThread::to_alarms>(kzv_msg_time_change, kzv_time_change_subtype_alarm),
    vos::route<&ServiceThread::to_buttons>(kzv_msg_timer, kzv_button_timer_subtype),
    vos::route<&ServiceThread::to_buttons>(kzv_msg_button),
    vos::route<&ServiceThread::to_idle>(kzv_msg_app_idle),
    vos::route<&ServiceThread::settings_changed>(kzv_msg_settings_mgr),
    vos::route<&ServiceThread::switchboard_endpoint>(kzv_msg_switchboard_endpoint),
    vos::route<&ServiceThread::switchboard_store>(kzv_msg_switchboard_recordstore),
    vos::route<&ServiceThread::switchboard_scheduler>(kzv_msg_timer,
                                                      kzv_msg_switchboard_scheduler),
    vos::route<&ServiceThread::switchboard_store>(kzv_msg_timer,
                                                  kzv_msg_switchboard_recordstore),
    vos::route<&ServiceThread::appcomm_throttle>(kzv_msg_timer, kzv_msg_app_comm),
});

}  // namespace

ServiceThread::ServiceThread(Context& services)
    : m_services(services),
      m_loop(services.host().base().queues(),
             vos::ServiceLoopConfig{"srvThrQ", queue_capacity, queue_payload}, s_routes, this) {}

int32_t ServiceThread::open() {
  const int32_t handle = m_loop.open();
  ZV_VERIFY(handle > 0);
  m_services.settings_notices().set_service_queue(handle);
  m_services.switchboard_host().set_service_queue(handle);
  // Activity may be reported before this thread has started the idle policy.
  m_services.idle().set_service_queue(handle);
  // The companion link's send throttle fires here.
  static_cast<void>(m_services.app_comm().set_timer_queue(handle));
  return handle;
}

void ServiceThread::run() {
  m_services.alarm_manager().init(alarm_owner, queue());
  // Through its entry point: the button driver's interrupt callback is the shells'.
  Zv_ServiceButton_Init(kzv_app_id_system, queue());
  m_services.idle().init(queue());
  m_loop.run();
}

void ServiceThread::to_alarms(const ZvVosQueueMsg& message) {
  m_services.alarm_manager().driver_service(message.type, message.subtype, message.value,
                                            first_word(message));
}

void ServiceThread::to_buttons(const ZvVosQueueMsg& message) {
  m_services.buttons().handle_message(message.type, message.subtype);
}

void ServiceThread::to_idle(const ZvVosQueueMsg& message) {
  m_services.idle().handle_message(message.subtype, first_word(message));
}

void ServiceThread::settings_changed(const ZvVosQueueMsg& message) {
  m_services.settings_manager().on_change_message(message);
}

void ServiceThread::switchboard_endpoint(const ZvVosQueueMsg& message) {
  m_services.switchboard().endpoints().handle_endpoint_msg(
      message.type, message.subtype, message.value, message.payload, message.payload_length);
}

void ServiceThread::switchboard_store(const ZvVosQueueMsg& message) {
  m_services.switchboard().store().handle_store_message(message.type, message.subtype);
}

void ServiceThread::switchboard_scheduler(const ZvVosQueueMsg&) {
  m_services.switchboard().scheduler().scheduler_handle_timer();
}

void ServiceThread::appcomm_throttle(const ZvVosQueueMsg&) {
  m_services.app_comm().throttle_expired();
}

}  // namespace zv::services

int32_t Zvsys_ServiceThread_CreateQueue() {
  return zv::services::Context::the().service_thread().open();
}

int32_t Zvsys_ServiceThread_GetQueue(uint32_t selector) {
  return selector == 0 ? zv::services::Context::the().service_thread().queue() : 0;
}

void prv_service_thread(void*) { zv::services::Context::the().service_thread().run(); }
