// The display service on its own thread: requests posted to "dispsvQ", the state and brightness
// events its started clients receive, the forced level taken from the settings, and the
// release of "DISPSVC" around the window manager's display-off call.
#include "services/display/display_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "support/base/vos_test_support.h"
#include "support/services/service_fakes.h"
#include "support/services/display_doubles.h"
#include "base/msg_types.h"
#include "base/vos/msg_queue.h"
#include "base/vos/time.h"
#include "base/vos/vos_context.h"

namespace {

using zv::services::DisplayService;
using zv::test::ClientQueue;
using zv::test::FakePanel;
using zv::test::FakeWindowManager;
using zv::test::ManualMsClock;
using zv::test::MemorySettings;
using zv::test::RecordingTimer;
using zv::test::VosThread;
using zv::test::watchdog_ms;

class DisplayServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { Zv_Vos_ProcessSetDefaultId(kzv_app_id_system); }

  // Starts the service with one started client; the settings' first brightness event (the
  // forced level the settings give at start) has been taken from its queue.
  void start() {
    m_service.init();
    m_service.start();
    m_client_handle = m_service.register_client(m_client.handle());
    ASSERT_GT(m_client_handle, 0);
    ASSERT_EQ(m_service.set_client_started(m_client_handle, true), kzv_ok);
    m_service.start_after_stages();
    m_thread = std::make_unique<VosThread>(kzv_app_id_system, [this] { m_service.run(); },
                                           "Display");
    expect_event(kzv_display_event_brightness);
  }

  void TearDown() override {
    if (m_thread) {
      m_service.stop();
      EXPECT_TRUE(m_thread->join());
    }
  }

  // Each message is handled under "DISPSVC" and a brightness request applies the level after
  // its event: taking the lock once the event is in waits for the rest of the handling.
  void settle() { ASSERT_EQ(m_service.set_client_started(m_client_handle, true), kzv_ok); }

  void expect_event(uint16_t subtype) {
    const auto event = m_client.next();
    ASSERT_TRUE(event.has_value()) << "no event within the watchdog";
    EXPECT_EQ(event->subtype, subtype);
  }

  ManualMsClock m_clock;
  RecordingTimer m_timer{m_clock};
  FakePanel m_panel;
  FakeWindowManager m_window_manager;
  MemorySettings m_settings;
  DisplayService m_service{zv::vos::Context::the().queues(), m_panel, m_window_manager,
                           m_settings, m_clock, m_timer};
  ClientQueue m_client;
  int32_t m_client_handle = 0;
  std::unique_ptr<VosThread> m_thread;
};

TEST_F(DisplayServiceTest, StartsLitAndWatchesTheSettingsOnItsQueue) {
  start();
  EXPECT_TRUE(m_service.is_lit());
  EXPECT_EQ(m_settings.watched_queue, m_service.queue());
  EXPECT_EQ(m_panel.level.load(), 255u) << "backlight auto forces no level";
  EXPECT_EQ(m_timer.subtype, DisplayService::brightness_timer_subtype);
}

TEST_F(DisplayServiceTest, OffAndOnSendOneStateEventEachAndRepeatsNone) {
  start();
  const uint32_t before = Zv_Vos_TimeGetEpochMs();
  ASSERT_EQ(m_service.enable(false, 0), kzv_ok);
  const auto off = m_client.next();
  ASSERT_TRUE(off.has_value());
  EXPECT_EQ(off->subtype, kzv_display_event_state);
  EXPECT_GE(off->value, before) << "the value is the epoch milliseconds";
  EXPECT_EQ(off->payload_length, 0);
  EXPECT_FALSE(m_service.is_lit());
  EXPECT_EQ(m_panel.state.load(), 0u);
  EXPECT_EQ(m_window_manager.offs.load(), 1);

  // Repeats change nothing: the next event is the brightness request's.
  ASSERT_EQ(m_service.enable(false, 0), kzv_ok);
  ASSERT_EQ(m_service.set_app_brightness(20), kzv_ok);
  expect_event(kzv_display_event_brightness);

  ASSERT_EQ(m_service.enable(true, 0), kzv_ok);
  expect_event(kzv_display_event_state);
  EXPECT_TRUE(m_service.is_lit());
  EXPECT_EQ(m_panel.state.load(), 1u);
  EXPECT_EQ(m_window_manager.ons.load(), 1);
  // The first brightness application after an off asks the algorithm afresh and arms the
  // timer for its answer.
  EXPECT_EQ(m_panel.algorithm_calls.load(), 1);
  EXPECT_TRUE(m_panel.algorithm_just_on.load());
  EXPECT_EQ(m_timer.last_ms, 250u);

  ASSERT_EQ(m_service.enable(true, 0), kzv_ok);
  ASSERT_EQ(m_service.set_app_brightness(30), kzv_ok);
  expect_event(kzv_display_event_brightness);
  EXPECT_EQ(m_window_manager.ons.load(), 1);
}

TEST_F(DisplayServiceTest, EffectiveLevelIsTheLargerRequestOrTheOnlyOne) {
  struct Row {
    uint8_t app;
    uint8_t forced;
    uint32_t level;
  };
  const Row rows[] = {{30, 255, 30}, {30, 40, 40}, {255, 255, 255}, {60, 40, 60}, {255, 40, 40}};
  start();
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "app " << int{row.app} << ", forced " << int{row.forced});
    ASSERT_EQ(m_service.post(kzv_display_msg_forced_brightness, row.forced), kzv_ok);
    ASSERT_EQ(m_service.set_app_brightness(row.app), kzv_ok);
    expect_event(kzv_display_event_brightness);
    expect_event(kzv_display_event_brightness);
    EXPECT_EQ(m_panel.level.load(), row.level);
  }
}

TEST_F(DisplayServiceTest, AppLevelsAbove100AreRefusedAnd255WithdrawsTheRequest) {
  start();
  ASSERT_EQ(m_service.post(kzv_display_msg_forced_brightness, 40), kzv_ok);
  ASSERT_EQ(m_service.set_app_brightness(60), kzv_ok);
  expect_event(kzv_display_event_brightness);
  expect_event(kzv_display_event_brightness);
  EXPECT_EQ(m_panel.level.load(), 60u);

  EXPECT_EQ(m_service.set_app_brightness(150), kzv_invalid_handle);
  EXPECT_EQ(m_service.set_app_brightness(254), kzv_invalid_handle);
  ASSERT_EQ(m_service.set_app_brightness(0x100 | 255), kzv_ok) << "only the low byte counts";
  expect_event(kzv_display_event_brightness);
  EXPECT_EQ(m_panel.level.load(), 40u) << "the forced level alone";
}

TEST_F(DisplayServiceTest, BacklightSettingForcesItsLevelUnlessSleepModeIsOn) {
  struct Row {
    uint32_t backlight;
    uint32_t sleep_mode;
    uint32_t level;
  };
  const Row rows[] = {{1, 0, 1}, {2, 0, 40}, {3, 0, 100}, {0, 0, 255}, {2, 1, 1}};
  start();
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "backlight " << row.backlight << ", sleep mode "
                                    << row.sleep_mode);
    m_settings.set(zv::services::setting_backlight, row.backlight);
    m_settings.set_sleep_mode(row.sleep_mode);
    // A change notice of any setting re-applies them.
    ASSERT_EQ(Zv_Vos_MsgQueueSend(m_service.queue(), kzv_msg_settings, 0, 0, nullptr, 0),
              kzv_ok);
    expect_event(kzv_display_event_brightness);
    EXPECT_EQ(m_panel.level.load(), row.level);
  }
}

TEST_F(DisplayServiceTest, ClientsNeedAFreeSlotAValidQueueAndAStartToGetEvents) {
  start();
  ClientQueue second;
  ClientQueue third;
  EXPECT_EQ(m_service.register_client(0), -1);
  const int32_t second_handle = m_service.register_client(second.handle());
  ASSERT_GT(second_handle, 0);
  EXPECT_EQ(m_service.register_client(third.handle()), 0) << "both slots are taken";

  ASSERT_EQ(m_service.set_app_brightness(10), kzv_ok);
  expect_event(kzv_display_event_brightness);
  EXPECT_TRUE(second.empty()) << "registered but not started";

  ASSERT_EQ(m_service.set_client_started(second_handle, true), kzv_ok);
  ASSERT_EQ(m_service.set_app_brightness(11), kzv_ok);
  expect_event(kzv_display_event_brightness);
  ASSERT_TRUE(second.next().has_value());

  ASSERT_EQ(m_service.unregister_client(second_handle), kzv_ok);
  EXPECT_EQ(m_service.unregister_client(second_handle), kzv_invalid_handle);
  EXPECT_EQ(m_service.set_client_started(second_handle, true), kzv_invalid_handle);
  EXPECT_GT(m_service.register_client(third.handle()), 0) << "the slot is free again";
}

// The window manager's display-off waits for the GUI thread, and the GUI thread may need
// "DISPSVC" meanwhile: here another thread changes a client while display-off waits for it.
TEST_F(DisplayServiceTest, DisplayOffRunsWithoutTheServiceLock) {
  ZvVosSemaphore go{};
  ZvVosSemaphore done{};
  ASSERT_EQ(Zv_Vos_SemaphoreCreate(&go, "go", 0), kzv_ok);
  ASSERT_EQ(Zv_Vos_SemaphoreCreate(&done, "done", 0), kzv_ok);
  std::atomic<bool> other_thread_got_in{false};
  m_window_manager.on_display_off = [&] {
    EXPECT_EQ(Zv_Vos_SemaphorePut(&go), kzv_ok);
    other_thread_got_in = Zv_Vos_SemaphoreGet(&done, watchdog_ms) == kzv_ok;
  };
  start();
  VosThread gui(kzv_app_id_system, [&] {
    ASSERT_EQ(Zv_Vos_SemaphoreGet(&go, watchdog_ms), kzv_ok);
    EXPECT_EQ(m_service.set_client_started(m_client_handle, true), kzv_ok);
    EXPECT_EQ(Zv_Vos_SemaphorePut(&done), kzv_ok);
  });
  ASSERT_EQ(m_service.enable(false, 0), kzv_ok);
  expect_event(kzv_display_event_state);
  EXPECT_TRUE(gui.join());
  EXPECT_TRUE(other_thread_got_in.load());
  static_cast<void>(Zv_Vos_SemaphoreDelete(&go));
  static_cast<void>(Zv_Vos_SemaphoreDelete(&done));
}

// Lit, the brightness step re-arms itself every 30 ms; dark, it has nothing to do and stays
// stopped until the display is on again.
TEST_F(DisplayServiceTest, GoingDarkStopsTheBrightnessStepAndTurningOnArmsItAgain) {
  start();
  ASSERT_TRUE(m_timer.armed);
  const uint16_t offs[] = {kzv_display_msg_off, kzv_display_msg_off_large_object,
                           kzv_display_msg_power_mgr_off};
  uint32_t level = 10;
  for (const uint16_t off : offs) {
    SCOPED_TRACE(testing::Message() << "off request " << off);
    ASSERT_EQ(m_service.post(off, 0), kzv_ok);
    // The power manager's off sends no event: a brightness request after it marks the point
    // where the off has been handled.
    ASSERT_EQ(m_service.set_app_brightness(++level), kzv_ok);
    if (off != kzv_display_msg_power_mgr_off) expect_event(kzv_display_event_state);
    expect_event(kzv_display_event_brightness);
    EXPECT_FALSE(m_service.is_lit());
    EXPECT_FALSE(m_timer.armed) << "a dark display keeps its brightness step running";

    // An expiry that was already on its way finds the display dark and arms nothing.
    ASSERT_EQ(Zv_Vos_MsgQueueSend(m_service.queue(), kzv_msg_timer,
                                  DisplayService::brightness_timer_subtype, 0, nullptr, 0),
              kzv_ok);
    ASSERT_EQ(m_service.set_app_brightness(++level), kzv_ok);
    expect_event(kzv_display_event_brightness);
    EXPECT_FALSE(m_timer.armed);

    ASSERT_EQ(m_service.enable(true, 0), kzv_ok);
    expect_event(kzv_display_event_state);
    EXPECT_TRUE(m_service.is_lit());
    EXPECT_TRUE(m_timer.armed);
  }
}

// A step without an evaluation re-reads the ambient configuration and retries the backlight.
// It keeps running while it can change something: the panel senses ambient light, or the
// backlight has not come on yet. Otherwise the level is where the request put it and the step
// stops, so an idle simulator does not wake every 30 ms.
struct StepRow {
  const char* name;
  bool sensor;
  bool powers;
  bool armed;
};

class DisplayStepTest : public DisplayServiceTest, public testing::WithParamInterface<StepRow> {};

TEST_P(DisplayStepTest, BrightnessStepRunsWhileItCanChangeSomething) {
  const StepRow& row = GetParam();
  m_panel.has_sensor = row.sensor;
  m_panel.backlight_powers = row.powers;
  start();
  ASSERT_EQ(m_service.set_app_brightness(40), kzv_ok);
  expect_event(kzv_display_event_brightness);
  settle();
  EXPECT_EQ(m_panel.level.load(), 40u) << "the level is set at once";
  EXPECT_EQ(m_timer.armed, row.armed);
  if (row.armed) {
    EXPECT_EQ(m_timer.last_ms, DisplayService::brightness_tick_ms);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Panels, DisplayStepTest,
    testing::Values(StepRow{"AmbientSensor", true, true, true},
                    StepRow{"NoSensorBacklightOn", false, true, false},
                    StepRow{"NoSensorBacklightFailing", false, false, true}),
    [](const testing::TestParamInfo<StepRow>& info) { return std::string(info.param.name); });

TEST_F(DisplayServiceTest, BrightnessStepRetriesTheBacklightAndStopsOnceItIsOn) {
  m_panel.has_sensor = false;
  m_panel.backlight_powers = false;
  start();
  settle();
  const auto expire_then_sync = [this](uint32_t level) {
    ASSERT_EQ(Zv_Vos_MsgQueueSend(m_service.queue(), kzv_msg_timer,
                                  DisplayService::brightness_timer_subtype, 0, nullptr, 0),
              kzv_ok);
    ASSERT_EQ(m_service.set_app_brightness(level), kzv_ok);
    expect_event(kzv_display_event_brightness);
    settle();
  };
  const int tries = m_panel.backlight_ons.load();
  expire_then_sync(20);
  EXPECT_EQ(m_panel.backlight_ons.load(), tries + 2) << "the expiry and the request each retry";
  EXPECT_TRUE(m_timer.armed);

  m_panel.backlight_powers = true;
  expire_then_sync(21);
  EXPECT_FALSE(m_timer.armed) << "powered, with no sensor, the step has nothing left to do";
  const int powered_tries = m_panel.backlight_ons.load();
  expire_then_sync(22);
  EXPECT_EQ(m_panel.backlight_ons.load(), powered_tries) << "a powered backlight is left alone";
  EXPECT_EQ(m_panel.level.load(), 22u);
}

// Ambient light sensed: every expiry asks the algorithm again and arms the delay it gives.
TEST_F(DisplayServiceTest, AmbientPanelEvaluatesAtEveryStep) {
  m_panel.has_sensor = true;
  m_panel.ambient_on = true;
  start();
  settle();
  for (int32_t delay : {120, 121, 122}) {
    m_panel.algorithm_result = delay;
    const int calls = m_panel.algorithm_calls.load();
    ASSERT_EQ(Zv_Vos_MsgQueueSend(m_service.queue(), kzv_msg_timer,
                                  DisplayService::brightness_timer_subtype, 0, nullptr, 0),
              kzv_ok);
    ASSERT_TRUE(zv::test::eventually([&] { return m_panel.algorithm_calls.load() > calls; }));
    settle();
    EXPECT_EQ(m_panel.algorithm_calls.load(), calls + 1);
    EXPECT_TRUE(m_timer.armed);
    EXPECT_EQ(m_timer.last_ms, static_cast<uint32_t>(delay));
  }
}

TEST_F(DisplayServiceTest, UnknownRequestIsIgnored) {
  start();
  ASSERT_EQ(m_service.post(42, 0), kzv_ok);
  ASSERT_EQ(m_service.set_app_brightness(5), kzv_ok);
  expect_event(kzv_display_event_brightness);
  EXPECT_TRUE(m_service.is_lit());
  EXPECT_EQ(m_panel.level.load(), 5u);
}

}  // namespace
