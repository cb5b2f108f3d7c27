#pragma once
// The simulated music player and library. The library of this build holds no playlists, so
// most queries answer "nothing"; the enumerators, shuffle, sources and the listener behave as
// on the watch. Messages go to the one listener (type 27, payload {source, local source, 0})
// when its mask asks for them: bit 0 track or source changed (subtype 1), bit 1 paused (2),
// bit 2 playing (4) and stopped (8).
//
// Locking: the player state is guarded by m_lock; messages and warnings go out after it is
// released.

#include <cstdint>

#include "base/status.h"
#include "base/vos/lock.h"
#include "host/support/device_support.h"

struct sZvMusicSource {
  uint32_t source;
  uint32_t local_source;
};

inline constexpr uint16_t kzv_music_track_changed = 1;
inline constexpr uint16_t kzv_music_paused = 2;
inline constexpr uint16_t kzv_music_playing = 4;
inline constexpr uint16_t kzv_music_stopped = 8;

// Returns an enumerator 1 or 2 and writes the playlist count; 0 when both are in use.
int32_t Zv_Music_OpenPlaylistEnumerator(uint32_t* out_count);
// Statuses: 0; 1 for an enumerator outside 1..2; 3 when it is not open.
ZvStatus Zv_Music_ClosePlaylistEnumerator(int32_t enumerator);
// Returns a track enumerator 1 or 2 and writes the playlist's track count; 0 for a null out,
// a source of 0 or less, a playlist outside the library, or when both are in use.
int32_t Zv_Music_OpenTrackEnumerator(int32_t source, int32_t playlist, uint32_t* out_count);
ZvStatus Zv_Music_CloseTrackEnumerator(int32_t enumerator);
// Statuses: 0; 1 for an enumerator below 1; 3 for a free enumerator or a track outside it.
ZvStatus Zv_Music_SelectTrack(int32_t enumerator, int32_t track);
ZvStatus Zv_Music_ChangeTrack(int32_t enumerator, int32_t track);
// Statuses: 8 while no track is current.
ZvStatus Zv_Music_GetNowPlaying(void* playlist_info, int32_t* out_playlist, void* track_info,
                                int32_t* out_track, uint32_t* out_position_ms);
ZvStatus Zv_Music_Play();      // 3 when no track is selected
ZvStatus Zv_Music_Pause();     // 0
ZvStatus Zv_Music_Stop();      // 3 when nothing is selected
ZvStatus Zv_Music_Next();      // 3 when nothing is selected
ZvStatus Zv_Music_Previous();  // 3 when nothing is selected
// 0 playing, 1 paused, 2 no track. Statuses: 0; 1 for a null out.
ZvStatus Zv_Music_GetPlaybackState(uint32_t* out);
ZvStatus Zv_Music_GetShuffle(uint8_t* out);
ZvStatus Zv_Music_ToggleShuffle();
ZvStatus Zv_Music_SetSource(uint32_t source);
ZvStatus Zv_Music_SetLocalSource(uint32_t local_source);
ZvStatus Zv_Music_GetSource(sZvMusicSource* out);
// Keeps a mask with any of its low five bits and returns 0; otherwise clears it and returns 1.
ZvStatus Zv_Music_FilterCapabilities(uint8_t* mask);
// Statuses: 0; 2 when another listener is registered; 3 for a negative queue without mask
// bit 0.
ZvStatus Zv_Music_RegisterListener(int32_t queue, uint32_t mask);
ZvStatus Zv_Music_UnregisterListener();

namespace zv::host {

class Music {
 public:
  static Music& the();
  explicit Music(Clock& clock) : m_clock(clock) {}

  int32_t open_playlist_enumerator(uint32_t* out_count);
  ZvStatus close_playlist_enumerator(int32_t enumerator);
  int32_t open_track_enumerator(int32_t source, int32_t playlist, uint32_t* out_count);
  ZvStatus close_track_enumerator(int32_t enumerator);
  ZvStatus select_track(int32_t enumerator, int32_t track, bool announce);
  ZvStatus now_playing(int32_t* out_playlist, int32_t* out_track, uint32_t* out_position_ms);
  ZvStatus play();
  ZvStatus pause();
  ZvStatus stop();
  ZvStatus step(int direction);
  uint32_t playback_state();
  bool shuffle();
  void toggle_shuffle();
  void set_source(uint32_t source);
  void set_local_source(uint32_t local_source);
  sZvMusicSource source();
  ZvStatus register_listener(int32_t queue, uint32_t mask);
  void unregister_listener();
  int32_t listener();

 private:
  static constexpr int enumerator_slots = 2;

  struct Pending {
    int32_t queue = 0;
    uint16_t subtype = 0;
    sZvMusicSource source{};
  };
  // The message for `subtype` when the listener asks for it (queue 0 otherwise).
  Pending pending(uint16_t subtype) REQUIRES(m_lock);
  void send(const Pending& message);
  uint32_t track_count(int32_t playlist) const REQUIRES(m_lock);

  Clock& m_clock;
  zv::vos::Lock m_lock;
  uint32_t m_playlist_count GUARDED_BY(m_lock) = 0;
  int32_t m_current_playlist GUARDED_BY(m_lock) = -1;
  int32_t m_current_track GUARDED_BY(m_lock) = -1;
  bool m_playing GUARDED_BY(m_lock) = false;
  bool m_shuffle GUARDED_BY(m_lock) = false;
  uint64_t m_play_start_ms GUARDED_BY(m_lock) = 0;
  uint64_t m_elapsed_ms GUARDED_BY(m_lock) = 0;
  int32_t m_track_enumerators[enumerator_slots] GUARDED_BY(m_lock) = {-1, -1};
  int32_t m_playlist_enumerators[enumerator_slots] GUARDED_BY(m_lock) = {-1, -1};
  int32_t m_listener GUARDED_BY(m_lock) = 0;
  uint32_t m_mask GUARDED_BY(m_lock) = 0;
  sZvMusicSource m_source GUARDED_BY(m_lock){};
};

}  // namespace zv::host
