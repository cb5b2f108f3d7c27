/*
 * Keeps the simulated panel's brightness in one atomic word, so one thread can set it while
 * another reads it, and answers the other driver calls with constants.
 */
#include "host/stubs/display_driver_stub.h"

#include <atomic>

namespace {
// Starts at 255, so a read before the first set reports that no level is set.
std::atomic<uint32_t> s_brightness{255};
}  // namespace

void Zv_DisplayDriver_SetBrightness(uint32_t value) {
  // 101 and 254 are both stored as 100, while 300 stays 300.
  s_brightness.store(value >= 101 && value <= 254 ? 100 : value);
}

uint32_t Zv_DisplayDriver_GetBrightness() { return s_brightness.load(); }

ZvStatus Zv_DisplayDriver_GetStatus(uint32_t* out_record) {
  if (out_record != nullptr) out_record[0] = out_record[1] = out_record[2] = 0;
  return kzv_ok;
}

ZvStatus Zv_DisplayDriver_Step(uint32_t, uint32_t* out_delay, uint32_t* out_record) {
  if (out_delay != nullptr) *out_delay = 200;
  if (out_record != nullptr) out_record[0] = 25;
  return kzv_ok;
}

ZvStatus Zv_DisplayDriver_Init() { return kzv_ok; }
void Zv_DisplayDriver_OnDisplayOn() {}
void Zv_DisplayDriver_Hook1() {}
void Zv_DisplayDriver_Hook2() {}
