// The button service's state machine on a clock the test drives: presses and releases at set
// times, the service's timer firing at the deadline it armed, and the events its handlers see.
#include "services/buttons/button_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "base/msg_types.h"
#include "base/vos/msg_queue.h"
#include "base/vos/thread.h"
#include "support/services/service_fakes.h"

namespace {

using zv::services::ButtonService;
using zv::test::ManualMsClock;
using zv::test::RecordingTimer;

// One-letter event codes keep the tables below short. An event is its code combined with the
// button number, so P | 2 is the press of button 2.
constexpr uint32_t P = kzv_button_event_pressed;
constexpr uint32_t L = kzv_button_event_long_press;
constexpr uint32_t S = kzv_button_event_short_press;
constexpr uint32_t R = kzv_button_event_released;

// Stands in for the pins, which are active low: 0 is pressed and 1 is released. A pin changes when
// the test sets it or through release_after_read, and the service notices when it reads the pin.
class FakeDriver final : public zv::services::ButtonDriver {
 public:
  void reset() override { ++resets; }
  // Buttons are present from 0 upwards, so present = 2 leaves button 2 out.
  bool is_present(uint32_t button) override { return button < present; }
  void set_irq_callback(ZvDriversButtonIrqCallback installed) override {
    callback = installed;
    ++installs;
  }
  void enable_irq(uint32_t) override {}
  uint8_t read_pin(uint32_t button) override {
    // The level is saved before the pin can change, so the read that uses up the count still
    // returns the old level. With a count of 2, reads one and two see 0 and the third sees 1.
    const uint8_t level = pins[button];
    // A release that lands between two reads of the same step.
    if (release_after_read[button] > 0 && --release_after_read[button] == 0) pins[button] = 1;
    return level;
  }

  std::array<uint8_t, 3> pins{1, 1, 1};
  // Reads left until the pin releases itself, per button. Zero means that no such release is
  // planned.
  std::array<int, 3> release_after_read{};
  uint32_t present = 3;
  int resets = 0;
  int installs = 0;
  ZvDriversButtonIrqCallback callback = nullptr;
};

struct Seen {
  int handler;
  uint32_t at;
  uint32_t event;
  // Lets EXPECT_EQ compare whole vectors of events, including their order.
  bool operator==(const Seen&) const = default;
};

// GoogleTest finds this function by the argument's type, so it must stay in the same namespace as
// Seen. It prints the event in hex, which keeps code and button readable in a failure.
void PrintTo(const Seen& seen, std::ostream* out) {
  *out << "{handler " << seen.handler << ", at " << seen.at << ", event 0x" << std::hex
       << seen.event << std::dec << "}";
}

// Handlers are plain function pointers without a context argument, so they reach the running
// fixture through these globals.
std::vector<Seen>* s_seen = nullptr;
ManualMsClock* s_clock = nullptr;
uint32_t s_base = 0;

int first_handler(ZvButtonEvent event) {
  // Times are stored relative to the start of the sequence. The unsigned subtraction stays right
  // when the clock wraps between the two.
  s_seen->push_back({1, s_clock->now - s_base, event});
  return 0;
}
int second_handler(ZvButtonEvent event) {
  s_seen->push_back({2, s_clock->now - s_base, event});
  return 0;
}
void ignore_irq(uint32_t, uint32_t) {}

struct Edge {
  uint32_t at;
  uint32_t button;
  bool pressed;
};

class ButtonServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test gets a new fixture object, so the pointers are set again before a handler can
    // run.
    s_seen = &m_seen;
    s_clock = &m_clock;
    s_base = 0;
    // The tests call handle_message() themselves, so nothing has to arrive on queue 7.
    m_service.init(7, ignore_irq);
    ASSERT_EQ(m_service.register_handler(first_handler), kzv_ok);
  }

  // Plays the edges in time order; the timer fires at its deadline (before an edge due at the
  // same moment). Returns what the first handler saw, times relative to `base`.
  std::vector<Seen> play(std::vector<Edge> edges, uint32_t base = 1000) {
    s_base = base;
    m_clock.now = base;
    size_t next = 0;
    // A service that kept arming its timer would otherwise loop here for ever.
    for (int guard = 0; guard < 1000; ++guard) {
      const bool edge_due = next < edges.size();
      // Both candidates are compared as distances from now, not as absolute times. With base
      // 0xFFFFFF00 an edge at 1200 is due at clock value 944, which looks earlier than now, but
      // the difference is still right.
      const uint32_t edge_in = edge_due ? base + edges[next].at - m_clock.now : UINT32_MAX;
      const uint32_t timer_in = m_timer.armed ? m_timer.deadline - m_clock.now : UINT32_MAX;
      if (!edge_due && !m_timer.armed) break;
      if (m_timer.armed && timer_in <= edge_in) {
        m_clock.now = m_timer.deadline;
        // Cleared before the message is handled, because the service may arm the timer again while
        // handling it and that must not be lost.
        m_timer.armed = false;
        m_service.handle_message(kzv_msg_timer, kzv_button_timer_subtype);
      } else {
        m_clock.now = base + edges[next].at;
        // The pin is set before the message is sent. The message names just the button, and the
        // service learns from the pin whether it was a press or a release.
        m_driver.pins[edges[next].button] = edges[next].pressed ? 0 : 1;
        m_service.handle_message(kzv_msg_button, static_cast<uint16_t>(edges[next].button));
        ++next;
      }
    }
    return m_seen;
  }

  std::vector<Seen> m_seen;
  ManualMsClock m_clock;
  RecordingTimer m_timer{m_clock};
  FakeDriver m_driver;
  // Takes references to the driver, the clock and the timer, so it is declared after them.
  ButtonService m_service{m_driver, m_clock, m_timer};
};

struct Sequence {
  const char* name;
  uint32_t base;
  std::vector<Edge> edges;
  std::vector<Seen> expected;
};

TEST_F(ButtonServiceTest, TimingSequencesGiveTheirEvents) {
  // The expected times follow from two delays: a press counts after 10 ms of debounce, and it
  // becomes long 500 ms later, at 510. In the bounce case the press starts again at 6, which gives
  // 16 and 516. A release before the long press gives short press and then released, a release
  // after it just released.
  const std::vector<Sequence> sequences = {
      {"release after 5 ms is a bounce", 1000, {{0, 0, true}, {5, 0, false}}, {}},
      {"200 ms press is a short press",
       1000,
       {{0, 0, true}, {200, 0, false}},
       {{1, 10, P | 0}, {1, 200, S | 0}, {1, 200, R | 0}}},
      {"1200 ms press is a long press, then only released",
       1000,
       {{0, 1, true}, {1200, 1, false}},
       {{1, 10, P | 1}, {1, 510, L | 1}, {1, 1200, R | 1}}},
      {"two buttons are handled independently",
       1000,
       {{0, 0, true}, {100, 2, true}, {300, 0, false}, {800, 2, false}},
       {{1, 10, P | 0},
        {1, 110, P | 2},
        {1, 300, S | 0},
        {1, 300, R | 0},
        {1, 610, L | 2},
        {1, 800, R | 2}}},
      {"a bounce, then a press held long",
       1000,
       {{0, 2, true}, {3, 2, false}, {6, 2, true}, {1000, 2, false}},
       {{1, 16, P | 2}, {1, 516, L | 2}, {1, 1000, R | 2}}},
      {"the clock wraps during a long press",
       0xFFFFFF00u,
       {{0, 0, true}, {1200, 0, false}},
       {{1, 10, P | 0}, {1, 510, L | 0}, {1, 1200, R | 0}}},
  };
  for (const Sequence& sequence : sequences) {
    SCOPED_TRACE(sequence.name);
    // All sequences run on one service, so the list is emptied between them. The checks after each
    // run make sure that the next one starts from idle buttons.
    m_seen.clear();
    m_timer.armed = false;
    EXPECT_EQ(play(sequence.edges, sequence.base), sequence.expected);
    EXPECT_FALSE(m_timer.armed) << "every button is idle again";
    for (uint32_t i = 0; i < ButtonService::button_count; ++i) {
      EXPECT_EQ(m_service.button(i).state, ButtonService::State::Idle);
    }
  }
}

TEST_F(ButtonServiceTest, TimerRunsForTheNearestDeadline) {
  m_clock.now = 0;
  m_driver.pins[0] = 0;
  m_service.handle_message(kzv_msg_button, 0);
  m_clock.now = 10;
  m_service.handle_message(kzv_msg_timer, kzv_button_timer_subtype);  // 0 pressed: 500 to go
  m_clock.now = 200;
  m_driver.pins[1] = 0;
  m_service.handle_message(kzv_msg_button, 1);  // 1 debouncing: 10 to go
  EXPECT_TRUE(m_timer.armed);
  // One timer serves all the buttons. At 200 button 0 still has 310 ms to its long press and
  // button 1 has 10 ms of debounce, so the shorter wait is armed.
  EXPECT_EQ(m_timer.last_ms, 10u);
  m_clock.now = 210;
  m_service.handle_message(kzv_msg_timer, kzv_button_timer_subtype);
  // At 210 button 1 counts as pressed and its long press is due at 710, 500 ms away, while button
  // 0 has 510 - 210 = 300 ms left.
  EXPECT_EQ(m_timer.last_ms, 300u) << "button 0's long press at 510 comes before button 1's";
}

TEST_F(ButtonServiceTest, ReleaseSeenRightAfterTheDebounceIsAShortPressAtOnce) {
  // Pressed at the press and at the debounce step's first read, gone at its second.
  m_driver.release_after_read[0] = 2;
  // No release edge is played, so no message reports the release. The service has to see it in its
  // own pin reads, and all three events carry the time 10.
  const auto seen = play({{0, 0, true}});
  EXPECT_EQ(seen, (std::vector<Seen>{{1, 10, P | 0}, {1, 10, S | 0}, {1, 10, R | 0}}));
  EXPECT_EQ(m_service.button(0).short_presses, 1u);
  // The button has gone straight back to idle, so no long press deadline may be left running.
  EXPECT_FALSE(m_timer.armed);
}

TEST_F(ButtonServiceTest, SecondHandlerSeesEachEventAfterTheFirstAndAThirdIsRefused) {
  // SetUp has already registered the first handler, so this call takes the second and last place.
  ASSERT_EQ(m_service.register_handler(second_handler), kzv_ok);
  EXPECT_EQ(m_service.register_handler(second_handler), kzv_error);
  const auto seen = play({{0, 2, true}, {50, 2, false}});
  // Each event goes to both handlers before the next one is sent: at 50 both see the short press,
  // then both see the release.
  EXPECT_EQ(seen, (std::vector<Seen>{{1, 10, P | 2},
                                     {2, 10, P | 2},
                                     {1, 50, S | 2},
                                     {2, 50, S | 2},
                                     {1, 50, R | 2},
                                     {2, 50, R | 2}}));
}

TEST_F(ButtonServiceTest, InitCreatesTheTimerOnTheQueueAndInstallsTheCallbackForPresentButtons) {
  FakeDriver driver;
  driver.present = 2;
  RecordingTimer timer{m_clock};
  ButtonService service{driver, m_clock, timer};
  service.init(42, ignore_irq);
  EXPECT_EQ(timer.owner, 42);
  EXPECT_EQ(timer.subtype, kzv_button_timer_subtype);
  EXPECT_EQ(driver.resets, 1);
  // The callback is installed once per present button, so 2 of the 3 buttons give 2 installs,
  // while the driver is reset once.
  EXPECT_EQ(driver.installs, 2);
  EXPECT_EQ(driver.callback, &ignore_irq);
}

TEST(ButtonServiceInterrupt, PostsTheButtonWithTheClockToTheServiceQueue) {
  // This test has no fixture and uses a real message queue, so it sets the process id itself
  // before creating one.
  Zv_Vos_ProcessSetDefaultId(kzv_app_id_system);
  const int32_t queue = Zv_Vos_MsgQueueCreate("btntest", 4, 48);
  ASSERT_GT(queue, 0);
  ManualMsClock clock;
  clock.now = 123456;
  RecordingTimer timer{clock};
  FakeDriver driver;
  ButtonService service{driver, clock, timer};
  service.init(queue, ignore_irq);
  // No service thread runs here. The interrupt side just posts, and the test reads the queue in
  // the service's place to see the raw message.
  service.on_interrupt(2);
  ZvVosQueueMsg message{};
  ASSERT_EQ(zv::vos::receive(queue, 0, message), kzv_ok);
  EXPECT_EQ(message.type, kzv_msg_button);
  EXPECT_EQ(message.subtype, 2);
  // The time of the interrupt travels in the message's value and the button in its subtype, so no
  // payload is needed.
  EXPECT_EQ(message.value, 123456u);
  EXPECT_EQ(message.payload_length, 0);
  EXPECT_EQ(Zv_Vos_MsgQueueDelete(queue), kzv_ok);
}

}  // namespace
