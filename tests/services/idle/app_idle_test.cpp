// The idle policy's answers to activity: which display request it makes and how it re-arms its
// two time-outs, with the display, settings and timers as doubles.
#include "services/idle/app_idle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "support/services/service_fakes.h"
#include "base/msg_types.h"
#include "base/vos/msg_queue.h"
#include "base/vos/thread.h"
#include "services/display/display_service.h"

namespace {

using zv::services::AppIdlePolicy;
using zv::test::ManualMsClock;
using zv::test::MemorySettings;
using zv::test::RecordingTimer;

// One recorded enable() call. The defaulted comparison lets a test compare whole request lists,
// including their order.
struct Request {
  bool on;
  uint32_t mode;
  bool operator==(const Request&) const = default;
};

// Records requests without acting on them: enable() leaves lit unchanged, so a test sets lit
// itself to put the display in the state it wants before a message.
class FakeDisplay final : public zv::services::DisplayControl {
 public:
  bool is_on() override { return lit; }
  ZvStatus enable(bool on, uint32_t mode) override {
    requests.push_back({on, mode});
    return kzv_ok;
  }
  bool lit = true;
  std::vector<Request> requests;
};

class FakeWindowManager final : public zv::services::WindowManager {
 public:
  ZvStatus display_on() override { return kzv_ok; }
  ZvStatus display_off() override { return kzv_ok; }
  bool is_aod_display() override { return false; }
  void mark_display_timing(uint32_t) override {}
};

// The two timers' arming after a message: nothing when a timer was left alone (or stopped).
struct Armed {
  std::optional<uint32_t> backlight;
  std::optional<uint32_t> display_off;
  bool operator==(const Armed&) const = default;
};

class AppIdleTest : public ::testing::Test {
 protected:
  // init() already arms both timers, so a test that sends nothing can check the start-up arming
  // directly.
  void SetUp() override {
    Zv_Vos_ProcessSetDefaultId(kzv_app_id_system);
    m_policy.init(m_queue);
  }

  // Clears the earlier traces first, so the result shows what this one message did. The policy
  // itself is not reset and carries its state from one call to the next.
  Armed handle(uint16_t subtype, uint32_t word) {
    m_backlight.armed = m_display_off.armed = false;
    m_display.requests.clear();
    m_policy.handle_message(subtype, word);
    return armed();
  }
  // The duration is read only while a timer is armed, because handle() clears the flag but leaves
  // the last duration in place.
  Armed armed() const {
    return {m_backlight.armed ? std::optional(m_backlight.last_ms) : std::nullopt,
            m_display_off.armed ? std::optional(m_display_off.last_ms) : std::nullopt};
  }

  int32_t m_queue = 5;
  ManualMsClock m_clock;
  RecordingTimer m_backlight{m_clock};
  RecordingTimer m_display_off{m_clock};
  FakeDisplay m_display;
  FakeWindowManager m_window_manager;
  MemorySettings m_settings;
  // Declared last because it is constructed from the doubles and timers above.
  AppIdlePolicy m_policy{m_display, m_window_manager, m_settings, m_backlight, m_display_off};
};

// The display-off time-out is 9900 ms longer than the backlight one: 10000 + 9900 = 19900.
const Armed kept_running{10000, 19900};
// Once the display is asked to go off, its timer gets the 9900 ms alone; the backlight timer still
// gets the full delay.
const Armed after_off{10000, 9900};
const Armed not_armed{};

TEST_F(AppIdleTest, StartArmsTheTimeOutsFromTheSetting) {
  EXPECT_EQ(armed(), kept_running);
  EXPECT_EQ(m_backlight.owner, m_queue);
  EXPECT_EQ(m_backlight.subtype, kzv_msg_backlight_timer);
  EXPECT_EQ(m_display_off.subtype, kzv_msg_display_off_timer);
  EXPECT_TRUE(m_policy.timeouts_enabled());
}

TEST_F(AppIdleTest, ActivityEventsRequestTheDisplayAndReArmTheTimeOuts) {
  struct Row {
    const char* name;
    bool lit;
    uint32_t sleep_mode;
    uint32_t event;
    std::vector<Request> requests;
    Armed armed;
  };
  const Request on{true, 0};
  // The second number of an off request differs by cause: 1 for display off, 0 for wrist down and
  // the backlight time-out, 3 for a large object. Wrist down and clock mode do nothing at all when
  // the display is already dark, whereas unknown codes make no request but still re-arm both
  // timers.
  const Row rows[] = {
      {"touch while dark wakes", false, 0, kzv_app_idle_touch, {on}, kept_running},
      {"touch while lit", true, 0, kzv_app_idle_touch, {on}, kept_running},
      {"button while dark wakes", false, 0, kzv_app_idle_button, {on}, kept_running},
      {"display on", false, 0, kzv_app_idle_display_on, {on}, kept_running},
      {"double tap", false, 0, kzv_app_idle_double_tap, {on}, kept_running},
      {"poke", true, 0, kzv_app_idle_poke, {on}, kept_running},
      {"display off", true, 0, kzv_app_idle_display_off, {{false, 1}}, after_off},
      {"wrist down while lit", true, 0, kzv_app_idle_wrist_down, {{false, 0}}, after_off},
      {"wrist down while dark", false, 0, kzv_app_idle_wrist_down, {}, not_armed},
      {"clock-mode press while dark", false, 0, kzv_app_idle_clock_mode, {}, not_armed},
      {"backlight time-out while lit", true, 0, kzv_app_idle_backlight_timeout, {{false, 0}},
       after_off},
      {"wrist up while dark", false, 0, kzv_app_idle_wrist_up, {on}, kept_running},
      {"wrist up in sleep mode stays dark", false, 1, kzv_app_idle_wrist_up, {}, kept_running},
      {"large object", true, 0, kzv_app_idle_large_object, {{false, 3}}, not_armed},
      {"display time-out", true, 0, kzv_app_idle_display_timeout, {}, not_armed},
      {"system up", true, 0, kzv_app_idle_system_up, {}, kept_running},
      {"unknown code 0", true, 0, 0, {}, kept_running},
      {"unknown code 15", true, 0, 15, {}, kept_running},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    m_display.lit = row.lit;
    // Set for each row because the settings outlive a row; the sleep mode of one would otherwise
    // leak into the next.
    m_settings.set_sleep_mode(row.sleep_mode);
    EXPECT_EQ(handle(kzv_app_idle_msg_event, row.event), row.armed);
    EXPECT_EQ(m_display.requests, row.requests);
  }
  // The flag set by the system-up row survives the two unknown codes handled after it.
  EXPECT_TRUE(m_policy.system_up());
}

TEST_F(AppIdleTest, HoldKeepsTheTimeOutsDisarmedUntilAnOverride) {
  EXPECT_EQ(handle(kzv_app_idle_msg_hold, UINT32_MAX), not_armed);
  EXPECT_FALSE(m_policy.timeouts_enabled());
  EXPECT_EQ(handle(kzv_app_idle_msg_event, kzv_app_idle_touch), not_armed);
  // A new time-out lifts the hold and is remembered, but arms nothing by itself. The override
  // message that follows starts the timers.
  EXPECT_EQ(handle(kzv_app_idle_msg_set_timeout, 5000), not_armed);
  EXPECT_TRUE(m_policy.timeouts_enabled());
  EXPECT_EQ(m_policy.timeout_ms(), 5000u);
  // UINT32_MAX stands for no override, so the stored 5000 ms applies: 5000 + 9900 = 14900.
  EXPECT_EQ(handle(kzv_app_idle_msg_override, UINT32_MAX), (Armed{5000, 14900}));
  // A real value replaces the time-out: 7000 + 9900 = 16900.
  EXPECT_EQ(handle(kzv_app_idle_msg_override, 7000), (Armed{7000, 16900}));
  EXPECT_EQ(handle(kzv_app_idle_msg_event, kzv_app_idle_touch), (Armed{7000, 16900}))
      << "the override wins over the time-out";
}

TEST_F(AppIdleTest, StayOnSuspendsTheTimeOutsAndItsEndUsesTheSetting) {
  const int32_t queue = Zv_Vos_MsgQueueCreate("idletest", 4, 48);
  ASSERT_GT(queue, 0);
  m_policy.set_service_queue(queue);
  // modify_timeout only posts a message, so this lambda plays the service thread: it takes one
  // message from the queue and hands it to the policy.
  auto deliver = [&] {
    ZvVosQueueMsg message{};
    EXPECT_EQ(zv::vos::receive(queue, 0, message), kzv_ok);
    EXPECT_EQ(message.type, kzv_msg_app_idle);
    uint32_t word = 0;
    std::memcpy(&word, message.payload, sizeof word);
    return handle(message.subtype, word);
  };

  ASSERT_EQ(m_policy.modify_timeout(false, 0), kzv_ok);
  // The stay-on flag changes within the call, before the posted message has been handled.
  EXPECT_TRUE(m_policy.stay_on());
  EXPECT_EQ(deliver(), not_armed);
  EXPECT_FALSE(m_policy.timeouts_enabled());
  EXPECT_EQ(handle(kzv_app_idle_msg_event, kzv_app_idle_touch), not_armed);
  // During stay-on the call still reports success although nothing is posted.
  ASSERT_EQ(m_policy.wrist_down(), kzv_ok);
  ZvVosQueueMsg nothing{};
  EXPECT_EQ(zv::vos::receive(queue, 0, nothing), kzv_queue_empty) << "wrist down is not posted";

  // Changed while stay-on is active, to show that its end reads the setting afresh: 20000 + 9900 =
  // 29900.
  m_settings.set(zv::services::setting_backlight_delay, uint16_t{20000});
  ASSERT_EQ(m_policy.modify_timeout(true, 0), kzv_ok);
  EXPECT_FALSE(m_policy.stay_on());
  EXPECT_EQ(deliver(), (Armed{20000, 29900}));
  EXPECT_EQ(Zv_Vos_MsgQueueDelete(queue), kzv_ok);
}

TEST_F(AppIdleTest, AnUnreadableDelayCountsAsTenSeconds) {
  // With the setting gone, the fallback of 10000 ms is used instead of an error. The next value,
  // 60000, is close to the 65535 that the 16-bit setting can hold.
  m_settings.forget(zv::services::setting_backlight_delay);
  EXPECT_EQ(m_policy.update_backlight_delay(), 10000u);
  m_settings.set(zv::services::setting_backlight_delay, uint16_t{60000});
  EXPECT_EQ(m_policy.update_backlight_delay(), 60000u);
}

}  // namespace
