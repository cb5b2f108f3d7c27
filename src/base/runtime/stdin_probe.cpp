/*
 * Signals through one event-flag bit that a probe has finished; the free functions act on the
 * installed probe, so one must be installed before they are called.
 */
#include "base/runtime/stdin_probe.h"

#include <atomic>

#include "base/sys/assert.h"

namespace zv::sys {

namespace {

constexpr uint32_t probe_done = 1;

}  // namespace

StdinProbe::StdinProbe() {
  ZV_VERIFY(Zv_Vos_EventFlagsCreate(&m_flags, "stdin probe") == kzv_ok);
}

StdinProbe::~StdinProbe() { static_cast<void>(Zv_Vos_EventFlagsDelete(&m_flags)); }

void StdinProbe::mark_done() {
  ZV_VERIFY(Zv_Vos_EventFlagsSet(&m_flags, probe_done, true) == kzv_ok);
}

// Any status other than kzv_ok, a time-out included, comes back as false.
bool StdinProbe::wait_done(uint32_t timeout_ms) {
  return Zv_Vos_EventFlagsGet(&m_flags, probe_done, nullptr, true, false, timeout_ms) ==
         kzv_ok;
}

void stdin_probe_mark_done() { StdinProbe::the().mark_done(); }

bool stdin_probe_wait_done(uint32_t timeout_ms) { return StdinProbe::the().wait_done(timeout_ms); }

}  // namespace zv::sys
