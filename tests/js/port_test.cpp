// The port record's calls: permissions, the backing timer, promise events, the fatal path of
// port assertions and the display's brightness arithmetic.

#include "base/msg_types.h"
#include "base/vos/timer_service.h"
#include "base/vos/vos_context.h"
#include "base/vos/timers.h"
#include "js/port/bramoport.h"
#include "js/port/bramoport_app.h"
#include "js/port/bramoport_display.h"
#include "support/js/js_fixture.h"

namespace zv::test {
namespace {

// Exercises the calls that work on the app's port record and observes them from outside, through
// the fatal flag, the app's queue and the requests the framework recorded. A port assertion that
// fails marks the app as fatal and lets the call return, so tests can go on and inspect the state.
// The brightness and heap-size tests need no engine and check plain functions by table.
class PortRecord : public JsTest {
 protected:
  void SetUp() override { start_engine(); }
};

TEST_F(PortRecord, PermissionIdsOutsideTheTableAreNotGranted) {
  ASSERT_TRUE(m_app.run([&] {
    EXPECT_FALSE(Zv_Bramoport_HasPermission(10));
    EXPECT_FALSE(Zv_Bramoport_HasPermission(0xFFFFFFFF));
  }));
}

TEST_F(PortRecord, ArmingABackingTimerThatWasNeverCreatedEndsTheApp) {
  ASSERT_TRUE(m_app.run([&] {
    Zv_Bramoport_JsTimerStart(1);  // before it exists: a port assertion would end the app
  }));
  EXPECT_TRUE(m_js.port().fatal());
}

TEST_F(PortRecord, TheBackingTimerExpiresOnTheAppQueueAsTimer89) {
  // Declared before the timer is created and kept to the end of the test, so that the expiry has a
  // thread to run on.
  const TimerThread timer_thread;
  ASSERT_TRUE(m_app.run([&] {
    Zv_Bramoport_JsTimerStop();  // none yet: nothing happens
    Zv_Bramoport_JsTimerCreate();
    EXPECT_GT(m_js.port().record()->js_backing_timer, 0u);
    Zv_Bramoport_JsTimerStart(60000);
    Zv_Bramoport_JsTimerStart(1);  // re-armed for the new time-out
  }));
  // The wait is for the 1 ms time-out; had the second start not replaced the first, the timer
  // would still be set to a minute.
  EXPECT_TRUE(m_app.wait_js_timer(1));
  ASSERT_TRUE(m_app.run([&] {
    Zv_Bramoport_JsTimerStop();
    // Stopping also clears the handle, so the timer has to be created again before another start.
    EXPECT_EQ(m_js.port().record()->js_backing_timer, 0u);
  }));
  // One expiry for two starts, because arming again moves the same timer.
  EXPECT_EQ(m_app.timer_messages(kzv_msg_js_timer), 1u);
  EXPECT_FALSE(m_js.port().fatal());
}

TEST_F(PortRecord, AFailedAssertionEndsTheAppNotTheProcess) {
  testing::internal::CaptureStdout();
  bool returned = false;
  ASSERT_TRUE(m_app.run([&] {
    // The macro yields the condition's value, so a failed assertion gives false and the code after
    // it still runs.
    returned = !ZV_PORT_ASSERT(1 + 1 == 3);
    (void)ZV_PORT_ASSERT(false);  // a second one asks nothing more
  }));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(returned);
  EXPECT_TRUE(m_js.port().fatal());
  EXPECT_NE(out.find(":1:1> Fatal assertion at "), std::string::npos) << out;
  const auto requests = m_framework.requests();
  // Two assertions failed but the launcher gets a single close request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].reason, js::close_reason_fatal);
}

TEST_F(PortRecord, NoticesReachTheLauncherAndTheAppQueue) {
  ASSERT_TRUE(m_app.run([&] {
    EXPECT_EQ(Zv_Bramoport_NotifyAlive(), 0);
    EXPECT_TRUE(Zv_Bramoport_EmitPromiseEvent());
    EXPECT_EQ(Zv_Bramoport_IsClockFace(), 0);
    // Starts at 7 so that the 0 below is known to come from the call.
    uint32_t kind = 7;
    EXPECT_EQ(Zv_Bramoport_App_GetLaunchArguments(&kind), nullptr);
    EXPECT_EQ(kind, 0u);
    EXPECT_TRUE(Zv_Bramoport_App_Exit());
    Zv_Bramoport_Display_RequestRedraw();
    Zv_Bramoport_Display_RequestRedrawSoon();
  }));
  ASSERT_TRUE(m_app.heartbeat());
  EXPECT_EQ(m_app.promise_messages(), 1u);
  const auto requests = m_framework.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].request, js::LauncherRequest::StillAlive);
  EXPECT_EQ(m_framework.exits, 1);
  // The plain request is recorded as 0 and the "soon" one as 1, in the order they were made.
  EXPECT_EQ(m_framework.redraws, (std::vector<uint32_t>{0, 1}));
}

// The log keeps nothing here: an annotation is a success, not an error line at every app's end.
TEST_F(PortRecord, AnnotationsAreKeptNowhereAndSucceed) {
  testing::internal::CaptureStdout();
  ASSERT_TRUE(m_app.run([&] {
    const uint32_t loaded = 5;
    EXPECT_EQ(Zv_Bramoport_WriteAnnotation(2, 1, &loaded, sizeof loaded), kzv_ok);
    EXPECT_EQ(Zv_Bramoport_WriteAnnotation(4, 1, nullptr, 0), kzv_ok);
  }));
  const std::string out = testing::internal::GetCapturedStdout();
  // The call's result alone wouldn't show an error line, so the printed output is searched too.
  EXPECT_EQ(out.find("writing annotation"), std::string::npos) << out;
  EXPECT_FALSE(m_js.port().fatal());
}

TEST(PortBrightness, FractionsBecomePanelLevels) {
  const struct {
    double fraction;
    uint32_t without_aod;
    uint32_t with_aod;
  } rows[] = {
      {0.5, 50, 40}, {0.0, 0, 1}, {0.2, 20, 1}, {0.21, 21, 40},
      {0.7, 70, 100}, {1.0, 100, 100}, {0.999, 99, 100},
  };
  // Without always-on mode the fraction becomes a whole percentage, cut and not rounded: 0.999
  // gives 99. With it only 1, 40 and 100 occur here: 0.2 still gives 1, 0.21 gives 40 and 0.7
  // gives 100, and even 0.0 gives 1.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.fraction);
    EXPECT_EQ(js::brightness_for_fraction(row.fraction, false), row.without_aod);
    EXPECT_EQ(js::brightness_for_fraction(row.fraction, true), row.with_aod);
  }
}

TEST(PortSettings, HeapSizeComesFromTheEnvironmentText) {
  const struct {
    const char* text;
    size_t bytes;
  } rows[] = {
      {nullptr, 256 * 1024}, {"128", 128 * 1024}, {"1024", 1024 * 1024}, {"127", 256 * 1024},
      {"65537", 256 * 1024}, {"12x", 256 * 1024}, {"", 256 * 1024}, {"-5", 256 * 1024},
      {"99999999999999999999", 256 * 1024},
  };
  // The text is a count of kilobytes: "128" gives 131072 bytes. Text that is missing, empty,
  // negative, followed by other characters, too large to convert or out of range (127, 65537)
  // gives the default of 256 KB instead of being clamped.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text != nullptr ? row.text : "(unset)");
    EXPECT_EQ(js::engine_settings_from_text(row.text).heap_bytes, row.bytes);
  }
}

}  // namespace
}  // namespace zv::test
