/*
 * Simulates the buttons with one atomic flag each and a single callback slot. An injected press or
 * release updates the flag and then runs the callback on the injecting thread, while pin reads
 * turn the flag into an active-low level.
 */
#include "host/sdl/button_driver.h"

#include <array>
#include <atomic>

#include "base/sys/assert.h"

namespace {

constexpr uint32_t button_count = 3;

// Trivially destructible, so the driver outlives main() with the threads that use it.
constinit std::array<std::atomic<uint8_t>, button_count> s_pressed{};
constinit std::atomic<ZvDriversButtonIrqCallback> s_callback{nullptr};

}  // namespace

int32_t Zv_DriversButton_Init() {
  s_callback.store(nullptr);
  for (auto& pressed : s_pressed) pressed.store(0);
  return 0;
}

uint8_t Zv_DriversButton_IsPresent(uint32_t button) {
  ZV_VERIFY(button < button_count);
  return 1;
}

ZvDriversButtonIrqCallback Zv_DriversButton_SetIrqCallback(ZvDriversButtonIrqCallback callback) {
  ZvDriversButtonIrqCallback previous = s_callback.exchange(callback);
  // Passing null while a callback is set also fails this check, so clearing the slot goes through
  // Init.
  ZV_VERIFY(previous == nullptr || previous == callback);
  return previous;
}

void Zv_DriversButton_EnableIrq(uint32_t /*button*/) {}

uint8_t Zv_DriversButton_ReadPin(uint32_t button) {
  ZV_VERIFY(button < button_count);
  return s_pressed[button].load() != 0 ? 0 : 1;
}

void Zv_DriversButton_Inject(uint32_t button, uint8_t pressed) {
  ZV_VERIFY(button < button_count);
  // Stored before the callback runs, so a pin read from inside it sees the new level.
  s_pressed[button].store(pressed != 0 ? 1 : 0);
  if (ZvDriversButtonIrqCallback callback = s_callback.load()) callback(button, pressed);
}
