/*
 * Checks that a live Context takes over the global queue and timer calls, and gives them back when
 * destroyed. The queue is made through the public call and then sought in the context's own table,
 * and again by name after the scope ends.
 */
#include "base/context/base_context.h"

#include <gtest/gtest.h>

#include "base/msg_types.h"
#include "base/vos/msg_queue.h"
#include "base/vos/timers.h"

namespace {

TEST(BaseContext, ServesThePublicCallsWhileItLivesAndItsTimersPostToItsOwnQueues) {
  int32_t queue = 0;
  {
    zv::base::Context context;
    queue = Zv_Vos_MsgQueueCreate("ctxTimerQ", 4, 4);
    ASSERT_GT(queue, 0);
    EXPECT_EQ(context.queues().find_by_name("ctxTimerQ"), queue);

    ZvTimerId timer = 0;
    ASSERT_EQ(Zv_Vos_TimerCreate(&timer, queue, kzv_msg_js_timer), kzv_ok);
    ASSERT_EQ(Zv_Vos_TimerEnableRelNow(timer, 1), kzv_ok);
    // The pass posts the due timer's message, so it must come before the receive.
    static_cast<void>(context.timers().pass());
    ZvVosQueueMsg message{};
    ASSERT_EQ(zv::vos::receive(queue, 0, message), kzv_ok);
    EXPECT_EQ(message.type, kzv_msg_timer);
    EXPECT_EQ(message.subtype, kzv_msg_js_timer);
  }
  // The calls are back on the tables they used before, which never held the queue.
  EXPECT_EQ(Zv_Vos_MsgQueueFindByName("ctxTimerQ"), -1);
}

}  // namespace
