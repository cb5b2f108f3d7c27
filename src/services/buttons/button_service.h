#pragma once
// The button service: debounces the three buttons' pin changes into pressed, long-press,
// short-press and released events. The driver's interrupt callback only posts (type 46, the
// button as subtype, the millisecond clock as value) to the service thread's queue; the state
// machine and the handlers run on the service thread, so no state here is shared between
// threads. The service thread hands it type 46 and its timer's expiries (type 13, subtype 5).

#include <array>
#include <cstdint>

#include "base/status.h"
#include "host/sdl/button_driver.h"
#include "services/support/clock_and_timer.h"

// Bits 0-1 the button; bit 3 pressed, bit 4 long press, bit 5 short press, bit 6 released.
using ZvButtonEvent = uint32_t;
// A non-zero result is fatal.
using ZvButtonHandler = int (*)(ZvButtonEvent event);

inline constexpr ZvButtonEvent kzv_button_event_pressed = 1u << 3;
inline constexpr ZvButtonEvent kzv_button_event_long_press = 1u << 4;
inline constexpr ZvButtonEvent kzv_button_event_short_press = 1u << 5;
inline constexpr ZvButtonEvent kzv_button_event_released = 1u << 6;
inline constexpr uint16_t kzv_button_timer_subtype = 5;

// Called by the service thread at its start. Creates the timer (fatal on failure), resets the
// driver and installs the interrupt callback for every present button.
void Zv_ServiceButton_Init(uint32_t process_id, int32_t service_queue);
// Statuses: kzv_ok; kzv_error when both handler slots are taken.
ZvStatus Zv_ServiceButton_RegisterHandler(ZvButtonHandler handler);
// The service thread's handler of type 46 and of the timer's expiry.
void Zv_ServiceButton_HandleMsg(uint16_t type, uint16_t subtype, uint32_t value,
                                const void* payload);

namespace zv::services {

// The driver calls the service makes, as a seam for tests.
class ButtonDriver {
 public:
  virtual ~ButtonDriver() = default;
  virtual void reset() = 0;
  virtual bool is_present(uint32_t button) = 0;
  virtual void set_irq_callback(ZvDriversButtonIrqCallback callback) = 0;
  virtual void enable_irq(uint32_t button) = 0;
  // 0 while pressed, 1 while released.
  virtual uint8_t read_pin(uint32_t button) = 0;
};

// The simulated driver of host/sdl.
class HostButtonDriver final : public ButtonDriver {
 public:
  void reset() override;
  bool is_present(uint32_t button) override;
  void set_irq_callback(ZvDriversButtonIrqCallback callback) override;
  void enable_irq(uint32_t button) override;
  uint8_t read_pin(uint32_t button) override;
};

class ButtonService {
 public:
  // The installed services context's, for the C entry points.
  static ButtonService& the();

  static constexpr uint32_t button_count = 3;
  static constexpr uint32_t debounce_ms = 10;
  static constexpr uint32_t long_press_ms = 500;

  enum class State : uint8_t { Idle, Debouncing, Pressed, Held };

  struct Button {
    uint32_t press_time;
    uint32_t release_time;
    State state;
    uint16_t short_presses;
    uint16_t long_presses;
  };

  ButtonService(ButtonDriver& driver, MsClock& clock, OneShotTimer& timer);

  void init(int32_t service_queue, ZvDriversButtonIrqCallback callback);
  ZvStatus register_handler(ZvButtonHandler handler);
  // The driver's interrupt: posts the press or release to the service queue.
  void on_interrupt(uint32_t button);
  void handle_message(uint16_t type, uint16_t subtype);

  const Button& button(uint32_t index) const { return m_buttons[index]; }

 private:
  static constexpr uint32_t no_deadline = UINT32_MAX;

  void step(uint32_t index, uint32_t now, uint32_t& next);
  void to_idle(Button& button, uint32_t now);
  void dispatch(uint32_t index, ZvButtonEvent event);

  ButtonDriver& m_driver;
  MsClock& m_clock;
  OneShotTimer& m_timer;
  int32_t m_queue = 0;
  std::array<Button, button_count> m_buttons{};
  std::array<ZvButtonHandler, 2> m_handlers{};
};

}  // namespace zv::services
