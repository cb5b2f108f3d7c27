#include <gtest/gtest.h>

#include "support/appmgr/registry_fixture.h"

namespace zv::appmgr {
namespace {

class Announcements : public RegistryTree {
 protected:
  void SetUp() override {
    RegistryTree::SetUp();
    start();
  }
  // An answer on the reply queue, as the switcher sends it.
  void answer(uint16_t subtype) {
    ASSERT_EQ(Zv_Vos_MsgQueueSend(m_registry->response_queue(), 11, subtype, 0, nullptr, 0),
              kzv_ok);
  }
  // True when the reply queue holds nothing more.
  bool replies_drained() {
    ZvVosQueueMsg message{};
    return vos::receive(m_registry->response_queue(), 0, message) != kzv_ok;
  }
};

TEST_F(Announcements, ClientsRegisterOnceAndAtMostFour) {
  Subscriber a("a"), b("b"), c("c"), d("d"), e("e");
  AppRegistry& r = *m_registry;
  EXPECT_EQ(r.register_client(0, ClientRole::Listens), kzv_invalid_param);
  EXPECT_EQ(r.register_client(a.queue(), ClientRole::Listens), kzv_ok);
  EXPECT_EQ(r.register_client(a.queue(), ClientRole::Listens), kzv_ok);
  EXPECT_EQ(r.register_client(b.queue(), ClientRole::Listens), kzv_ok);
  EXPECT_EQ(r.register_client(c.queue(), ClientRole::Listens), kzv_ok);
  EXPECT_EQ(r.register_client(d.queue(), ClientRole::Listens), kzv_ok);
  EXPECT_EQ(r.register_client(e.queue(), ClientRole::Listens), kzv_no_mem);
  EXPECT_EQ(r.unregister_client(0), kzv_invalid_param);
  EXPECT_EQ(r.unregister_client(b.queue()), kzv_ok);
  EXPECT_EQ(r.register_client(e.queue(), ClientRole::Listens), kzv_ok);

  const ZvUuid uuid = uuid_of("0a0b0c0d-1e2f-3a4b-5c6d-7e8f9a0b1c2d");
  EXPECT_EQ(r.send_messages(kzv_appmgr_msg_installed, &uuid, 5, 18, false), kzv_ok);
  for (Subscriber* s : {&a, &c, &d, &e}) {
    const auto notices = s->drain();
    ASSERT_EQ(notices.size(), 1u);  // a, registered twice, gets one
    EXPECT_EQ(notices[0].subtype, kzv_appmgr_msg_installed);
    EXPECT_TRUE(Zvutil_Uuid_Equal(&notices[0].payload.uuid, &uuid));
    EXPECT_EQ(notices[0].payload.local_id, 5u);
    EXPECT_EQ(notices[0].payload.bundle_type, 18u);
  }
  EXPECT_TRUE(b.drain().empty());
}

// The reply time-out of the fixture is ten minutes: a wait that should not happen hangs the
// test instead of passing slowly.
TEST_F(Announcements, OnlyAnsweringClientsMakeTheSenderWait) {
  Subscriber listener("listener");
  ASSERT_EQ(m_registry->register_client(listener.queue(), ClientRole::Listens), kzv_ok);
  // Nobody answers: no wait, for any waiting announcement.
  EXPECT_EQ(m_registry->send_messages(kzv_appmgr_msg_install_start, nullptr, 1, 18, true), kzv_ok);
  EXPECT_EQ(m_registry->notify_install_finished(), kzv_ok);
  EXPECT_EQ(m_registry->remove_app(3), kzv_ok);
  EXPECT_EQ(listener.subtypes(), (std::vector<uint16_t>{2, 9, 3, 4, 5}));

  Subscriber switcher("switcher");
  ASSERT_EQ(m_registry->register_client(switcher.queue(), ClientRole::Answers), kzv_ok);
  // A late answer of another announcement is dropped; the matching one ends the wait.
  answer(kzv_appmgr_msg_install_start);
  answer(kzv_appmgr_msg_removal_start);
  EXPECT_EQ(m_registry->send_messages(kzv_appmgr_msg_removal_start, nullptr, 1, 18, true), kzv_ok);
  EXPECT_TRUE(replies_drained());
  EXPECT_EQ(switcher.subtypes(), (std::vector<uint16_t>{3}));
}

TEST_F(Announcements, SilentAnsweringClientIsWaitedForOnlyUntilTheTimeOut) {
  RegistryOptions quick = options();
  quick.timings.reply_timeout_ms = 20;
  start(quick);
  Subscriber switcher("switcher");
  ASSERT_EQ(m_registry->register_client(switcher.queue(), ClientRole::Answers), kzv_ok);
  answer(kzv_appmgr_msg_install_start);  // stale: not the one awaited
  EXPECT_EQ(m_registry->notify_install_finished(), kzv_ok);
  EXPECT_TRUE(replies_drained());
  EXPECT_EQ(switcher.subtypes(), (std::vector<uint16_t>{9}));
}

TEST_F(Announcements, GoneOrFullQueuesNeverStopTheSender) {
  Subscriber gone("gone"), full("full", 1), healthy("healthy");
  AppRegistry& r = *m_registry;
  ASSERT_EQ(r.register_client(gone.queue(), ClientRole::Answers), kzv_ok);
  ASSERT_EQ(r.register_client(full.queue(), ClientRole::Listens), kzv_ok);
  ASSERT_EQ(r.register_client(healthy.queue(), ClientRole::Listens), kzv_ok);
  ASSERT_EQ(Zv_Vos_MsgQueueSend(full.queue(), 1, 0, 0, nullptr, 0), kzv_ok);
  gone.remove();

  // The answering client is gone, so nothing waits.
  EXPECT_EQ(r.send_messages(kzv_appmgr_msg_install_start, nullptr, 1, 18, true), kzv_ok);
  EXPECT_EQ(r.send_messages(kzv_appmgr_msg_install_pending, nullptr, 1, 18, false), kzv_ok);
  EXPECT_EQ(healthy.subtypes(), (std::vector<uint16_t>{2, 0}));
  // The full queue kept its one message and stays registered; the gone one left its slot.
  ZvVosQueueMsg first{};
  ASSERT_EQ(vos::receive(full.queue(), 0, first), kzv_ok);
  EXPECT_EQ(first.type, 1);
  EXPECT_TRUE(full.drain().empty());
  Subscriber one("one"), two("two"), three("three");
  EXPECT_EQ(r.register_client(one.queue(), ClientRole::Listens), kzv_ok);
  EXPECT_EQ(r.register_client(two.queue(), ClientRole::Listens), kzv_ok);
  EXPECT_EQ(r.register_client(three.queue(), ClientRole::Listens), kzv_no_mem);
  EXPECT_EQ(r.send_messages(kzv_appmgr_msg_installed, nullptr, 1, 18, false), kzv_ok);
  EXPECT_EQ(full.subtypes(), (std::vector<uint16_t>{1}));
}

}  // namespace
}  // namespace zv::appmgr
