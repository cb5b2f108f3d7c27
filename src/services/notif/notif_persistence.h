#pragma once
// Store 120: every posted notification under its slot + 1, one 752-byte record (version 10)
// of the slot and its texts, read back at the next start. Records of another version, of
// another size or without a time are not taken back. Its owner serialises the calls (the
// store's lock).

#include <cstdint>

#include "base/status.h"
#include "base/vos/handle_table.h"
#include "services/notif/notif_records.h"

namespace zv::services {

class NotifPersistence {
 public:
  static constexpr uint8_t record_version = 10;

  NotifPersistence() = default;
  ~NotifPersistence();  // closes the store
  NotifPersistence(const NotifPersistence&) = delete;
  NotifPersistence& operator=(const NotifPersistence&) = delete;

  // Opens store 120: the key/value store's status.
  ZvStatus open();

  // Writes the slot with the texts of its attribute buffer (which it must have).
  ZvStatus save(uint8_t index, const ZvNotifRecord& slot);
  // The slot's record: the read's status, or kzv_error for a record that is not taken back.
  ZvStatus load(uint8_t index, ZvNotifStoredRecord& out);
  // Whether the slot has a record, read or not.
  bool has(uint8_t index);
  void erase(uint8_t index);

 private:
  static uint16_t key_of(uint8_t index) { return static_cast<uint16_t>(index + 1); }

  ZvHandle m_store = 0;
};

}  // namespace zv::services
