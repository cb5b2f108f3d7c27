#pragma once
// The simulated music download from the phone, driven by the test console: one transfer
// source with a duration that runs on the clock (and can be paused and resumed), a plain
// percentage for every other source, and the download and Wi-Fi-not-found flags.
//
// Locking: all state is guarded by m_lock.

#include <cstdint>

#include "base/status.h"
#include "base/vos/lock.h"
#include "host/support/device_support.h"

inline constexpr uint32_t kzv_music_sync_in_progress = 1;
inline constexpr uint32_t kzv_music_sync_done = 5;

ZvStatus Zv_MusicSync_SetDownload(uint8_t downloading);
ZvStatus Zv_MusicSync_SetOtherProgress(uint32_t percent);
ZvStatus Zv_MusicSync_StartTransfer(uint32_t source, uint32_t duration_s);
ZvStatus Zv_MusicSync_SetPaused(uint8_t paused);
// Writes {status, stalled} unless another source is transferring. Statuses: 0; 1 for null.
ZvStatus Zv_MusicSync_GetSourceStatus(uint32_t source, uint32_t* out_words);
// Statuses: 0; 1 for a null out.
ZvStatus Zv_MusicSync_GetProgress(uint32_t source, uint32_t* out_done, uint32_t* out_total);

namespace zv::host {

class MusicSync {
 public:
  static MusicSync& the();
  explicit MusicSync(Clock& clock) : m_clock(clock) {}

  void set_download(uint8_t downloading);
  void set_other_progress(uint32_t percent);
  void start_transfer(uint32_t source, uint32_t duration_s);
  void set_paused(uint8_t paused);
  // False when another source is transferring (nothing is written then).
  bool source_status(uint32_t source, uint32_t (&words)[2]);
  void progress(uint32_t source, uint32_t& done, uint32_t& total);

 private:
  uint64_t elapsed_ms() REQUIRES(m_lock);

  Clock& m_clock;
  zv::vos::Lock m_lock;
  uint32_t m_source GUARDED_BY(m_lock) = 0;
  uint64_t m_duration_ms GUARDED_BY(m_lock) = 0;
  uint64_t m_start_ms GUARDED_BY(m_lock) = 0;
  bool m_paused GUARDED_BY(m_lock) = false;
  uint64_t m_paused_at_ms GUARDED_BY(m_lock) = 0;
  bool m_downloading GUARDED_BY(m_lock) = false;
  bool m_wifi_not_found GUARDED_BY(m_lock) = false;
  uint32_t m_other_percent GUARDED_BY(m_lock) = 0;
};

}  // namespace zv::host
