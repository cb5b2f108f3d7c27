#include "main/service_thread.h"

#include <array>

#include "base/context/base_context.h"
#include "base/sys/assert.h"
#include "base/util/no_destructor.h"
#include "base/vos/service_loop.h"

namespace {

// The services hosted here join this table as they are built; until then their messages are
// dropped like any other unknown message.
constexpr std::array<zv::vos::Route, 0> s_routes{};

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

void prv_service_thread(void*) { service_loop().run(); }
