#pragma once
// The seams through which the display, idle and button services read the millisecond clock and
// arm their one-shot timers. Production uses the virtual-OS clock and timers (whose expiries
// arrive on the owner queue as type 13); tests drive a clock of their own and see what was armed.

#include <cstdint>

#include "base/status.h"
#include "base/vos/timers.h"

namespace zv::services {

class MsClock {
 public:
  virtual ~MsClock() = default;
  virtual uint32_t now_ms() = 0;
};

// One timer owned by a queue; each expiry posts type 13 with the timer's subtype.
class OneShotTimer {
 public:
  virtual ~OneShotTimer() = default;
  virtual ZvStatus create(int32_t owner_queue, uint16_t subtype) = 0;
  virtual ZvStatus start(uint32_t milliseconds) = 0;
  virtual ZvStatus stop() = 0;
};

// The virtual-OS millisecond clock (Zv_Vos_TimeGetMs).
class VosMsClock final : public MsClock {
 public:
  uint32_t now_ms() override;
};

// A virtual-OS timer (Zv_Vos_TimerCreate and its relatives).
class VosTimer final : public OneShotTimer {
 public:
  ZvStatus create(int32_t owner_queue, uint16_t subtype) override;
  ZvStatus start(uint32_t milliseconds) override;
  ZvStatus stop() override;

 private:
  ZvTimerId m_id = ZVPUB_TIMERS_NULL_HANDLE;
};

}  // namespace zv::services
