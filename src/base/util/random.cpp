#include "base/util/random.h"

#include <cstdlib>

#include "base/sys/assert.h"

uint16_t Zv_Random_Get(uint16_t n) {
  ZV_VERIFY(n <= 0x7FFF);
  // Draws are kept to 15 bits: the rejection bound below assumes a 0..0x7FFF source, and
  // glibc's rand() reaches 2^31 - 1.
  const uint32_t range = uint32_t{n} + 1;
  const uint32_t limit = 0x8000u - (0x8000u % range);
  uint32_t draw = 0;
  do {
    draw = static_cast<uint32_t>(std::rand()) & 0x7FFFu;
  } while (draw >= limit);
  return static_cast<uint16_t>(draw / (0x8000u / range));
}
