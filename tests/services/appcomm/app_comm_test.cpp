// The companion-link loopback between an app queue and a peer queue, with a timer the test
// fires itself.
#include "services/appcomm/app_comm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/msg_types.h"
#include "support/services/named_queue.h"
#include "services/appdata/app_data.h"

namespace {

using zv::test::NamedQueue;

// Id of the app that opens the session. The tests set it against 8, another app that is refused,
// and 112, a system reader.
constexpr uint32_t app = 7;

// Records what it is asked to do and runs no clock. An expiry is played by calling
// throttle_expired() on the loopback, so a throttle of 10000 ms costs the test no time.
class ManualTimer final : public zv::services::OneShotTimer {
 public:
  ZvStatus create(int32_t owner_queue, uint16_t subtype) override {
    owner = owner_queue;
    // The parameter hides the field of the same name. Without this-> the assignment would set the
    // parameter to itself and the field would stay 0.
    this->subtype = subtype;
    return kzv_ok;
  }
  ZvStatus start(uint32_t milliseconds) override {
    armed_ms = milliseconds;
    ++starts;
    return kzv_ok;
  }
  ZvStatus stop() override { return kzv_ok; }

  int32_t owner = 0;
  uint16_t subtype = 0;
  uint32_t armed_ms = 0;
  int starts = 0;
};

struct Words {
  uint32_t w[4];
};

// Copies at most 16 bytes, and the words a shorter payload does not cover stay zero. In message
// events w[2] is the length of the text and w[3] the handle of the app data object holding it.
Words words_of(const ZvVosQueueMsg& message) {
  Words words{};
  std::memcpy(words.w, message.payload, std::min<size_t>(message.payload_length, sizeof words.w));
  return words;
}

class AppCommTest : public testing::Test {
 protected:
  // The service queue is handed over before a test opens a session, and the first test then
  // expects to find it as the timer's owner.
  void SetUp() override { ASSERT_EQ(m_loopback.set_timer_queue(m_service.handle()), kzv_ok); }

  // The one message on `queue`, of type 61 and the subtype.
  ZvVosQueueMsg only_message(const NamedQueue& queue, uint16_t subtype) {
    // Draining empties the queue, so a later call on the same queue counts just what was posted
    // since.
    const std::vector<ZvVosQueueMsg> all = queue.drain();
    EXPECT_EQ(all.size(), 1u);
    // EXPECT_EQ does not end the function, so without this return all[0] would read past an empty
    // vector.
    if (all.empty()) return {};
    EXPECT_EQ(all[0].type, kzv_msg_app_comm);
    EXPECT_EQ(all[0].subtype, subtype);
    return all[0];
  }

  // Reads a message object as `reader` and deletes it.
  std::string take(const ZvVosQueueMsg& message, uint32_t reader) {
    // The buffer gets exactly the length announced in w[2], because the store's take() refuses a
    // length that is not the object's size.
    const Words words = words_of(message);
    std::string bytes(words.w[2], '\0');
    EXPECT_EQ(m_app_data.take(static_cast<int32_t>(words.w[3]), reader,
                              reinterpret_cast<uint8_t*>(bytes.data()), words.w[2]),
              kzv_ok);
    return bytes;
  }

  NamedQueue m_app_queue{"appcomm app"};
  NamedQueue m_peer{"appcomm peer"};
  NamedQueue m_service{"appcomm service"};
  ManualTimer m_timer;
  zv::services::AppDataStore m_app_data;
  // Declared last because it refers to the store and the timer. They are built before it and
  // destroyed after it.
  zv::services::AppCommLoopback m_loopback{m_app_data, m_timer};
};

TEST_F(AppCommTest, AppMessageReachesThePeerAndTheNextWaitsForTheThrottle) {
  ASSERT_EQ(m_loopback.register_peer(m_peer.handle()), kzv_ok);
  ASSERT_EQ(m_loopback.open_session(m_app_queue.handle(), app), kzv_appcomm_session);
  EXPECT_EQ(m_timer.owner, m_service.handle());
  EXPECT_EQ(m_timer.subtype, kzv_msg_app_comm);

  ASSERT_EQ(m_loopback.send(3, "abc"), kzv_ok);
  const ZvVosQueueMsg message = only_message(m_peer, kzv_appcomm_message);
  EXPECT_EQ(words_of(message).w[2], 3u);
  // Owned by the peer's stand-in app 126; the control server reads it as a system process.
  EXPECT_EQ(take(message, 112), "abc");
  EXPECT_EQ(m_app_data.in_use(), 0u);

  // Reading the message did not end the send: the loopback stays busy until send_done() and then
  // the throttle's expiry. This refusal is also what earns the app its send-again event below.
  EXPECT_EQ(m_loopback.send(1, "d"), kzv_busy);
  m_loopback.send_done();
  EXPECT_EQ(m_timer.armed_ms, 10000u);
  EXPECT_TRUE(m_app_queue.drain().empty());  // nothing until the throttle fires
  EXPECT_EQ(m_loopback.send(1, "d"), kzv_busy);

  // The expiry does two things: it posts send-again because "d" was refused, and it lets the next
  // send through.
  m_loopback.throttle_expired();
  only_message(m_app_queue, kzv_appcomm_send_again);
  EXPECT_EQ(m_loopback.send(1, "d"), kzv_ok);
}

TEST_F(AppCommTest, ThrottleWithoutARefusalSendsNothing) {
  ASSERT_EQ(m_loopback.register_peer(m_peer.handle()), kzv_ok);
  ASSERT_EQ(m_loopback.open_session(m_app_queue.handle(), app), kzv_appcomm_session);
  ASSERT_EQ(m_loopback.send(1, "a"), kzv_ok);
  m_loopback.send_done();
  // No send was refused since "a", so the app is told nothing, yet the throttle must still end for
  // "b" to be accepted.
  m_loopback.throttle_expired();
  EXPECT_TRUE(m_app_queue.drain().empty());
  EXPECT_EQ(m_loopback.send(1, "b"), kzv_ok);
}

TEST_F(AppCommTest, SessionStateChangesReachTheApp) {
  // The state 2 set here must survive open_session() without being posted to the app.
  // only_message() below would otherwise count two events.
  EXPECT_EQ(m_loopback.set_session_state({2, 0}), kzv_ok);  // no app yet: kept only
  ASSERT_EQ(m_loopback.open_session(m_app_queue.handle(), app), kzv_appcomm_session);
  EXPECT_EQ(m_loopback.session_state().state, 2u);
  EXPECT_EQ(m_loopback.set_session_state({0, 1}), kzv_ok);
  // The second value of {0, 1} arrives in w[2], and the other three words are expected to be zero.
  const Words words = words_of(only_message(m_app_queue, kzv_appcomm_state_changed));
  EXPECT_EQ(words.w[0], 0u);
  EXPECT_EQ(words.w[1], 0u);
  EXPECT_EQ(words.w[2], 1u);
  EXPECT_EQ(words.w[3], 0u);
}

TEST_F(AppCommTest, PeerMessageBelongsToTheReceivingApp) {
  EXPECT_EQ(m_loopback.deliver_to_app(app, 2, "hi"), kzv_invalid_handle);  // no session
  ASSERT_EQ(m_loopback.open_session(m_app_queue.handle(), app), kzv_appcomm_session);
  ASSERT_EQ(m_loopback.deliver_to_app(app, 2, "hi"), kzv_ok);
  const ZvVosQueueMsg message = only_message(m_app_queue, kzv_appcomm_message);
  const int32_t handle = static_cast<int32_t>(words_of(message).w[3]);
  ZvAppDataSize size{};
  // The object is owned by the app the message was delivered to, so app 8 cannot even ask its
  // size, while app 7 can take it.
  EXPECT_EQ(m_app_data.size(handle, 8, &size), kzv_invalid_handle);  // another app
  EXPECT_EQ(take(message, app), "hi");
  m_loopback.close_session(kzv_appcomm_session);
  EXPECT_EQ(m_loopback.session_app(), 0u);
  EXPECT_EQ(m_loopback.deliver_to_app(app, 2, "hi"), kzv_invalid_handle);
}

// A send that never reached the peer must not leave the app refused for ever.
TEST_F(AppCommTest, FailedSendClearsTheInFlightMarkAndFreesTheObject) {
  ASSERT_EQ(m_loopback.open_session(m_app_queue.handle(), app), kzv_appcomm_session);
  EXPECT_EQ(m_loopback.send(1, "a"), kzv_invalid_handle);  // no peer yet
  // The second try must give the same error as the first. kzv_busy here would mean the failed send
  // had left its mark behind.
  EXPECT_EQ(m_loopback.send(1, "a"), kzv_invalid_handle);

  // A queue with room for one message, filled at once, makes the post to the peer fail after a
  // peer is known. The object made for the text must then be freed, or each failed send would use
  // up a slot.
  NamedQueue full("appcomm full", 1);
  ASSERT_EQ(Zv_Vos_MsgQueueSend(full.handle(), 1, 0, 0, nullptr, 0), kzv_ok);
  ASSERT_EQ(m_loopback.register_peer(full.handle()), kzv_ok);
  EXPECT_EQ(m_loopback.send(1, "a"), kzv_queue_full);
  EXPECT_EQ(m_app_data.in_use(), 0u);
  full.drain();
  EXPECT_EQ(m_loopback.send(1, "a"), kzv_ok);
  // The message now waits in the peer's queue and nobody has taken its object, so one stays in
  // use.
  EXPECT_EQ(m_app_data.in_use(), 1u);
}

}  // namespace
