/*
 * Keeps a fixed table of known devices and the index of the active one, and turns table entries
 * into the records callers receive. add_known appends an entry, connect looks one up by address
 * and makes it active, and list and active read the table back through fill_record. Entries stay
 * where they were appended, so the stored index keeps naming the same device.
 */
#include "host/devices/audio_devices.h"

#include <cstdio>
#include <cstring>

#include "base/msg_types.h"
#include "host/devices/music.h"
#include "host/support/device_support.h"

namespace zv::host {

namespace {

constexpr uint16_t bt_audio_connected = 4;

// Clearing the whole record first zeroes the reserved bytes and the tail of the name. A nameless
// device is shown by its address, such as 01:23:45:67:89:AB, whose 17 characters fit the 30-byte
// field.
void fill_record(ZvAudioDevice& record, const char* name, const uint8_t (&address)[6]) {
  std::memset(&record, 0, sizeof record);
  if (name[0] != '\0') {
    std::snprintf(record.name, sizeof record.name, "%s", name);
  } else {
    std::snprintf(record.name, sizeof record.name, "%02X:%02X:%02X:%02X:%02X:%02X", address[0],
                  address[1], address[2], address[3], address[4], address[5]);
  }
  std::memcpy(record.address, address, sizeof record.address);
}

}  // namespace

// A null name is stored as an empty one, which fill_record later replaces with the address. A full
// table returns kzv_no_mem and stays unchanged.
ZvStatus AudioDevices::add_known(const char* name, const uint8_t (&address)[6]) {
  zv::vos::LockGuard guard(m_lock);
  if (m_known_count >= kzv_audio_max_devices) return kzv_no_mem;
  Known& known = m_known[m_known_count++];
  std::snprintf(known.name, sizeof known.name, "%s", name != nullptr ? name : "");
  std::memcpy(known.address, address, sizeof known.address);
  return kzv_ok;
}

uint32_t AudioDevices::list(ZvAudioDevice* out, uint32_t capacity) {
  zv::vos::LockGuard guard(m_lock);
  for (uint32_t i = 0; i < m_known_count; ++i) {
    fill_record(m_paired[i], m_known[i].name, m_known[i].address);
  }
  // With 5 known devices and a capacity of 3, three records are copied and 3 is returned.
  const uint32_t count = m_known_count < capacity ? m_known_count : capacity;
  std::memcpy(out, m_paired, count * sizeof(ZvAudioDevice));
  return count;
}

ZvStatus AudioDevices::active(ZvAudioDevice& out) {
  zv::vos::LockGuard guard(m_lock);
  if (m_active < 0) return kzv_invalid_handle;
  fill_record(out, m_known[m_active].name, m_known[m_active].address);
  return kzv_ok;
}

ZvStatus AudioDevices::connect(const uint8_t (&address)[6], int32_t music_listener) {
  {
    zv::vos::LockGuard guard(m_lock);
    int32_t found = -1;
    for (uint32_t i = 0; i < m_known_count && found < 0; ++i) {
      if (std::memcmp(m_known[i].address, address, sizeof address) == 0) {
        found = static_cast<int32_t>(i);
      }
    }
    // Returning before m_active is written keeps the earlier device active when the address is
    // unknown.
    if (found < 0) return kzv_error;
    m_active = found;
  }
  const uint8_t connected = 1;
  // The music popup learns of the connection when it listens; nobody else waits for it.
  static_cast<void>(post(music_listener, kzv_msg_bt, bt_audio_connected, 0, &connected, 1));
  return kzv_ok;
}

}  // namespace zv::host

using zv::host::AudioDevices;

ZvStatus Zv_AudioDevices_List(ZvAudioDevice* out, uint32_t* inout_count) {
  if (out == nullptr || inout_count == nullptr) return kzv_invalid_param;
  *inout_count = AudioDevices::the().list(out, *inout_count);
  return kzv_ok;
}

ZvStatus Zv_AudioDevices_GetActive(ZvAudioDevice* out) {
  if (out == nullptr) return kzv_invalid_param;
  return AudioDevices::the().active(*out);
}

ZvStatus Zv_AudioDevices_Connect(const ZvAudioDevice* device) {
  if (device == nullptr) return kzv_invalid_param;
  // The listener is read before connect takes the device lock, so the two locks are not held
  // together here.
  return AudioDevices::the().connect(device->address, zv::host::Music::the().listener());
}

ZvStatus Zv_MediaRemote_GetState(uint32_t* out) {
  if (out != nullptr) *out = 0;
  return kzv_ok;
}
