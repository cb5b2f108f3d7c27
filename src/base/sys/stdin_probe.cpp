#include "base/sys/stdin_probe.h"

#include "base/sys/assert.h"
#include "base/vos/sync.h"

namespace zv::sys {

namespace {

constexpr uint32_t probe_done = 1;

constinit ZvVosEventFlags s_flags{};

// Created by whichever side comes first: the poll thread and the console start concurrently.
ZvVosEventFlags& flags() {
  static const bool s_created = [] {
    ZV_VERIFY(Zv_Vos_EventFlagsCreate(&s_flags, "stdin probe") == kzv_ok);
    return true;
  }();
  static_cast<void>(s_created);
  return s_flags;
}

}  // namespace

void stdin_probe_mark_done() {
  ZV_VERIFY(Zv_Vos_EventFlagsSet(&flags(), probe_done, true) == kzv_ok);
}

bool stdin_probe_wait_done(uint32_t timeout_ms) {
  return Zv_Vos_EventFlagsGet(&flags(), probe_done, nullptr, true, false, timeout_ms) == kzv_ok;
}

}  // namespace zv::sys
