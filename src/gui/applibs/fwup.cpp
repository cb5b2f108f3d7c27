/*
 * Turns byte counts or percentage points into one rising percentage and sends it to the registered
 * queues. start() opens a run; until then, and again after finish(), received bytes and added
 * points are ignored. Byte counts pass through transfer_percent() and added points go in unscaled,
 * but both end in advance(), which paces the reports. finish() bypasses that pacing and broadcasts
 * the end state at once. The free functions at the end forward to the installed Fwup.
 */
#include "gui/applibs/fwup.h"

#include "base/msg_types.h"
#include "base/sys/assert.h"
#include "base/sys/debug_log.h"
#include "base/vos/thread.h"
#include "base/vos/time.h"

namespace zv::gui {

namespace {

// Stands in for a total of 0, which keeps the divisor in transfer_percent() above zero and the
// percentage near the bottom while the size is unknown.
constexpr uint32_t unknown_total = 0xFFFFFFFFu;
// Above this, both counts are divided by 1000 first: the largest 32-bit count becomes 4294967, and
// 100 times that still fits.
constexpr uint32_t kilobyte_threshold = 1'000'000;

// The message manager gets a plain function with no instance, so the object is looked up at call
// time; with none installed the release is dropped.
void client_released(void* slot) {
  Fwup* fwup = Fwup::installed();
  if (fwup != nullptr) fwup->released(slot);
}

// received over total in percent; large totals on kilobytes so the product fits 32 bits.
uint32_t ratio_of(uint32_t received, uint32_t total) {
  if (total == 0) return 0;
  if (total > kilobyte_threshold) return (received / 1000) * 100 / (total / 1000);
  return static_cast<uint32_t>(uint64_t{received} * 100 / total);
}

}  // namespace

uint32_t VosFwupClock::now_ms() { return Zv_Vos_TimeGetMs(); }

void VosFwupClock::sleep_ms(uint32_t ms) { (void)Zv_Vos_ThreadSleep(ms); }

Fwup::Fwup(FwupClock& clock) : m_clock(clock) {
  vos::LockGuard guard(m_lock);
  m_context.client_count = static_cast<uint16_t>(m_clients.size());
  m_context.msg_type = kzv_msg_fwup;
  m_context.module = module;
  // The context points into this object's own array, so a copied Fwup would still refer to the
  // first one's slots.
  m_context.clients = m_clients.data();
  m_context.system_only_mask = 0;
  m_context.allowed_mask = 0xFFFF;
}

ZvStatus Fwup::register_client(int32_t queue) {
  vos::LockGuard guard(m_lock);
  return Zvutil_MsgMgr_RegisterClient(&m_context, client_released, queue, 0);
}

ZvStatus Fwup::unregister_client(int32_t queue) {
  vos::LockGuard guard(m_lock);
  return Zvutil_MsgMgr_UnregisterClient(&m_context, queue);
}

void Fwup::released(void* slot) {
  vos::LockGuard guard(m_lock);
  Zvutil_MsgMgr_ClientReleased(&m_context, static_cast<ZvutilMsgMgrClient*>(slot));
}

void Fwup::start() {
  vos::LockGuard guard(m_lock);
  // A second start during a run changes nothing, so progress is not reset.
  if (m_state == kzv_fwup_in_progress) return;
  m_state = kzv_fwup_start;
  m_received = 0;
  m_percent = 0;
  broadcast();
  // The start state lasts only for its own broadcast; byte counts and points are accepted from
  // here on. The total is left as set_total() last set it.
  m_state = kzv_fwup_in_progress;
}

void Fwup::set_total(uint32_t size) {
  vos::LockGuard guard(m_lock);
  m_total = size == 0 ? unknown_total : size;
}

void Fwup::set_received(uint32_t bytes) {
  vos::LockGuard guard(m_lock);
  if (m_state != kzv_fwup_in_progress) return;
  m_received = bytes;
  advance(transfer_percent());
}

void Fwup::add_received(uint32_t bytes) {
  vos::LockGuard guard(m_lock);
  if (m_state != kzv_fwup_in_progress) return;
  const uint64_t sum = uint64_t{m_received} + bytes;
  // A sum beyond 32 bits counts as the whole transfer received, instead of wrapping to a small
  // number.
  m_received = sum > 0xFFFFFFFFu ? m_total : static_cast<uint32_t>(sum);
  advance(transfer_percent());
}

void Fwup::add_percent(uint32_t points) {
  vos::LockGuard guard(m_lock);
  if (m_state != kzv_fwup_in_progress) return;
  const uint64_t target = uint64_t{m_percent} + points;
  advance(target > 100 ? 100 : static_cast<uint32_t>(target));
}

ZvStatus Fwup::finish(uint32_t state) {
  vos::LockGuard guard(m_lock);
  if (state < kzv_fwup_complete || state > kzv_fwup_failed) {
    Zv_DebugLog_Print(kzv_log_error, "Zv_Gui_Fwup_Finish: end state %u refused", state);
    return kzv_invalid_param;
  }
  // Repeating the current end state succeeds without a second broadcast.
  if (state == m_state) return kzv_ok;
  m_state = state;
  if (state != kzv_fwup_failed) m_percent = 100;
  broadcast();
  return kzv_ok;
}

ZvGuiFwupState Fwup::state() {
  vos::LockGuard guard(m_lock);
  return ZvGuiFwupState{m_state, m_percent};
}

ZvGuiFwupProgress Fwup::progress() {
  vos::LockGuard guard(m_lock);
  return ZvGuiFwupProgress{m_state, ratio_of(m_received, m_total)};
}

void Fwup::broadcast() {
  Zv_DebugLog_Print(kzv_log_info, "Zv_gui_fwup: informing clients state: %u, percent: %u.",
                    m_state, m_percent);
  const uint32_t payload = m_percent;
  // A failed send is logged by the message manager; the other client still gets it.
  (void)Zvutil_MsgMgr_Send(&m_context, static_cast<uint16_t>(m_state), &payload, sizeof payload);
  // Set even if the send failed, so the gap runs from the last attempt.
  m_last_broadcast = m_clock.now_ms();
}

// Both divisions round down: 555 of 1000 bytes is 55 %, and 55 * 90 / 100 gives 49. A full
// transfer gives 90.
uint32_t Fwup::transfer_percent() const {
  if (m_total > kilobyte_threshold) {
    return (m_received / 1000) * 100 / (m_total / 1000) * 90 / 100;
  }
  return static_cast<uint32_t>(uint64_t{m_received} * 100 / m_total * 90 / 100);
}

// A target at or below the current percentage does nothing, so progress never falls. When reports
// are due, 0 to 45 goes out as 10, 20, 30, 40 and 45.
void Fwup::advance(uint32_t target) {
  const bool final_report = target >= 100;
  if (target > 100) target = 100;
  while (m_percent < target) {
    // Unsigned subtraction keeps the gap right when the clock wraps. A target of 100 reports each
    // step however recent the last one was; otherwise a step that comes too early moves the
    // percentage silently, and a later report carries it.
    const bool due = m_clock.now_ms() - m_last_broadcast > report_gap_ms - 1 || final_report;
    if (target - m_percent > 10) {
      m_percent += 10;
      if (due) {
        broadcast();
        m_clock.sleep_ms(report_gap_ms);
      }
      continue;
    }
    m_percent = target;
    if (due) broadcast();
    return;
  }
}

}  // namespace zv::gui

ZvStatus Zv_Gui_Fwup_RegisterClient(int32_t queue) {
  return zv::gui::Fwup::the().register_client(queue);
}
ZvStatus Zv_Gui_Fwup_UnregisterClient(int32_t queue) {
  return zv::gui::Fwup::the().unregister_client(queue);
}
void Zv_Gui_Fwup_Start() { zv::gui::Fwup::the().start(); }
void Zv_Gui_Fwup_SetTotal(uint32_t size) { zv::gui::Fwup::the().set_total(size); }
void Zv_Gui_Fwup_SetReceived(uint32_t bytes) { zv::gui::Fwup::the().set_received(bytes); }
void Zv_Gui_Fwup_AddReceived(uint32_t bytes) { zv::gui::Fwup::the().add_received(bytes); }
void Zv_Gui_Fwup_AddPercent(uint32_t points) { zv::gui::Fwup::the().add_percent(points); }
ZvStatus Zv_Gui_Fwup_Finish(uint32_t state) { return zv::gui::Fwup::the().finish(state); }
void Zv_Gui_Fwup_GetState(ZvGuiFwupState* out) {
  ZV_VERIFY(out != nullptr);
  *out = zv::gui::Fwup::the().state();
}
void Zv_Gui_Fwup_GetProgress(ZvGuiFwupProgress* out) {
  ZV_VERIFY(out != nullptr);
  *out = zv::gui::Fwup::the().progress();
}
