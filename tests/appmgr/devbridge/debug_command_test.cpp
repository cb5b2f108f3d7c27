// The debug-command channel: a sender blocks for an app's answer to a message of its choosing.
#include "appmgr/devbridge/debug_command.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <string>

#include "support/appmgr/appmgr_contexts.h"
#include "base/vos/msg_queue.h"
#include "support/base/vos_test_support.h"

namespace zv::appmgr {
namespace {

// Exercises DebugCommandChannel from both ends: send() posts a message to the target app's queue
// and blocks, while deliver() hands in the answer that wakes it. Where an answer is expected, the
// sender runs on its own thread and the test thread plays the app, taking the message from m_queue
// before it delivers. That order matters, since a delivery with no command pending is refused. The
// queue's handle sits in an atomic global because the lookup is a plain function and send() may
// call it from the sender's thread.
std::atomic<int32_t> s_app_queue{0};
// Only ids 7 and 120 have a queue; 0 means none, which send() reports as kzv_index_out_of_range.
int32_t queue_of(uint32_t app_id) { return app_id == 7 || app_id == 120 ? s_app_queue.load() : 0; }

class DebugCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Zv_Vos_Init();
    m_queue = Zv_Vos_MsgQueueCreate("dntapp", 8, 24);
    ASSERT_GT(m_queue, 0);
    s_app_queue = m_queue;
    m_channel.set_queue_lookup(queue_of);
  }
  void TearDown() override { (void)Zv_Vos_MsgQueueDelete(m_queue); }

  // Sends from a thread of its own while the test answers as the app.
  struct Sent {
    // Starts as an error, so a send that never stored its status cannot pass for a success.
    ZvStatus status = kzv_error;
    std::array<uint8_t, 8> result{};
  };

  DebugCommandChannel m_channel;
  int32_t m_queue = 0;
};

TEST_F(DebugCommandTest, AppAnswersReachTheSenderOrGiveTheirStatus) {
  // answers and answer_statuses run in parallel: answer i must make deliver() return status i, so
  // both need the same length.
  struct Case {
    const char* name;
    uint32_t target;
    std::vector<std::pair<ZvProcessId, std::string>> answers;  // who answers, with what
    std::vector<ZvStatus> answer_statuses;
    ZvStatus sender_status;
    std::string result;  // the sender's 8 bytes
  };
  const Case cases[] = {
      {"an answer that fits", 7, {{7, "hello"}}, {kzv_ok}, kzv_ok, std::string("hello\0\0\0", 8)},
      {"an answer of 12 bytes to a buffer of 8", 7, {{7, "twelve bytes"}}, {kzv_no_mem},
       kzv_buffer_too_small, std::string(8, '\0')},
      {"another app's answer does not end the wait", 7, {{8, "intruder"}, {7, "mine"}},
       {kzv_invalid_handle, kzv_ok}, kzv_ok, std::string("mine\0\0\0\0", 8)},
      {"a system id is answered by process 112", 120, {{120, "no"}, {112, "system"}},
       {kzv_invalid_handle, kzv_ok}, kzv_ok, std::string("system\0\0", 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sent sent;
    // A fill other than zero shows that send() itself clears what the answer does not cover:
    // "hello" must leave three zero bytes, and the 12-byte answer must leave all eight zero rather
    // than a cut-off copy.
    sent.result.fill(0xEE);
    const uint32_t payload = 0x1234;
    test::VosThread sender(112, [&] {
      sent.status = m_channel.send(c.target, 59, 40, &payload, sizeof payload,
                                   sent.result.data(), sent.result.size());
    });
    // Receiving the message shows that the command has been posted, so the deliveries below meet a
    // waiting sender.
    ZvVosQueueMsg message{};
    ASSERT_EQ(vos::receive(m_queue, 10000, message), kzv_ok);
    EXPECT_EQ(message.type, 59);
    EXPECT_EQ(message.subtype, 40);
    ASSERT_EQ(message.payload_length, sizeof payload);
    // An answer from the wrong process is refused but leaves the command pending, so the next one
    // can still end the wait. For target 120, process 120 is refused and 112 accepted.
    for (size_t i = 0; i < c.answers.size(); ++i) {
      const auto& [process, text] = c.answers[i];
      EXPECT_EQ(m_channel.deliver(process, text.data(), text.size()), c.answer_statuses[i]);
    }
    // The sender's thread writes sent, so it is read only after the join.
    ASSERT_TRUE(sender.join());
    EXPECT_EQ(sent.status, c.sender_status);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent.result.data()), 8), c.result);
  }
}

TEST_F(DebugCommandTest, SilentAppLeavesTheSenderAZeroedBufferAfterTheWait) {
  std::array<uint8_t, 4> result{1, 2, 3, 4};
  // The last argument shortens the wait to 50 ms; the buffer starts as 1, 2, 3, 4 so that the
  // zeroing shows.
  EXPECT_EQ(m_channel.send(7, 59, 40, nullptr, 0, result.data(), result.size(), 50),
            kzv_timeout);
  EXPECT_EQ(result, (std::array<uint8_t, 4>{}));
  // Nothing is pending any more.
  EXPECT_EQ(m_channel.deliver(7, "late", 4), kzv_invalid_handle);
}

TEST_F(DebugCommandTest, SecondCommandWhileOneIsPendingIsAnsweredBusy) {
  Sent first;
  test::VosThread sender(112, [&] {
    first.status = m_channel.send(7, 59, 40, nullptr, 0, first.result.data(), first.result.size());
  });
  ZvVosQueueMsg message{};
  ASSERT_EQ(vos::receive(m_queue, 10000, message), kzv_ok);
  // The first command is pending now.
  std::array<uint8_t, 8> second{};
  // The refused command must not reach the app either: the receive below, with no wait, finds the
  // queue empty.
  EXPECT_EQ(m_channel.send(7, 59, 41, nullptr, 0, second.data(), second.size()), kzv_busy);
  EXPECT_EQ(vos::receive(m_queue, 0, message), kzv_queue_empty);
  // The first command still gets its answer.
  EXPECT_EQ(m_channel.deliver(7, "first", 5), kzv_ok);
  ASSERT_TRUE(sender.join());
  EXPECT_EQ(first.status, kzv_ok);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(first.result.data()), 5), "first");
}

TEST_F(DebugCommandTest, BadBuffersAndAppsWithoutAQueueAreRefused) {
  uint8_t result[4] = {};
  // A null payload is refused only together with a length; the silent-app test sends null with
  // length 0 and gets as far as the wait.
  EXPECT_EQ(m_channel.send(7, 59, 40, nullptr, 4, result, sizeof result), kzv_invalid_param);
  EXPECT_EQ(m_channel.send(7, 59, 40, nullptr, 0, result, 0), kzv_invalid_param);
  EXPECT_EQ(m_channel.send(9, 59, 40, nullptr, 0, result, sizeof result),
            kzv_index_out_of_range);
  // No command is pending here, yet the result is not kzv_invalid_handle: the null answer is
  // checked first.
  EXPECT_EQ(m_channel.deliver(7, nullptr, 3), kzv_invalid_param);
}

TEST(PublicAppCalls, LastLaunchStatusIsKeptAndNeedsAnOutParameter) {
  test::AppmgrContexts contexts;
  EXPECT_EQ(Zvpub_App_SetLastLaunchStatus(0xC0FFEE), kzv_ok);
  uint32_t status = 0;
  EXPECT_EQ(Zvpub_App_GetLastLaunchStatus(&status), kzv_ok);
  EXPECT_EQ(status, 0xC0FFEEu);
  // A missing out parameter gives kzv_invalid_handle here, not the kzv_invalid_param of the
  // channel's calls.
  EXPECT_EQ(Zvpub_App_GetLastLaunchStatus(nullptr), kzv_invalid_handle);
}

}  // namespace
}  // namespace zv::appmgr
