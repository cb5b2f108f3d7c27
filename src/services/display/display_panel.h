#pragma once
// The display hardware calls of the display service: backlight power and level, panel state
// and mode, ambient-light configuration and the brightness algorithm. The simulated panel
// stores the level (the control server reports it) and otherwise answers as a panel without an
// ambient-light sensor would.

#include <cstdint>

namespace zv::services {

class DisplayPanel {
 public:
  virtual ~DisplayPanel() = default;
  // 0 when the backlight is powered.
  virtual int32_t backlight_on() = 0;
  virtual void backlight_off() = 0;
  virtual void set_level(uint32_t level) = 0;
  virtual void set_state(uint32_t on) = 0;
  virtual void set_mode(uint32_t mode) = 0;
  virtual void ambient_config(uint32_t& config, bool& ambient) = 0;
  // False for a panel without an ambient-light sensor: its configuration never changes, so a
  // brightness step without an evaluation has nothing to re-read.
  virtual bool senses_ambient_light() const { return true; }
  // The delay before the next evaluation in milliseconds, -1 for none.
  virtual int32_t brightness_algorithm(bool just_on, uint32_t config, uint32_t since_touch_ms,
                                       uint32_t& state_a, uint32_t& state_b) = 0;
};

class SimulatedDisplayPanel final : public DisplayPanel {
 public:
  int32_t backlight_on() override;
  void backlight_off() override;
  void set_level(uint32_t level) override;
  void set_state(uint32_t on) override;
  void set_mode(uint32_t mode) override;
  void ambient_config(uint32_t& config, bool& ambient) override;
  bool senses_ambient_light() const override { return false; }
  int32_t brightness_algorithm(bool just_on, uint32_t config, uint32_t since_touch_ms,
                               uint32_t& state_a, uint32_t& state_b) override;
};

}  // namespace zv::services
