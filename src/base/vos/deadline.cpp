/*
 * Turns a relative wait into a point on the clock, and that point into the timespec that pthread
 * timed waits take.
 */
#include "base/vos/deadline.h"

#include <algorithm>

namespace zv::vos {

Deadline Deadline::after(uint32_t timeout_ms, MonoTime now) {
  if (timeout_ms == 0xFFFFFFFFu) return forever();
  // Widened to 64 bits before multiplying: 5000 ms is already 5,000,000,000 ns, more than 32 bits
  // hold.
  return after_ns(static_cast<int64_t>(timeout_ms) * 1'000'000, now);
}

Deadline Deadline::after_ns(int64_t wait_ns, MonoTime now) {
  const auto wait = std::max(std::chrono::nanoseconds(wait_ns),
                             std::chrono::nanoseconds(min_wait));
  return Deadline(now + std::chrono::duration_cast<MonoClock::duration>(wait));
}

timespec Deadline::monotonic_timespec() const {
  const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(m_at.time_since_epoch());
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(since.count() / 1'000'000'000);
  ts.tv_nsec = static_cast<long>(since.count() % 1'000'000'000);
  return ts;
}

}  // namespace zv::vos
