#include "services/notif/notif_persistence.h"

#include <algorithm>
#include <cstring>

#include "base/fs/kv_store.h"

namespace zv::services {

NotifPersistence::~NotifPersistence() {
  if (m_store != 0) static_cast<void>(Zv_Kv_Close(m_store));
}

ZvStatus NotifPersistence::open() { return Zv_Kv_Open(kzv_kv_store_notifications, &m_store); }

ZvStatus NotifPersistence::save(uint8_t index, const ZvNotifRecord& slot) {
  ZvNotifStoredRecord stored{};
  stored.version = record_version;
  ZvNotifRecordImage& image = stored.record;
  image.handle = slot.handle;
  image.next = slot.next;
  image.prev = slot.prev;
  image.flags = slot.flags;
  image.flags2 = slot.flags2;
  image.category = slot.category;
  image.primaryLength = slot.primaryLength;
  image.secondaryLength = slot.secondaryLength;
  image.subtitleLength = slot.subtitleLength;
  image.positiveLength = slot.positiveLength;
  image.negativeLength = slot.negativeLength;
  image.appNameLength = slot.appNameLength;
  image.appIconId = slot.appIconId;
  image.crc = slot.crc;
  image.uid = slot.uid;
  image.tick = slot.tick;
  image.allocMs = slot.allocMs;
  image.datetime = slot.datetime;
  image.sortTime = slot.sortTime;
  image.appKey = slot.appKey;
  const auto copy = [&](char* out, NotifText text) {
    const NotifTextArea& area = notif_text_area(text);
    std::memcpy(out, slot.attributes + area.offset,
                std::min<uint16_t>(notif_text_length(slot, text), area.size));
  };
  copy(stored.primary, NotifText::Primary);
  copy(stored.secondary, NotifText::Secondary);
  copy(stored.subtitle, NotifText::Subtitle);
  copy(stored.positive, NotifText::Positive);
  copy(stored.negative, NotifText::Negative);
  copy(stored.app_name, NotifText::AppName);
  return Zv_Kv_Write(m_store, key_of(index), sizeof stored, &stored);
}

ZvStatus NotifPersistence::load(uint8_t index, ZvNotifStoredRecord& out) {
  uint16_t length = 0;
  const ZvStatus read = Zv_Kv_Read(m_store, key_of(index), sizeof out, &length, &out);
  if (read != kzv_ok) return read;
  if (length != sizeof out || out.version != record_version || out.record.datetime == 0) {
    return kzv_error;
  }
  return kzv_ok;
}

bool NotifPersistence::has(uint8_t index) {
  uint8_t probe[2];
  uint16_t length = 0;
  const ZvStatus read = Zv_Kv_Read(m_store, key_of(index), sizeof probe, &length, probe);
  return read == kzv_ok || read == kzv_kv_more_data_than_allocated;
}

void NotifPersistence::erase(uint8_t index) {
  static_cast<void>(Zv_Kv_Delete(m_store, key_of(index)));
}

}  // namespace zv::services
