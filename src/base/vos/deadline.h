#pragma once
// The one place of the wait rules: a time-out of kzv_wait_forever never ends; any other
// time-out becomes a deadline of at least 5 ms, computed once when the wait starts, and the
// wait counts as over as soon as the clock is within 4 ms of it. Deadlines live on the
// monotonic clock, so setting the wall clock neither stretches nor cuts a wait.

#include <time.h>

#include <chrono>
#include <cstdint>

namespace zv::vos {

using MonoClock = std::chrono::steady_clock;  // CLOCK_MONOTONIC
using MonoTime = MonoClock::time_point;

inline constexpr std::chrono::milliseconds min_wait{5};
inline constexpr std::chrono::milliseconds deadline_slack{4};

class Deadline {
 public:
  // The deadline of a wait of `timeout_ms` that starts at `now` (0xFFFFFFFF: for ever).
  static Deadline after(uint32_t timeout_ms, MonoTime now = MonoClock::now());
  // A deadline for a wait measured in nanoseconds (the timer service's sleeps); the same
  // minimum applies.
  static Deadline after_ns(int64_t wait_ns, MonoTime now = MonoClock::now());
  static Deadline forever() { return Deadline(); }

  bool is_forever() const { return m_forever; }
  // True once `now` is within the slack of the deadline; never for a wait for ever.
  bool reached(MonoTime now = MonoClock::now()) const {
    return !m_forever && now >= m_at - deadline_slack;
  }
  MonoTime at() const { return m_at; }
  // The deadline for pthread calls that take a CLOCK_MONOTONIC absolute time.
  timespec monotonic_timespec() const;

 private:
  Deadline() = default;
  explicit Deadline(MonoTime at) : m_at(at), m_forever(false) {}

  MonoTime m_at{};
  bool m_forever = true;
};

}  // namespace zv::vos
