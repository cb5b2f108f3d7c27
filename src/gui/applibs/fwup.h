#pragma once
// Firmware-update progress: the state and percentage of an update (or of any long install
// that wants the same progress display), broadcast to at most two client queues as message 63
// with the state as subtype and the percentage as a 4-byte payload. The transfer is scaled to
// 90 % so that the end state shows the last 10 %; the percentage rises in steps of at most 10,
// with at most one report per 100 ms.
//
// Locking: every call takes m_lock for its whole body; a large jump sleeps between reports
// while holding it, so other callers wait for the reports to go out in order.

#include <array>
#include <cstdint>

#include "base/installable.h"
#include "base/runtime/msg_mgr.h"
#include "base/status.h"
#include "base/vos/lock.h"

enum eZvgui_fwup_SubType : uint32_t {
  kzv_fwup_idle = 0,
  kzv_fwup_start = 1,
  kzv_fwup_in_progress = 2,
  kzv_fwup_complete = 3,   // ends at 100 %
  kzv_fwup_installed = 4,  // ends at 100 % (a clock face installed)
  kzv_fwup_failed = 5,     // keeps the percentage reached
};

struct ZvGuiFwupState {
  uint32_t state;
  uint32_t percent;
};

struct ZvGuiFwupProgress {
  uint32_t state;
  uint32_t ratio;  // received over total in percent, not scaled to 90 %
};

// The message manager's status: 0; 2 when both slots are taken; 18 when no event is left.
ZvStatus Zv_Gui_Fwup_RegisterClient(int32_t queue);
// 0; 1 when the queue is not registered.
ZvStatus Zv_Gui_Fwup_UnregisterClient(int32_t queue);
void Zv_Gui_Fwup_Start();
void Zv_Gui_Fwup_SetTotal(uint32_t size);
void Zv_Gui_Fwup_SetReceived(uint32_t bytes);
void Zv_Gui_Fwup_AddReceived(uint32_t bytes);
void Zv_Gui_Fwup_AddPercent(uint32_t points);
// 0; 1 (logged, nothing changes) for a state outside 3..5: callers such as the test console
// pass numbers a person typed.
ZvStatus Zv_Gui_Fwup_Finish(uint32_t state);
void Zv_Gui_Fwup_GetState(ZvGuiFwupState* out);
void Zv_Gui_Fwup_GetProgress(ZvGuiFwupProgress* out);

namespace zv::gui {

// The millisecond clock and the pause between two reports.
class FwupClock {
 public:
  virtual ~FwupClock() = default;
  virtual uint32_t now_ms() = 0;
  virtual void sleep_ms(uint32_t ms) = 0;
};

// The vOS millisecond clock and thread sleep.
class VosFwupClock final : public FwupClock {
 public:
  uint32_t now_ms() override;
  void sleep_ms(uint32_t ms) override;
};

class Fwup : public Installable<Fwup> {
 public:
  static constexpr uint32_t module = 2;
  static constexpr uint32_t report_gap_ms = 100;

  explicit Fwup(FwupClock& clock);
  Fwup(const Fwup&) = delete;
  Fwup& operator=(const Fwup&) = delete;

  ZvStatus register_client(int32_t queue);
  ZvStatus unregister_client(int32_t queue);
  void start();
  void set_total(uint32_t size);
  void set_received(uint32_t bytes);
  void add_received(uint32_t bytes);
  void add_percent(uint32_t points);
  ZvStatus finish(uint32_t state);
  ZvGuiFwupState state();
  ZvGuiFwupProgress progress();

  // A client's channel has closed: frees its slot.
  void released(void* slot);

 private:
  void broadcast() REQUIRES(m_lock);
  void advance(uint32_t target) REQUIRES(m_lock);
  uint32_t transfer_percent() const REQUIRES(m_lock);

  FwupClock& m_clock;
  vos::Lock m_lock;
  std::array<ZvutilMsgMgrClient, 2> m_clients GUARDED_BY(m_lock){};
  ZvutilMsgMgrContext m_context GUARDED_BY(m_lock){};
  uint32_t m_state GUARDED_BY(m_lock) = kzv_fwup_idle;
  uint32_t m_received GUARDED_BY(m_lock) = 0;
  uint32_t m_total GUARDED_BY(m_lock) = 100;
  uint32_t m_percent GUARDED_BY(m_lock) = 0;
  uint32_t m_last_broadcast GUARDED_BY(m_lock) = 0;
};

}  // namespace zv::gui
