#pragma once
// Simulated Bluetooth audio devices: a list of known devices (empty until a pairing flow adds
// one), the paired list rebuilt from it on each listing, and the active device. Connecting a
// known device tells the music listener (type 4, subtype 4, payload 1).
//
// Locking: all state is guarded by m_lock; the message is sent after it is released.

#include <cstdint>

#include "base/status.h"
#include "base/vos/lock.h"

struct ZvAudioDevice {
  char name[30];
  uint8_t address[6];
  uint8_t reserved[4];
};
static_assert(sizeof(ZvAudioDevice) == 40);

inline constexpr uint32_t kzv_audio_max_devices = 9;

// In: the array's capacity in records; out: the number written (at most 9). Statuses: 0; 1 for
// a null pointer.
ZvStatus Zv_AudioDevices_List(ZvAudioDevice* out, uint32_t* inout_count);
// Statuses: 0; 7 when no device is active.
ZvStatus Zv_AudioDevices_GetActive(ZvAudioDevice* out);
// Statuses: 0; 3 when the address is not among the known devices (1 for null).
ZvStatus Zv_AudioDevices_Connect(const ZvAudioDevice* device);
// The phone's media session state: none (0). Statuses: 0.
ZvStatus Zv_MediaRemote_GetState(uint32_t* out);

namespace zv::host {

class AudioDevices {
 public:
  static AudioDevices& the();

  // What a pairing flow would call; the name is copied (cut to 29 characters) and may be null
  // (the address then names the device).
  ZvStatus add_known(const char* name, const uint8_t (&address)[6]);
  uint32_t list(ZvAudioDevice* out, uint32_t capacity);
  ZvStatus active(ZvAudioDevice& out);
  ZvStatus connect(const uint8_t (&address)[6], int32_t music_listener);

 private:
  struct Known {
    char name[sizeof(ZvAudioDevice::name)];  // empty: named by the address
    uint8_t address[6];
  };

  zv::vos::Lock m_lock;
  Known m_known[kzv_audio_max_devices] GUARDED_BY(m_lock){};
  uint32_t m_known_count GUARDED_BY(m_lock) = 0;
  ZvAudioDevice m_paired[kzv_audio_max_devices] GUARDED_BY(m_lock){};
  int32_t m_active GUARDED_BY(m_lock) = -1;
};

}  // namespace zv::host
