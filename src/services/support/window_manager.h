#pragma once
// The window manager's display calls as the display service and the idle policy make them.
// The GUI shell sets the hooks when it starts; until then each call answers 0 or false, so the
// display's on/off state shows only in its clients' events.

#include <atomic>
#include <cstdint>

#include "base/status.h"

namespace zv::services {

struct WindowManagerHooks {
  ZvStatus (*display_on)();
  ZvStatus (*display_off)();
  bool (*is_aod_display)();
  void (*mark_display_timing)(uint32_t step);
};

class WindowManager {
 public:
  virtual ~WindowManager() = default;
  virtual ZvStatus display_on() = 0;
  virtual ZvStatus display_off() = 0;
  virtual bool is_aod_display() = 0;
  virtual void mark_display_timing(uint32_t step) = 0;
};

// Calls the GUI shell's hooks once they are set.
class HookedWindowManager final : public WindowManager {
 public:
  void set_hooks(const WindowManagerHooks* hooks) { m_hooks.store(hooks); }

  ZvStatus display_on() override;
  ZvStatus display_off() override;
  bool is_aod_display() override;
  void mark_display_timing(uint32_t step) override;

 private:
  std::atomic<const WindowManagerHooks*> m_hooks{nullptr};
};

}  // namespace zv::services
