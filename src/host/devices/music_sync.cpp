/*
 * Works out the state of a simulated transfer from timestamps, with no timer or thread of its own.
 * start_transfer and set_paused move the start time so that the clock minus the start is the time
 * actually run, and source_status and progress derive their answers from that on each call. A
 * source of 0 means no timed transfer, which switches set_paused to the Wi-Fi flag and progress to
 * the plain percentage.
 */
#include "host/devices/music_sync.h"


namespace zv::host {

uint64_t MusicSync::elapsed_ms() {
  // While paused, time is measured up to the pause and so stands still. The comparison below
  // yields 0 instead of a huge unsigned value if the clock is behind the start.
  const uint64_t until = m_paused ? m_paused_at_ms : m_clock.now_ms();
  return until > m_start_ms ? until - m_start_ms : 0;
}

void MusicSync::set_download(uint8_t downloading) {
  zv::vos::LockGuard guard(m_lock);
  // Clearing the source ends the timed transfer, so progress falls back to the plain percentage.
  m_source = 0;
  m_downloading = downloading != 0;
}

void MusicSync::set_other_progress(uint32_t percent) {
  zv::vos::LockGuard guard(m_lock);
  m_other_percent = percent;
}

void MusicSync::start_transfer(uint32_t source, uint32_t duration_s) {
  zv::vos::LockGuard guard(m_lock);
  const uint64_t now = m_clock.now_ms();
  // A paused transfer resumes with the time it had already run; any other starts afresh.
  const uint64_t kept = m_paused ? m_paused_at_ms - m_start_ms : 0;
  m_paused = false;
  m_source = source;
  // Widened before multiplying, since 32 bits would overflow beyond 4294967 seconds.
  m_duration_ms = static_cast<uint64_t>(duration_s) * 1000;
  m_start_ms = now - kept;
}

void MusicSync::set_paused(uint8_t paused) {
  zv::vos::LockGuard guard(m_lock);
  if (m_source != 0) {
    if (paused && !m_paused) m_paused_at_ms = m_clock.now_ms();
    // Shifts the start by the length of the pause: started at 1000, paused at 4000 and resumed at
    // 10000, the start becomes 7000 and 3000 ms still count as run.
    if (!paused && m_paused) m_start_ms += m_clock.now_ms() - m_paused_at_ms;
    m_paused = paused != 0;
  } else {
    m_wifi_not_found = paused != 0;
    if (paused) m_duration_ms = 0;
  }
  m_downloading = paused == 0;
}

bool MusicSync::source_status(uint32_t source, uint32_t (&words)[2]) {
  zv::vos::LockGuard guard(m_lock);
  if (m_source != 0 && m_source != source) return false;
  words[0] = (m_downloading || elapsed_ms() < m_duration_ms) ? kzv_music_sync_in_progress
                                                             : kzv_music_sync_done;
  words[1] = (m_wifi_not_found || m_paused) ? 1 : 0;
  return true;
}

void MusicSync::progress(uint32_t source, uint32_t& done, uint32_t& total) {
  zv::vos::LockGuard guard(m_lock);
  if (m_source != 0 && source == m_source) {
    const uint64_t elapsed = elapsed_ms();
    // Capped so that done never exceeds total: 30500 ms of a 90 s transfer reads 30 of 90, and
    // 100000 ms reads 90 of 90.
    const uint64_t capped = elapsed < m_duration_ms ? elapsed : m_duration_ms;
    done = static_cast<uint32_t>(capped / 1000);
    total = static_cast<uint32_t>(m_duration_ms / 1000);
  } else {
    done = m_other_percent;
    total = 100;
  }
}

}  // namespace zv::host

using zv::host::MusicSync;

ZvStatus Zv_MusicSync_SetDownload(uint8_t downloading) {
  MusicSync::the().set_download(downloading);
  return kzv_ok;
}

ZvStatus Zv_MusicSync_SetOtherProgress(uint32_t percent) {
  MusicSync::the().set_other_progress(percent);
  return kzv_ok;
}

ZvStatus Zv_MusicSync_StartTransfer(uint32_t source, uint32_t duration_s) {
  MusicSync::the().start_transfer(source, duration_s);
  return kzv_ok;
}

ZvStatus Zv_MusicSync_SetPaused(uint8_t paused) {
  MusicSync::the().set_paused(paused);
  return kzv_ok;
}

ZvStatus Zv_MusicSync_GetSourceStatus(uint32_t source, uint32_t* out_words) {
  if (out_words == nullptr) return kzv_invalid_param;
  uint32_t words[2] = {};
  // When another source is transferring, the caller's words stay untouched and the status is still
  // kzv_ok.
  if (MusicSync::the().source_status(source, words)) {
    out_words[0] = words[0];
    out_words[1] = words[1];
  }
  return kzv_ok;
}

ZvStatus Zv_MusicSync_GetProgress(uint32_t source, uint32_t* out_done, uint32_t* out_total) {
  if (out_done == nullptr || out_total == nullptr) return kzv_invalid_param;
  MusicSync::the().progress(source, *out_done, *out_total);
  return kzv_ok;
}
