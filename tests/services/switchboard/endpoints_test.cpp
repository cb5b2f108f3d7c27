/*
 * Drives the switchboard endpoints through the router as a client would: a record is written to
 * the store, an event is dispatched with a context, and deliver() lets the endpoint handle it.
 * Dispatching only queues the event, so its effects, its log lines and its errors appear during
 * deliver(). The router holds a reference on the record an event comes from until the event is
 * handled, and the tests follow this through the reference count. An endpoint that dispatches a
 * further event needs a second deliver() before that one takes effect.
 */
#include <gtest/gtest.h>

#include "support/services/switchboard_fixture.h"

namespace {

using zv::test::ns1;
using zv::test::swb::Pb;
using zv::test::swb::record;
namespace swb = zv::services::swb;

class SwitchboardEndpoints : public zv::test::SwitchboardTest {
 protected:
  // The base fixture comes first, then the pending jobs, and only then are the endpoints
  // registered on the running board.
  void SetUp() override {
    SwitchboardTest::SetUp();
    run_jobs();
    ASSERT_EQ(m_board.endpoints().register_endpoints(), kzv_ok);
  }
  ZvStatus dispatch(ZvSwbRecordId record_id, ZvSwbEndpointEvent event, uint32_t context) {
    return m_board.router().dispatch_event(record_id, event, context);
  }
  // Starts at -1, so a failed lookup cannot pass for a record without references.
  int32_t refs(ZvSwbRecordId id) {
    int32_t count = -1;
    EXPECT_EQ(m_board.store().get_ref_count(id, &count), kzv_ok);
    return count;
  }
};

TEST_F(SwitchboardEndpoints, RouterTableRefusesTakenEventsAndAnEleventhEndpoint) {
  EXPECT_EQ(m_board.router().register_endpoint(RECORD_DELETE, m_queue, 0), kzv_busy);
  // Four more fill the table: SetUp has already taken six of its ten places.
  for (uint32_t event = 100; event < 104; ++event) {
    EXPECT_EQ(m_board.router().register_endpoint(event, m_queue, 0), kzv_ok);
  }
  EXPECT_EQ(m_board.router().register_endpoint(104, m_queue, 0), kzv_not_permitted);
  // An event without an endpoint is refused at dispatch, with the same code as unregistering one
  // that is not there.
  EXPECT_EQ(dispatch(0, 105, 0), kzv_index_out_of_range);
  EXPECT_EQ(m_board.router().unregister_endpoint(100), kzv_ok);
  EXPECT_EQ(m_board.router().unregister_endpoint(100), kzv_index_out_of_range);
  // The event refused above now fits, because unregistering 100 freed a place.
  EXPECT_EQ(m_board.router().register_endpoint(104, m_queue, 0), kzv_ok);
}

TEST_F(SwitchboardEndpoints, RecordDeleteByIdAndByType) {
  for (uint32_t i = 1; i <= 3; ++i) {
    // Records 1 and 2 get a section of type 37 and record 3 one of type 36, so delete-by-type has
    // something to leave behind. Section ids are the record ids plus 0x100, which keeps the two
    // apart.
    const uint32_t type = i == 3 ? 36 : 37;
    ASSERT_EQ(write(ns1 | i, record(ns1 | i, {{(ns1 | i) + 0x100, type, Pb().varint(1, 1)}})),
              kzv_ok);
  }
  // The first argument is the record the event comes from, the last the record to delete. They
  // differ here, so the reference on record 3 can still be looked at after record 1 is gone.
  ASSERT_EQ(dispatch(ns1 | 3, RECORD_DELETE, ns1 | 1), kzv_ok);
  EXPECT_EQ(refs(ns1 | 3), 1);  // the router's, until the endpoint has run
  deliver();
  EXPECT_FALSE(stored(ns1 | 1));
  EXPECT_EQ(refs(ns1 | 3), 0);

  // For this event the context is a section type, and record id 0 means that no record is behind
  // it.
  ASSERT_EQ(dispatch(0, RECORD_DELETE_BY_SECTION_TYPE, 37), kzv_ok);
  deliver();
  EXPECT_FALSE(stored(ns1 | 2));
  EXPECT_TRUE(stored(ns1 | 3));

  testing::internal::CaptureStdout();
  // Type 0 is accepted at dispatch and refused only by the endpoint, so the capture has to span
  // deliver().
  ASSERT_EQ(dispatch(0, RECORD_DELETE_BY_SECTION_TYPE, 0), kzv_ok);
  deliver();
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("Invalid request to delete by section type"), std::string::npos) << log;
  EXPECT_NE(log.find("event=54, err=1"), std::string::npos) << log;
}

TEST_F(SwitchboardEndpoints, DismissAllDeletesTheNotificationCentreRecords) {
  for (uint32_t i = 1; i <= 3; ++i) {
    ASSERT_EQ(write(ns1 | i, record(ns1 | i, {{(ns1 | i) + 0x100, 37,
                                              zv::test::swb::notification_center({{51, 0}})}})),
              kzv_ok);
  }
  // Holds a section of type 34 and must survive, which shows that only records with type 37 are
  // dismissed.
  ASSERT_EQ(write(ns1 | 4, record(ns1 | 4, {{(ns1 | 4) + 0x100, 34, Pb().varint(1, 1)}})), kzv_ok);
  ASSERT_EQ(dispatch(0, kzv_swb_event_dismiss_all, 0), kzv_ok);
  deliver();  // dismiss all: dispatches delete-by-type 37
  deliver();  // delete-by-type
  for (uint32_t i = 1; i <= 3; ++i) EXPECT_FALSE(stored(ns1 | i)) << i;
  EXPECT_TRUE(stored(ns1 | 4));
}

TEST_F(SwitchboardEndpoints, ResponseMessageIsSentOrItsFailureEventsDispatched) {
  const uint32_t id = ns1 | 1;
  const uint32_t section = id + 0x100;
  ASSERT_EQ(
      write(id, record(id, {{section, 35,
                             zv::test::swb::response_message("Yes", {{RECORD_DELETE, id}})}})),
      kzv_ok);
  ASSERT_EQ(dispatch(id, kzv_swb_event_response, section), kzv_ok);
  deliver();
  EXPECT_EQ(m_host.sent, (std::vector<std::string>{"Yes"}));
  EXPECT_EQ(refs(id), 0);

  // Sending fails: the expression's failure event (delete this record) is dispatched.
  m_host.phone_answer = -1;
  // One delivery runs the response, which fails and dispatches the delete; the next runs the
  // delete. The record must therefore still be stored in between.
  ASSERT_EQ(dispatch(id, kzv_swb_event_response, section), kzv_ok);
  deliver();
  EXPECT_TRUE(stored(id));
  deliver();
  EXPECT_FALSE(stored(id));
}

TEST_F(SwitchboardEndpoints, LongResponseMessageIsSentInPiecesOfTheBuffer) {
  const uint32_t id = ns1 | 1;
  // 450 characters go out in pieces of 200, 200 and 50, in order and with nothing lost at the
  // joins.
  const std::string text(450, 'r');
  ASSERT_EQ(write(id, record(id, {{id + 0x100, 35, zv::test::swb::response_message(text, {})}})),
            kzv_ok);
  // Record id 0 is enough, as the record is found from the section id in the context.
  ASSERT_EQ(dispatch(0, kzv_swb_event_response, id + 0x100), kzv_ok);
  deliver();
  ASSERT_EQ(m_host.sent.size(), 3u);
  EXPECT_EQ(m_host.sent[0].size(), 200u);
  EXPECT_EQ(m_host.sent[2].size(), 50u);
  EXPECT_EQ(m_host.sent[0] + m_host.sent[1] + m_host.sent[2], text);
}

TEST_F(SwitchboardEndpoints, ResponseToASectionOfAnotherTypeFailsAndReleasesTheRecord) {
  const uint32_t id = ns1 | 1;
  ASSERT_EQ(write(id, record(id, {{id + 0x100, 34, Pb().varint(1, 1)}})), kzv_ok);
  // Dispatch does not look at the section, so it succeeds; the wrong type, 34 instead of 35, is
  // found on delivery.
  ASSERT_EQ(dispatch(id, kzv_swb_event_response, id + 0x100), kzv_ok);
  testing::internal::CaptureStdout();
  deliver();
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("event=49, err=7"), std::string::npos) << log;
  // The reference must be given back on the failing path as well, or the count would never return
  // to 0.
  EXPECT_EQ(refs(id), 0);
  EXPECT_TRUE(m_host.sent.empty());
}

TEST_F(SwitchboardEndpoints, DeviceGeneratedResponseAppendsTheTextOrRefusesOneTooLong) {
  const uint32_t id = ns1 | 1;
  const uint32_t section = id + 0x100;
  // Points event 200 at the test's own queue, so the failure event can be read with drain()
  // instead of being handled by an endpoint.
  ASSERT_EQ(m_board.router().register_endpoint(200, m_queue, 0), kzv_ok);
  ASSERT_EQ(
      write(id, record(id, {{section, 35, zv::test::swb::response_message("Re: ", {{200, 4}})}})),
      kzv_ok);
  // Only the given length of the text is sent and logged.
  const std::string typed = "on my way";
  testing::internal::CaptureStdout();
  EXPECT_EQ(m_board.endpoints().send_device_generated_response(section, typed.data(), 2), kzv_ok);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(m_host.sent, (std::vector<std::string>{"Re: on"}));
  EXPECT_NE(log.find("(2 chars) on\r\n"), std::string::npos) << log;

  // With the four characters of "Re: " in front this makes 2001. Nothing is cut to fit: no message
  // goes out, the count of sent texts stays at 1, and the failure event with context 4 is
  // dispatched.
  const std::string too_long(1997, 'x');
  EXPECT_EQ(m_board.endpoints().send_device_generated_response(section, too_long.data(),
                                                   static_cast<uint32_t>(too_long.size())),
            kzv_error);
  EXPECT_EQ(m_host.sent.size(), 1u);
  const auto received = drain();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].message.event_id, 200u);
  EXPECT_EQ(received[0].message.context, 4u);
  // No record holds this section, so there is no failure event to dispatch and the caller gets
  // only the status.
  EXPECT_EQ(m_board.endpoints().send_device_generated_response(id + 0x999, "x", 1),
            kzv_index_out_of_range);
}

TEST_F(SwitchboardEndpoints, FailedAppLaunchDispatchesTheFailureEvent) {
  const uint32_t id = ns1 | 1;
  ASSERT_EQ(m_board.router().register_endpoint(200, m_queue, 0), kzv_ok);
  ASSERT_EQ(write(id, record(id, {{id + 0x100, 38,
                                   zv::test::swb::app_launch("0123456789abcdef", "Weather",
                                                             {{200, 1}, {200, 2}})}})),
            kzv_ok);
  ASSERT_EQ(dispatch(id, kzv_swb_event_app_launch, id + 0x100), kzv_ok);
  deliver();
  EXPECT_EQ(m_host.launched, (std::vector<std::string>{"Weather"}));
  const auto received = drain();
  // Two failure events are listed but a single one arrives.
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].message.context, 2u);  // the last failure event
  // drain() takes the message without handling the event, so the router's reference remains. The
  // one for the launch event has been released, otherwise the count would be 2.
  EXPECT_EQ(refs(id), 1);                      // taken by the router for event 200
}

}  // namespace
