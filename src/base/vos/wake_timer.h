#pragma once
// What "VOSTimers" sleeps on between expiries: a kernel timer on the monotonic clock that
// other threads can move while the service sleeps. A timer armed to fall due before the
// service's planned wake moves this timer forward instead of waking the service to recompute
// its sleep, so the service thread wakes only when something is due (or to stop).
//
// set_after_ns and clear may be called from any thread (the timer service calls them under its
// lock); wait is called by the one sleeping thread.

#include <cstdint>

namespace zv::vos {

class WakeTimer {
 public:
  // wait() returns once `ns` have passed (at least 1 ns); replaces any earlier setting and
  // forgets an expiry that wait() has not taken yet.
  virtual void set_after_ns(int64_t ns) = 0;
  // wait() sleeps until the next set_after_ns.
  virtual void clear() = 0;
  virtual void wait() = 0;

 protected:
  ~WakeTimer() = default;
};

// A timerfd on CLOCK_MONOTONIC, the clock of the timers' deadlines.
class SystemWakeTimer final : public WakeTimer {
 public:
  SystemWakeTimer();
  ~SystemWakeTimer();
  SystemWakeTimer(const SystemWakeTimer&) = delete;
  SystemWakeTimer& operator=(const SystemWakeTimer&) = delete;

  void set_after_ns(int64_t ns) override;
  void clear() override;
  void wait() override;

 private:
  int m_fd;
};

}  // namespace zv::vos
