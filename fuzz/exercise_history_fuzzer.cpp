// The exercise history's reader over arbitrary file contents. Whatever it accepts must be a
// ring of at most three valid records with the current index inside it, each passing the
// load rules.

#include <cstddef>
#include <cstdint>

#include "services/exhist/exercise_history.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  constexpr uint32_t now_s = 1'700'000'000;
  const zv::services::ExerciseRing ring =
      zv::services::read_exercise_history(data, static_cast<uint32_t>(size), now_s);
  if (ring.current >= zv::services::ExerciseRing::size) __builtin_trap();
  bool gap = false;
  for (const auto& record : ring.records) {
    if (record.valid == 0) {
      gap = true;
      continue;
    }
    // Records fill from the first one on; a valid one after an empty one is a fault.
    if (gap || record.summary.t > now_s || record.summary.u > 1) __builtin_trap();
  }
  return 0;
}
