/*
 * Runs the player as a small state machine under m_lock: a current playlist and track, a playing
 * flag, and a position split into time already banked and the moment the running stretch began.
 * Calls that announce something build a Pending while they hold the lock and hand it to send once
 * the block has ended, so the notice matches the state that caused it. Enumerators are slots that
 * remember what they were opened for. select_track takes its playlist from such a slot, so a track
 * enumerator must be open before a track can be chosen.
 */
#include "host/devices/music.h"

#include "base/msg_types.h"
#include "base/sys/debug_log.h"
#include "base/vos/time.h"

namespace zv::host {

namespace {

constexpr uint32_t mask_track = 1;
constexpr uint32_t mask_paused = 2;
constexpr uint32_t mask_play_stop = 4;
constexpr int32_t shuffle_stride = 7;

// Enumerator slots hold -1 while free; enumerators are numbered from 1.
// Fills the first free slot with `value` and returns its enumerator; 0 when all are in use.
template <int N>
int32_t take_slot(int32_t (&slots)[N], int32_t value) {
  for (int32_t i = 0; i < N; ++i) {
    if (slots[i] == -1) {
      slots[i] = value;
      // Slot 0 becomes enumerator 1, which leaves 0 free to mean failure.
      return i + 1;
    }
  }
  return 0;
}

// Statuses: 0; 1 for an enumerator outside 1..N; 3 when it is not open.
template <int N>
ZvStatus release_slot(int32_t (&slots)[N], int32_t enumerator) {
  // The range is checked first because enumerator - 1 is used as an index below.
  if (enumerator < 1 || enumerator > N) return kzv_invalid_param;
  if (slots[enumerator - 1] == -1) return kzv_error;
  slots[enumerator - 1] = -1;
  return kzv_ok;
}

// Playing and stopped share one mask bit, and both land in the default case.
uint32_t mask_for(uint16_t subtype) {
  switch (subtype) {
    case kzv_music_track_changed:
      return mask_track;
    case kzv_music_paused:
      return mask_paused;
    default:
      return mask_play_stop;
  }
}

}  // namespace

// The source is copied while the lock is held, so a later set_source cannot alter a notice already
// prepared. A listener of 0 or less, or a clear mask bit, gives the empty Pending that send drops.
Music::Pending Music::pending(uint16_t subtype) {
  if (m_listener <= 0 || (m_mask & mask_for(subtype)) == 0) return {};
  return Pending{m_listener, subtype, m_source};
}

void Music::send(const Pending& message) {
  if (message.queue <= 0) return;
  const uint32_t payload[3] = {message.source.source, message.source.local_source, 0};
  // A listener whose queue is full misses the notice; the state stays readable.
  static_cast<void>(post(message.queue, kzv_msg_music, message.subtype, Zv_Vos_TimeGetEpochMs(),
                         payload, sizeof payload));
}

// With a count of 0, select_track rejects every index and step leaves the track number alone.
uint32_t Music::track_count(int32_t) const {
  return 0;  // the library of this build holds no tracks
}

int32_t Music::open_playlist_enumerator(uint32_t* out_count) {
  {
    zv::vos::LockGuard guard(m_lock);
    // Written before the slot search, so the caller learns the count even when 0 is returned.
    if (out_count != nullptr) *out_count = m_playlist_count;
    const int32_t enumerator =
        take_slot(m_playlist_enumerators, static_cast<int32_t>(m_source.source));
    if (enumerator != 0) return enumerator;
  }
  Zv_DebugLog_RawPrint("Simulator WARN: Ran out of playlist enumerator resource\r");
  return 0;
}

ZvStatus Music::close_playlist_enumerator(int32_t enumerator) {
  zv::vos::LockGuard guard(m_lock);
  return release_slot(m_playlist_enumerators, enumerator);
}

int32_t Music::open_track_enumerator(int32_t source, int32_t playlist, uint32_t* out_count) {
  {
    zv::vos::LockGuard guard(m_lock);
    // A bad argument returns 0 without the warning, which is kept for exhausted slots. The count
    // is written only on success.
    if (out_count == nullptr || source <= 0 || playlist < 0 ||
        static_cast<uint32_t>(playlist) >= m_playlist_count) {
      return 0;
    }
    const int32_t enumerator = take_slot(m_track_enumerators, playlist);
    if (enumerator != 0) {
      *out_count = track_count(playlist);
      return enumerator;
    }
  }
  Zv_DebugLog_RawPrint("Simulator WARN: Ran out of track enumerator resource\r");
  return 0;
}

ZvStatus Music::close_track_enumerator(int32_t enumerator) {
  zv::vos::LockGuard guard(m_lock);
  return release_slot(m_track_enumerators, enumerator);
}

// Makes a track of the enumerator's playlist current and restarts its position at zero, even when
// the same track is chosen again. The playing flag is left as it is, so a running player goes on
// with the new track.
ZvStatus Music::select_track(int32_t enumerator, int32_t track, bool announce) {
  if (enumerator < 1 || enumerator > enumerator_slots) return kzv_invalid_param;
  Pending message;
  {
    zv::vos::LockGuard guard(m_lock);
    const int32_t playlist = m_track_enumerators[enumerator - 1];
    // A slot value of -1 means the enumerator is not open, so there is no playlist to select from.
    if (playlist == -1 || track < 0 || static_cast<uint32_t>(track) >= track_count(playlist)) {
      return kzv_error;
    }
    // Must be worked out before the two fields are overwritten; choosing the current track again
    // produces no notice.
    const bool changed = playlist != m_current_playlist || track != m_current_track;
    m_current_playlist = playlist;
    m_current_track = track;
    m_elapsed_ms = 0;
    m_play_start_ms = m_clock.now_ms();
    if (announce && changed) message = pending(kzv_music_track_changed);
  }
  send(message);
  return kzv_ok;
}

ZvStatus Music::now_playing(int32_t* out_playlist, int32_t* out_track, uint32_t* out_position_ms) {
  zv::vos::LockGuard guard(m_lock);
  if (m_current_playlist < 0 || m_current_track < 0) return kzv_no_app;
  if (out_playlist != nullptr) *out_playlist = m_current_playlist;
  if (out_track != nullptr) *out_track = m_current_track;
  if (out_position_ms != nullptr) {
    // Only a playing track adds the running stretch to the banked time. Played from 1000 to 4000,
    // then again from 10000, the position at 12000 is 3000 + 2000 = 5000 ms.
    const uint64_t running = m_playing ? m_clock.now_ms() - m_play_start_ms : 0;
    *out_position_ms = static_cast<uint32_t>(m_elapsed_ms + running);
  }
  return kzv_ok;
}

// Starts a stretch at the present time and leaves m_elapsed_ms alone, so playback after a pause
// goes on from the banked position.
ZvStatus Music::play() {
  Pending message;
  {
    zv::vos::LockGuard guard(m_lock);
    if (m_current_track < 0) return kzv_error;
    m_playing = true;
    m_play_start_ms = m_clock.now_ms();
    message = pending(kzv_music_playing);
  }
  send(message);
  return kzv_ok;
}

ZvStatus Music::pause() {
  Pending message;
  {
    zv::vos::LockGuard guard(m_lock);
    // Pausing when nothing plays succeeds without a notice. Going on would bank time in which
    // nothing was playing.
    if (!m_playing) return kzv_ok;
    m_elapsed_ms += m_clock.now_ms() - m_play_start_ms;
    m_playing = false;
    message = pending(kzv_music_paused);
  }
  send(message);
  return kzv_ok;
}

// Drops the track but keeps the playlist number. The track of -1 makes playback_state answer 2,
// and play, step and now_playing refuse until select_track sets a new one.
ZvStatus Music::stop() {
  Pending message;
  {
    zv::vos::LockGuard guard(m_lock);
    if (m_current_track < 0) return kzv_error;
    m_playing = false;
    m_current_track = -1;
    m_elapsed_ms = 0;
    message = pending(kzv_music_stopped);
  }
  send(message);
  return kzv_ok;
}

ZvStatus Music::step(int direction) {
  Pending message;
  {
    zv::vos::LockGuard guard(m_lock);
    if (m_current_playlist < 0 || m_current_track < 0) return kzv_error;
    const auto count = static_cast<int32_t>(track_count(m_current_playlist));
    // An empty playlist would make the remainder below divide by zero.
    if (count > 0) {
      const int32_t stride = (m_shuffle ? shuffle_stride : 1) * direction;
      // The second remainder brings negative results back into range. With 5 tracks, stepping back
      // from track 0 gives -1, then 4; with 10 tracks and shuffle on, stepping forward from track
      // 8 gives 15, then 5.
      m_current_track = ((m_current_track + stride) % count + count) % count;
    }
    m_elapsed_ms = 0;
    m_play_start_ms = m_clock.now_ms();
    message = pending(kzv_music_track_changed);
  }
  send(message);
  return kzv_ok;
}

uint32_t Music::playback_state() {
  zv::vos::LockGuard guard(m_lock);
  if (m_playing) return 0;
  // A track that is selected but not running counts as paused, even if it was never played.
  return m_current_track >= 0 ? 1 : 2;
}

bool Music::shuffle() {
  zv::vos::LockGuard guard(m_lock);
  return m_shuffle;
}

void Music::toggle_shuffle() {
  zv::vos::LockGuard guard(m_lock);
  m_shuffle = !m_shuffle;
}

// Sends no notice, unlike set_local_source; the new value travels with the next message that is
// prepared.
void Music::set_source(uint32_t source) {
  zv::vos::LockGuard guard(m_lock);
  m_source.source = source;
}

void Music::set_local_source(uint32_t local_source) {
  Pending message;
  {
    zv::vos::LockGuard guard(m_lock);
    m_source.local_source = local_source;
    // Prepared after the assignment so that the payload carries the new local source.
    message = pending(kzv_music_track_changed);
  }
  send(message);
}

sZvMusicSource Music::source() {
  zv::vos::LockGuard guard(m_lock);
  return m_source;
}

ZvStatus Music::register_listener(int32_t queue, uint32_t mask) {
  zv::vos::LockGuard guard(m_lock);
  // The registered queue may register again to change its mask, while a different one is refused
  // as long as the stored queue is above 0.
  if (m_listener > 0 && m_listener != queue) return kzv_no_mem;
  m_listener = queue;
  if (queue < 0 && (mask & mask_track) == 0) return kzv_error;
  m_mask = mask;
  return kzv_ok;
}

// Takes no queue, so it removes whichever listener is registered. With the queue at 0, pending
// prepares nothing.
void Music::unregister_listener() {
  zv::vos::LockGuard guard(m_lock);
  m_listener = 0;
  m_mask = 0;
}

// Zv_AudioDevices_Connect sends its Bluetooth notice to this queue; 0 means nobody is registered,
// and post refuses it.
int32_t Music::listener() {
  zv::vos::LockGuard guard(m_lock);
  return m_listener;
}

}  // namespace zv::host

using zv::host::Music;

int32_t Zv_Music_OpenPlaylistEnumerator(uint32_t* out_count) {
  return Music::the().open_playlist_enumerator(out_count);
}
ZvStatus Zv_Music_ClosePlaylistEnumerator(int32_t enumerator) {
  return Music::the().close_playlist_enumerator(enumerator);
}
int32_t Zv_Music_OpenTrackEnumerator(int32_t source, int32_t playlist, uint32_t* out_count) {
  return Music::the().open_track_enumerator(source, playlist, out_count);
}
ZvStatus Zv_Music_CloseTrackEnumerator(int32_t enumerator) {
  return Music::the().close_track_enumerator(enumerator);
}
// Selects silently, whereas Zv_Music_ChangeTrack also announces the selection when it differs from
// the current one.
ZvStatus Zv_Music_SelectTrack(int32_t enumerator, int32_t track) {
  return Music::the().select_track(enumerator, track, false);
}
ZvStatus Zv_Music_ChangeTrack(int32_t enumerator, int32_t track) {
  return Music::the().select_track(enumerator, track, true);
}
// The two info pointers are ignored, and each of the other outputs may be null and is then
// skipped.
ZvStatus Zv_Music_GetNowPlaying(void*, int32_t* out_playlist, void*, int32_t* out_track,
                                uint32_t* out_position_ms) {
  return Music::the().now_playing(out_playlist, out_track, out_position_ms);
}
ZvStatus Zv_Music_Play() { return Music::the().play(); }
ZvStatus Zv_Music_Pause() { return Music::the().pause(); }
ZvStatus Zv_Music_Stop() { return Music::the().stop(); }
ZvStatus Zv_Music_Next() { return Music::the().step(+1); }
ZvStatus Zv_Music_Previous() { return Music::the().step(-1); }

ZvStatus Zv_Music_GetPlaybackState(uint32_t* out) {
  if (out == nullptr) return kzv_invalid_param;
  *out = Music::the().playback_state();
  return kzv_ok;
}

ZvStatus Zv_Music_GetShuffle(uint8_t* out) {
  if (out == nullptr) return kzv_invalid_param;
  *out = Music::the().shuffle() ? 1 : 0;
  return kzv_ok;
}

ZvStatus Zv_Music_ToggleShuffle() {
  Music::the().toggle_shuffle();
  return kzv_ok;
}

ZvStatus Zv_Music_SetSource(uint32_t source) {
  Music::the().set_source(source);
  return kzv_ok;
}

ZvStatus Zv_Music_SetLocalSource(uint32_t local_source) {
  Music::the().set_local_source(local_source);
  return kzv_ok;
}

ZvStatus Zv_Music_GetSource(sZvMusicSource* out) {
  if (out == nullptr) return kzv_invalid_param;
  *out = Music::the().source();
  return kzv_ok;
}

ZvStatus Zv_Music_FilterCapabilities(uint8_t* mask) {
  if (mask == nullptr) return kzv_invalid_param;
  // A mask that passes is kept whole, higher bits included: 0x21 stays 0x21, while 0x20 has no low
  // bit set and is cleared.
  if (*mask & 0x1F) return kzv_ok;
  *mask = 0;
  return kzv_invalid_param;
}

ZvStatus Zv_Music_RegisterListener(int32_t queue, uint32_t mask) {
  return Music::the().register_listener(queue, mask);
}

ZvStatus Zv_Music_UnregisterListener() {
  Music::the().unregister_listener();
  return kzv_ok;
}
