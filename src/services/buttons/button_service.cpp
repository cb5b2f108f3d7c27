/*
 * Turns button interrupts into pressed, short press, long press and released events for the
 * registered handlers. An interrupt only posts a message to the service queue; handling that
 * message, or the timer's, moves the buttons through Idle, Debouncing, Pressed and Held by reading
 * their pins again. One timer serves all the buttons and is set after each message to the earliest
 * deadline asked for. init must run first, since it sets the queue and creates the timer that the
 * rest relies on.
 */
#include "services/buttons/button_service.h"

#include <algorithm>

#include "base/msg_types.h"
#include "base/sys/assert.h"
#include "base/vos/msg_queue.h"

namespace zv::services {

void HostButtonDriver::reset() { (void)Zv_DriversButton_Init(); }
bool HostButtonDriver::is_present(uint32_t button) {
  return Zv_DriversButton_IsPresent(button) != 0;
}
void HostButtonDriver::set_irq_callback(ZvDriversButtonIrqCallback callback) {
  (void)Zv_DriversButton_SetIrqCallback(callback);
}
void HostButtonDriver::enable_irq(uint32_t button) { Zv_DriversButton_EnableIrq(button); }
uint8_t HostButtonDriver::read_pin(uint32_t button) { return Zv_DriversButton_ReadPin(button); }

namespace {

// The pins are active low: a button that is held down reads 0.
constexpr uint8_t pin_pressed = 0;

}  // namespace

ButtonService::ButtonService(ButtonDriver& driver, MsClock& clock, OneShotTimer& timer)
    : m_driver(driver), m_clock(clock), m_timer(timer) {}

void ButtonService::init(int32_t service_queue, ZvDriversButtonIrqCallback callback) {
  // The queue and timer are ready before any callback is set, so the first interrupt already has
  // somewhere to post.
  m_queue = service_queue;
  ZV_VERIFY(m_timer.create(service_queue, kzv_button_timer_subtype) == kzv_ok);
  m_driver.reset();
  for (uint32_t i = 0; i < button_count; ++i) {
    if (!m_driver.is_present(i)) continue;
    m_buttons[i] = Button{};
    m_driver.set_irq_callback(callback);
  }
}

ZvStatus ButtonService::register_handler(ZvButtonHandler handler) {
  // Handlers take the first empty place and there is no removal. Registering the same one twice
  // makes it run twice per event, and a full table gives an error.
  for (ZvButtonHandler& slot : m_handlers) {
    if (slot == nullptr) {
      slot = handler;
      return kzv_ok;
    }
  }
  return kzv_error;
}

void ButtonService::on_interrupt(uint32_t button) {
  ZV_VERIFY(button < button_count);
  const ZvStatus status = Zv_Vos_MsgQueueSend(m_queue, kzv_msg_button,
                                              static_cast<uint16_t>(button), m_clock.now_ms(),
                                              nullptr, 0);
  if (status != kzv_ok) ASSERT_Log_LowPriority(0, 0);
}

void ButtonService::handle_message(uint16_t type, uint16_t subtype) {
  const uint32_t now = m_clock.now_ms();
  uint32_t next = no_deadline;
  if (type == kzv_msg_button) {
    ZV_VERIFY(subtype < button_count);
    Button& button = m_buttons[subtype];
    if (button.state == State::Idle) {
      button.state = State::Debouncing;
      button.press_time = now;
      next = debounce_ms;
    } else {
      // A press already in progress is not restarted, so its times stand; the interrupt is only
      // enabled again.
      m_driver.enable_irq(subtype);
    }
  }
  // Every button is stepped on every message, because the shared timer does not say whose deadline
  // has passed.
  for (uint32_t i = 0; i < button_count; ++i) step(i, now, next);
  // next now holds the smallest wait any button asked for: with 5 ms and 300 ms left on two of
  // them, the timer runs for 5. With no deadline it is stopped.
  const ZvStatus status = next != no_deadline ? m_timer.start(next) : m_timer.stop();
  ZV_VERIFY(status == kzv_ok);
}

void ButtonService::step(uint32_t index, uint32_t now, uint32_t& next) {
  Button& button = m_buttons[index];
  // Unsigned subtraction stays right across the wrap: pressed at 0xFFFFFFF0 and now at 0x10 gives
  // 32 ms.
  const uint32_t elapsed = now - button.press_time;  // wraps with the clock
  const bool pressed = m_driver.read_pin(index) == pin_pressed;
  switch (button.state) {
    case State::Debouncing:
      if (!pressed) {
        to_idle(button, now);  // a bounce: nothing to report
        m_driver.enable_irq(index);
        return;
      }
      if (elapsed < debounce_ms) {
        next = std::min(next, debounce_ms - elapsed);
        return;
      }
      button.state = State::Pressed;
      dispatch(index, kzv_button_event_pressed);
      // The long press is timed from the end of debouncing, not from the first interrupt.
      button.press_time = now;
      m_driver.enable_irq(index);
      // The handlers may have taken a while: a button already let go is a short press.
      if (m_driver.read_pin(index) != pin_pressed) {
        to_idle(button, now);
        dispatch(index, kzv_button_event_short_press);
        ++button.short_presses;
        dispatch(index, kzv_button_event_released);
      } else {
        next = std::min(next, long_press_ms);
      }
      return;
    case State::Pressed:
      if (!pressed) {
        to_idle(button, now);
        // A short press is reported only when the button is let go before the long-press time, and
        // comes before the released event.
        ++button.short_presses;
        dispatch(index, kzv_button_event_short_press);
        dispatch(index, kzv_button_event_released);
        return;
      }
      if (elapsed < long_press_ms) {
        next = std::min(next, long_press_ms - elapsed);
        return;
      }
      button.state = State::Held;
      button.press_time = now;
      dispatch(index, kzv_button_event_long_press);
      ++button.long_presses;
      next = std::min(next, long_press_ms);
      return;
    case State::Held:
      // Held asks for no deadline of its own, so a release is noticed at the next message of any
      // kind. After a long press only released follows, with no short press.
      if (!pressed) {
        to_idle(button, now);
        dispatch(index, kzv_button_event_released);
      }
      return;
    case State::Idle:
      return;
  }
}

void ButtonService::to_idle(Button& button, uint32_t now) {
  button.state = State::Idle;
  button.release_time = now;
}

void ButtonService::dispatch(uint32_t index, ZvButtonEvent event) {
  ZV_VERIFY(index < button_count);
  for (ZvButtonHandler handler : m_handlers) {
    // Button and event travel in one word, so button 2 going down arrives as 2 |
    // kzv_button_event_pressed. Handlers must return 0, or the check fails.
    if (handler != nullptr) ZV_VERIFY(handler(index | event) == 0);
  }
}

}  // namespace zv::services

// ---- Calls -----------------------------------------------------------------------------------

namespace {

zv::services::ButtonService& buttons() { return zv::services::ButtonService::the(); }

// The level passed with the interrupt is dropped, because step reads the pin itself when the
// message is handled.
void on_button_irq(uint32_t button, uint32_t /*pressed*/) { buttons().on_interrupt(button); }

}  // namespace

void Zv_ServiceButton_Init(uint32_t /*process_id*/, int32_t service_queue) {
  buttons().init(service_queue, &on_button_irq);
}

ZvStatus Zv_ServiceButton_RegisterHandler(ZvButtonHandler handler) {
  return buttons().register_handler(handler);
}

// The value, which carries the interrupt's time, is not used: handle_message reads the clock
// again, so debouncing starts when the message is handled.
void Zv_ServiceButton_HandleMsg(uint16_t type, uint16_t subtype, uint32_t /*value*/,
                                const void* /*payload*/) {
  buttons().handle_message(type, subtype);
}
