#include "base/vos/wake_timer.h"

#include <errno.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>

#include "base/sys/assert.h"

namespace zv::vos {

namespace {

constexpr int64_t nanoseconds_per_second = 1'000'000'000;

void settime(int fd, int64_t ns) {
  itimerspec value{};
  value.it_value.tv_sec = static_cast<time_t>(ns / nanoseconds_per_second);
  value.it_value.tv_nsec = static_cast<long>(ns % nanoseconds_per_second);
  // A relative setting: the same monotonic clock, and no wall time involved.
  ZV_VERIFY(timerfd_settime(fd, 0, &value, nullptr) == 0);
}

}  // namespace

SystemWakeTimer::SystemWakeTimer() : m_fd(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC)) {
  ZV_VERIFY(m_fd >= 0);
}

SystemWakeTimer::~SystemWakeTimer() { close(m_fd); }

// An all-zero setting disarms the timer, so the shortest wait is 1 ns.
void SystemWakeTimer::set_after_ns(int64_t ns) { settime(m_fd, std::max<int64_t>(ns, 1)); }

void SystemWakeTimer::clear() { settime(m_fd, 0); }

void SystemWakeTimer::wait() {
  uint64_t expirations = 0;
  for (;;) {
    const ssize_t got = read(m_fd, &expirations, sizeof expirations);
    if (got == static_cast<ssize_t>(sizeof expirations)) return;
    // A setting that moves the timer while the read waits makes it go on waiting; only a
    // signal interrupts it.
    ZV_VERIFY(got < 0 && errno == EINTR);
  }
}

}  // namespace zv::vos
