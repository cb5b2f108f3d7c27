#pragma once
// "ServiceThread": the shared service thread. The button service, the idle policy, the alarm
// manager, the settings change notices, the switchboard's jobs and the companion link's send
// throttle run here one message at a time, behind the queue "srvThrQ"; other threads reach
// them only by posting to it. A member of the services context; its routes call the context's
// services.

#include <cstdint>

#include "base/vos/service_loop.h"

int32_t Zvsys_ServiceThread_CreateQueue();
int32_t Zvsys_ServiceThread_GetQueue(uint32_t selector);

// The thread's entry (the system thread table's "ServiceThread").
void prv_service_thread(void* argument);

namespace zv::services {

class Context;

class ServiceThread {
 public:
  static constexpr uint16_t queue_capacity = 20;
  static constexpr uint8_t queue_payload = 48;

  explicit ServiceThread(Context& services);
  ServiceThread(const ServiceThread&) = delete;
  ServiceThread& operator=(const ServiceThread&) = delete;

  // Creates "srvThrQ" and hands it to the services whose notices, jobs and timers arrive
  // there; its handle (fatal when it cannot be made). Start-up, before anyone posts.
  int32_t open();
  int32_t queue() const { return m_loop.queue(); }

  // On the thread: starts the alarm manager, the buttons and the idle policy on the queue,
  // then handles messages until stop() (tests).
  void run();
  void stop() { m_loop.stop(); }

  // Routes.
  void to_alarms(const ZvVosQueueMsg& message);
  void to_buttons(const ZvVosQueueMsg& message);
  void to_idle(const ZvVosQueueMsg& message);
  void settings_changed(const ZvVosQueueMsg& message);
  void switchboard_endpoint(const ZvVosQueueMsg& message);
  void switchboard_store(const ZvVosQueueMsg& message);
  void switchboard_scheduler(const ZvVosQueueMsg& message);
  void appcomm_throttle(const ZvVosQueueMsg& message);

 private:
  Context& m_services;
  vos::ServiceLoop m_loop;
};

}  // namespace zv::services
