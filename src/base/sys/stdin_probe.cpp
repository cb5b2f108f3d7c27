#include "base/sys/stdin_probe.h"

#include <atomic>

#include "base/vos/thread.h"

namespace zv::sys {

namespace {
std::atomic<bool> s_done{false};
}  // namespace

void stdin_probe_mark_done() { s_done.store(true, std::memory_order_release); }

bool stdin_probe_wait_done(uint32_t timeout_ms) {
  // A 1 ms poll: this runs once per process, before the console reads its first line.
  for (uint32_t waited = 0; !s_done.load(std::memory_order_acquire); ++waited) {
    if (waited >= timeout_ms) return false;
    (void)Zv_Vos_ThreadSleep(1);
  }
  return true;
}

}  // namespace zv::sys
