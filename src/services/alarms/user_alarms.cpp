/*
 * Keeps the user alarms in memory, mirrors them in the key-value store and works out when they
 * next ring. Reading fills the alarm block and the map from alarm index to owning process,
 * upgrading older layouts on the way. Later edits change memory until save writes both back,
 * except for tokens and messages, which go to the store at once. Records stay packed from index 0,
 * so a removal renumbers the later records and the map together. Adding, changing and removing
 * alarms calls the registered listeners while the recursive lock is still held.
 */
#include "services/alarms/user_alarms.h"

#include <algorithm>
#include <cstring>

#include "base/fs/kv_store.h"
#include "base/sys/assert.h"
#include "base/sys/debug_log.h"
#include "base/util/bitset.h"

namespace zv::services::alarm {

namespace {

// A version 4 record is today's 39 bytes without the two trailing smart alarm bytes.
constexpr uint32_t v4_record_size = 37;
// The first eight bytes of today's record: time_flags, snooze_length, snooze_allowance and
// day_flags.
constexpr uint32_t v1_record_size = 8;
constexpr uint32_t v1_max_count = 8;
// Four bytes of header and eight entries of eight bytes.
constexpr uint16_t v1_map_size = 68;
// The offset of the first record in ZvAlarmBlock, the same in versions 4 and 5.
constexpr uint32_t header_size = 17;

// The format must take exactly one string, the function name. The caller still has to purge.
void invalid_entry(const char* format, const char* function) {
  Zv_DebugLog_Print(kzv_log_error, format, function);
  ASSERT_Log(17, 0, __FILE__, __LINE__, function, "false");
}

// Bit 0 Monday .. bit 6 Sunday, from a weekday counted from Sunday.
uint8_t day_bit(uint32_t weekday_from_sunday) {
  return static_cast<uint8_t>(1u << ((weekday_from_sunday + 6) % 7));
}

}  // namespace

UserAlarms::~UserAlarms() {
  if (m_store != 0) static_cast<void>(Zv_Kv_Close(m_store));
}

void UserAlarms::init() {
  AlarmsLock guard(m_mutex);
  // The result can be dropped because validate checks the block however the read ended, and wipes
  // one without the current magic and version.
  static_cast<void>(read());
  if (validate()) save();
}

// Opens the store on first use and keeps the handle. A failure resets the handle to 0, so the next
// call tries again.
bool UserAlarms::open_store(const char* function) {
  if (m_store != 0) return true;
  if (const ZvStatus status = Zv_Kv_Open(kzv_kv_store_system, &m_store); status != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "%s: Cannot open KV store!", function);
    m_store = 0;
    return false;
  }
  return true;
}

void UserAlarms::clear() {
  m_block = ZvAlarmBlock{};
  m_block.magic = block_magic;
  m_block.version = block_version;
  m_block.next_id = 1;
  m_map = ZvAlarmAppMap{};
  // A zeroed entry would name alarm 0, so unused entries are marked with 255.
  for (ZvAlarmAppMapEntry& entry : m_map.entries) entry.index = 255;
}

void UserAlarms::purge(const char* function) {
  clear();
  Zv_DebugLog_Print(kzv_log_error, "%s: Any Alarms have been purged.", function);
}

// Reads the raw bytes first and picks the layout from them. An entry that is missing or has a bad
// count or version leaves an empty list and still returns kzv_ok. An upgrade happens in memory;
// the stored entry keeps its old layout until the next save.
ZvStatus UserAlarms::read() {
  static constexpr const char* function = "Zv_UserAlarms_Read";
  AlarmsLock guard(m_mutex);
  if (!open_store(function)) return kzv_error;
  // save stores the records in use and no more, so the zeroed rest of this buffer becomes the
  // unused records when the whole block is copied.
  uint8_t raw[sizeof(ZvAlarmBlock)] = {};
  uint16_t length = 0;
  const ZvStatus status = Zv_Kv_Read(m_store, block_key, sizeof raw, &length, raw);
  if (status == kzv_kv_key_not_found) {
    Zv_DebugLog_Print(kzv_log_error, "%s: KV entry for alarm info not found!", function);
    purge(function);
    return kzv_ok;
  }
  if (status != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "%s: KV read of alarm info gave %d", function,
                      static_cast<int>(status));
  }

  // Versions 4 and 5 have the magic at byte 5 and the version at byte 6. The oldest layout has
  // neither: its count is byte 4 and its records start at byte 5.
  if (raw[5] == block_magic) {
    if (raw[6] == block_version) {
      std::memcpy(&m_block, raw, sizeof m_block);
      // The loops over the alarms trust count, so one above 17 would take them past the array.
      if (m_block.count >= kzv_user_alarms_max + 1) {
        invalid_entry("%s: Invalid V5 entry in KV store!", function);
        purge(function);
        return kzv_ok;
      }
    } else if (raw[6] == 4) {
      const uint8_t count = raw[16];
      clear();
      if (count > kzv_user_alarms_max) {
        invalid_entry("%s: Invalid V4 entry in KV store!", function);
        purge(function);
        return kzv_ok;
      }
      // The header fields are copied one by one to keep the magic and version that clear has set;
      // copying the old version along would make validate wipe the list.
      std::memcpy(&m_block.reference_time, raw, 4);
      std::memcpy(&m_block.key_mask, raw + 8, 4);
      std::memcpy(&m_block.next_id, raw + 12, 4);
      m_block.count = count;
      for (uint32_t i = 0; i < count; ++i) {
        // Old records are 37 bytes apart, so record 2 starts at 17 + 74 = 91. The two fields they
        // lack stay zero from clear.
        std::memcpy(&m_block.alarms[i], raw + header_size + v4_record_size * i, v4_record_size);
      }
      Zv_DebugLog_Print(kzv_log_info, "%s: Alarms migrated from V4 to V5.", function);
    } else {
      invalid_entry("%s: Invalid version in KV store!", function);
      purge(function);
      return kzv_ok;
    }
    read_map_v5(function);
    return kzv_ok;
  }

  const uint8_t count = raw[4];
  clear();
  if (count > v1_max_count) {
    invalid_entry("%s: Invalid V1 entry in KV store!", function);
    purge(function);
    return kzv_ok;
  }
  for (uint32_t i = 0; i < count; ++i) {
    ZvUserAlarm& alarm = m_block.alarms[i];
    std::memcpy(&alarm, raw + 5 + v1_record_size * i, v1_record_size);
    // The old record has no slot, and 0 would be a real one: a text key shared with another alarm.
    // The ids that follow run from 1, where clear set next_id.
    alarm.key_slot = no_key_slot;
    alarm.id = m_block.next_id++;
    alarm.change_counter = 1;
    alarm.index = static_cast<uint8_t>(i);
  }
  m_block.count = count;
  Zv_DebugLog_Print(kzv_log_info, "%s: Alarms migrated from V1 to V5.", function);

  uint8_t map[v1_map_size] = {};
  const ZvStatus map_status = Zv_Kv_Read(m_store, map_key, sizeof map, &length, map);
  // Without the map the owners are unknown, so the alarms just converted are dropped as well.
  if (map_status == kzv_kv_key_not_found) {
    purge(function);
    return kzv_ok;
  }
  if (map[0] > v1_max_count) {
    invalid_entry("%s: Invalid V1 entry in KV store!", function);
    purge(function);
    return kzv_ok;
  }
  m_map.count = map[0];
  for (uint32_t i = 0; i < m_map.count; ++i) {
    // Entry i has its index at byte 4 + 8i and its owner four bytes later; for entry 1 these are
    // bytes 12 and 16.
    m_map.entries[i].index = map[4 + 8 * i];
    std::memcpy(&m_map.entries[i].owner, map + 8 + 8 * i, 4);
  }
  return kzv_ok;
}

// Loads the owners for a block already in place. A missing map empties the alarms too, since
// nothing would say whose they are.
void UserAlarms::read_map_v5(const char* function) {
  uint16_t length = 0;
  ZvAlarmAppMap map{};
  const ZvStatus status = Zv_Kv_Read(m_store, map_key, sizeof map, &length, &map);
  if (status == kzv_kv_key_not_found) {
    purge(function);
    return;
  }
  if (status != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "%s: KV read of the alarm app map gave %d", function,
                      static_cast<int>(status));
  }
  // A count past the table would walk off the entries.
  map.count = std::min<uint8_t>(map.count, kzv_user_alarms_max);
  // The stored map ends after its last used entry, so the rest came back as zeros and would name
  // alarm 0.
  for (uint32_t i = map.count; i < kzv_user_alarms_max; ++i) map.entries[i] = {255, {}, 0};
  m_map = map;
}

void UserAlarms::save() {
  AlarmsLock guard(m_mutex);
  if (!open_store("Zv_UserAlarms_Save")) return;
  const uint32_t used = header_size + sizeof(ZvUserAlarm) * m_block.count;
  // Rounds up to the even length that the store takes: two alarms use 17 + 78 = 95 bytes and 96
  // are written. A full block is 680 bytes, already even, so the rounding cannot read past its
  // end.
  const uint16_t block_length = static_cast<uint16_t>((used + 1) & ~1u);
  if (Zv_Kv_Write(m_store, block_key, block_length, &m_block) != kzv_ok) {
    ASSERT_Log(17, 0, __FILE__, __LINE__, "Zv_UserAlarms_Save", "res == kzv_ok");
  }
  const uint16_t map_length = static_cast<uint16_t>(4 + 8 * m_map.count);
  if (Zv_Kv_Write(m_store, map_key, map_length, &m_map) != kzv_ok) {
    ASSERT_Log(17, 0, __FILE__, __LINE__, "Zv_UserAlarms_Save", "res == kzv_ok");
  }
}

// Repairs the list in memory and returns true when that calls for a save. Removals go through
// remove_locked, so listeners hear of them, while the wipe for a wrong magic or version is silent.
bool UserAlarms::validate() {
  static constexpr const char* function = "Zv_UserAlarms_Validate";
  AlarmsLock guard(m_mutex);
  if (m_block.magic != block_magic || m_block.version != block_version) {
    Zv_DebugLog_Print(kzv_log_error, "%s: Config doesn't match so we have to wipe all alarms!",
                      function);
    clear();
    return true;
  }
  const uint32_t now = m_clock.now_s();
  bool changed = false;
  bool clear_days = false;
  uint32_t index = 0;
  while (index < m_block.count) {
    ZvUserAlarm& alarm = m_block.alarms[index];
    const bool bad_slot = alarm.key_slot != no_key_slot && alarm.key_slot >= key_slot_count;
    if (alarm.alert_type > kzv_alert_timer || bad_slot) {
      // A type past the last one breaks the per-type counts and a slot past 31 the key mask.
      Zv_DebugLog_Print(kzv_log_warning,
                        "%s: Deleting alarm in index %d as alert type %u or key slot %u is "
                        "invalid!.",
                        function, static_cast<int>(index), alarm.alert_type, alarm.key_slot);
      ASSERT_Log(17, 0, __FILE__, __LINE__, function, "false");
      if (bad_slot) alarm.key_slot = no_key_slot;
      static_cast<void>(remove_locked(index, now));
      changed = true;
      // The next record has moved into this index, so the index stays; advancing would skip it.
      continue;
    }
    if (is_repeating(alarm) && (alarm.day_flags & 0x7F) == 0) {
      Zv_DebugLog_Print(kzv_log_warning,
                        "%s: Deleting alarm in index %d as days bits are invalid!.", function,
                        static_cast<int>(index));
      ASSERT_Log(17, 0, __FILE__, __LINE__, function, "false");
      static_cast<void>(remove_locked(index, now));
      changed = true;
      continue;
    }
    // Without the repeating bit, a day bit above Monday's marks the flags as wrong. One such
    // alarm, say with 0x04, resets the day flags of every non-repeating alarm, including those
    // that hold just 1.
    if (!is_repeating(alarm) && alarm.day_flags >= 2) {
      changed = true;
      clear_days = true;
    }
    // The reference is the time after which next_of looks for an enabled alarm's ring. Filling it
    // in does not count as a change, so it causes no save by itself.
    if (alarm.one_shot_time == 0 && alarm.reference == 0) alarm.reference = now;
    ++index;
  }
  if (clear_days) {
    for (uint32_t i = 0; i < m_block.count; ++i) {
      if (!is_repeating(m_block.alarms[i])) m_block.alarms[i].day_flags = 0;
    }
  }
  if (changed) ASSERT_Log(17, 0, __FILE__, __LINE__, function, "list_altered == false");
  return changed;
}

// Walks the owner map, not the alarms: alarms of apps that are no longer installed are removed,
// and map entries that lead nowhere are dropped. The result stays in memory until a save.
ZvStatus UserAlarms::clean() {
  static constexpr const char* function = "Zv_UserAlarms_Clean";
  ZvBitset128 installed{};
  // Asked before this function takes the lock, and a failure returns with the list untouched;
  // going on with an empty set would delete every app's alarms.
  if (const ZvStatus status = m_apps.installed(installed); status != kzv_ok) return status;
  AlarmsLock guard(m_mutex);
  const uint32_t now = m_clock.now_s();
  uint32_t position = 0;
  while (position < m_map.count) {
    const ZvAlarmAppMapEntry entry = m_map.entries[position];
    const uint32_t app = entry.owner;
    // The bound keeps the test within the 128 bits of the set; larger owner ids go on to the
    // checks below.
    if (app < 128 && Zvutil_Bitset128_Test(&installed, app) != 0) {
      ++position;
      continue;
    }
    if (zv_is_app_process(app) && entry.index < m_block.count) {
      Zv_DebugLog_Print(kzv_log_warning, "%s: Deleting alarm in index %d as app_id %d is invalid!.",
                        function, static_cast<int>(entry.index), static_cast<int>(app));
      ASSERT_Log(17, 0, __FILE__, __LINE__, function, "false");
      static_cast<void>(remove_locked(entry.index, now));
      // The removal also took out this map entry and moved the next one here, so the position
      // stays.
      continue;
    }
    if (zv_is_system_process(app)) {
      ++position;
      continue;
    }
    // Left over are app entries whose index names no alarm and owners that are neither app nor
    // system process. The map entry goes; no alarm is touched.
    ASSERT_Log(17, 0, __FILE__, __LINE__, function, "false");
    remove_map_entry(position);
  }
  return kzv_ok;
}

// Functions and listeners share one table, so a slot is free when both pointers are null.
// Registering the same function twice makes it run twice per event; a full table gives kzv_no_mem.
ZvStatus UserAlarms::register_callback(ZvUserAlarmsChangeCallback callback) {
  AlarmsLock guard(m_mutex);
  for (CallbackSlot& slot : m_callbacks) {
    if (slot.function == nullptr && slot.listener == nullptr) {
      slot.function = callback;
      return kzv_ok;
    }
  }
  return kzv_no_mem;
}

// Keeps a pointer to the listener, which therefore has to outlive the notifications.
ZvStatus UserAlarms::register_listener(ChangeListener& listener) {
  AlarmsLock guard(m_mutex);
  for (CallbackSlot& slot : m_callbacks) {
    if (slot.function == nullptr && slot.listener == nullptr) {
      slot.listener = &listener;
      return kzv_ok;
    }
  }
  return kzv_no_mem;
}

// Event 0 is a change, 1 a new alarm and 2 a removal. Callers hold the lock and have finished the
// edit, so a callback that reads the list sees the new state. For a change, the id carries the
// counter from before the edit.
void UserAlarms::notify(uint32_t time, uint32_t event, const ZvAlarmId* id) {
  for (const CallbackSlot& slot : m_callbacks) {
    if (slot.function != nullptr) slot.function(time, event, id);
    if (slot.listener != nullptr) slot.listener->alarms_changed(time, event, id);
  }
}

uint32_t UserAlarms::count() {
  AlarmsLock guard(m_mutex);
  return m_block.count;
}

bool UserAlarms::get(uint32_t index, ZvUserAlarm& out) {
  AlarmsLock guard(m_mutex);
  if (index >= m_block.count) return false;
  out = m_block.alarms[index];
  return true;
}

// Returns a pointer to a copy, not into the block, because a removal shifts the records there. get
// fills the caller's own copy instead.
const ZvUserAlarm* UserAlarms::record(uint32_t index) {
  AlarmsLock guard(m_mutex);
  if (index >= m_block.count) return nullptr;
  m_returned = m_block.alarms[index];
  return &m_returned;
}

// Returns 0 when the map has no entry for the index.
ZvProcessId UserAlarms::owner(uint32_t index) {
  AlarmsLock guard(m_mutex);
  for (uint32_t i = 0; i < m_map.count; ++i) {
    if (m_map.entries[i].index == index) return m_map.entries[i].owner;
  }
  return 0;
}

// out_index is set for Found alone. Stale means that the alarm exists but was edited since the
// caller got its id, which then stays as it was; Absent zeroes it.
Lookup UserAlarms::find(ZvAlarmId& id, bool check_counter, uint32_t& out_index) {
  AlarmsLock guard(m_mutex);
  for (uint32_t i = 0; i < m_block.count; ++i) {
    const ZvUserAlarm& alarm = m_block.alarms[i];
    if (alarm.id != id.id) continue;
    if (check_counter && alarm.change_counter != id.change_counter) return Lookup::Stale;
    out_index = i;
    return Lookup::Found;
  }
  id = {0, 0};
  return Lookup::Absent;
}

const ZvUserAlarm* UserAlarms::find_record(ZvAlarmId& id, bool check_counter) {
  AlarmsLock guard(m_mutex);
  uint32_t index = 0;
  if (find(id, check_counter, index) != Lookup::Found) return nullptr;
  m_returned = m_block.alarms[index];
  return &m_returned;
}

// Adds a copy of the record at the end of the list, owned by the calling process. Bookkeeping
// fields given by the caller are overwritten, and the caller's record is not updated: the new id
// is passed on through the notification.
ZvStatus UserAlarms::set_new(const ZvUserAlarm& alarm, uint32_t time) {
  AlarmsLock guard(m_mutex);
  if (m_block.count >= kzv_user_alarms_max) return kzv_invalid_param;
  if (is_repeating(alarm) && (alarm.day_flags & 0x7F) == 0) {
    ASSERT_Log(17, 0, __FILE__, __LINE__, "Zv_UserAlarms_SetNew", "0");
    return kzv_error;
  }
  ZvUserAlarm record = alarm;
  const ZvProcessId owner = Zv_Vos_ProcessGetCurrentId();
  if (record.one_shot_time != 0) {
    // A one-shot alarm's time of day follows from its date, whatever the caller put there.
    set_time_of_day(record, local_seconds_of_day(record.one_shot_time));
  }
  record.auto_snoozes = 0;
  record.snoozes = 0;
  record.key_slot = no_key_slot;
  record.token_length = 0;
  record.message_length = 0;
  record.reference = time;
  record.change_counter = 1;
  record.ringing = 0;
  record.smart_rang_early = 0;
  // Taken before the count goes up: with three alarms stored, the new one gets index 3.
  record.index = m_block.count;
  record.id = m_block.next_id++;
  m_block.alarms[m_block.count++] = record;

  bool mapped = false;
  // A leftover entry for this index is taken over instead of adding a second, since owner returns
  // the first match.
  for (uint32_t i = 0; i < m_map.count && !mapped; ++i) {
    if (m_map.entries[i].index == record.index) {
      m_map.entries[i].owner = owner;
      mapped = true;
    }
  }
  if (!mapped && m_map.count < kzv_user_alarms_max) {
    m_map.entries[m_map.count++] = {record.index, {}, owner};
  }
  const ZvAlarmId id{record.id, record.change_counter};
  notify(time, 1, &id);
  return kzv_ok;
}

// Replaces a record but keeps its identity. The stored id, counter and index are copied in before
// the comparison, so an edit that changes nothing returns kzv_ok without a new counter or a
// notification.
ZvStatus UserAlarms::set_alarm(uint32_t index, const ZvUserAlarm& alarm, uint32_t time) {
  AlarmsLock guard(m_mutex);
  if (index >= m_block.count) return kzv_error;
  ZvUserAlarm& stored = m_block.alarms[index];
  ZvUserAlarm record = alarm;
  // Once the alarm has been snoozed, the one-shot time no longer overwrites the time of day given
  // in the record.
  if (record.one_shot_time != 0 && record.snoozes == 0) {
    set_time_of_day(record, local_seconds_of_day(record.one_shot_time));
  }
  record.id = stored.id;
  record.change_counter = stored.change_counter;
  record.index = static_cast<uint8_t>(index);
  // Comparing bytes works because the record is packed and has no padding.
  if (std::memcmp(&record, &stored, sizeof record) == 0) return kzv_ok;
  if (is_repeating(record) && (record.day_flags & 0x7F) == 0) {
    ASSERT_Log(17, 0, __FILE__, __LINE__, "Zv_UserAlarms_SetAlarm", "0");
    return kzv_error;
  }
  // Listeners know the alarm by its old counter: if it was 4, they are told 4 while the record now
  // holds 5.
  const ZvAlarmId before{stored.id, stored.change_counter};
  ++record.change_counter;
  if (!is_enabled(stored) && is_enabled(record)) {
    record.smart_rang_early = 0;
    record.reference = time;
  }
  stored = record;
  notify(time, 0, &before);
  return kzv_ok;
}

ZvStatus UserAlarms::enable(uint32_t index, bool on, uint32_t time) {
  AlarmsLock guard(m_mutex);
  if (index >= m_block.count) return kzv_error;
  ZvUserAlarm& stored = m_block.alarms[index];
  // Asking for the state the alarm already has is an error and leaves counter and listeners alone.
  if (is_enabled(stored) == on) return kzv_error;
  const ZvAlarmId before{stored.id, stored.change_counter};
  ++stored.change_counter;
  set_enabled(stored, on);
  if (on) {
    stored.smart_rang_early = 0;
    // Ring times up to the moment of enabling are thereby treated as past.
    stored.reference = time;
  }
  notify(time, 0, &before);
  return kzv_ok;
}

ZvStatus UserAlarms::remove(uint32_t index, uint32_t time) {
  AlarmsLock guard(m_mutex);
  return remove_locked(index, time);
}

// Closes the gap in the map and marks the freed last entry unused. The indices held by the other
// entries are not adjusted, which is left to remove_locked when an alarm really goes.
void UserAlarms::remove_map_entry(uint32_t position) {
  if (position >= m_map.count) return;
  for (uint32_t i = position; i + 1 < kzv_user_alarms_max; ++i) {
    m_map.entries[i] = m_map.entries[i + 1];
  }
  m_map.entries[kzv_user_alarms_max - 1] = {255, {}, 0};
  --m_map.count;
}

// Needs the lock. Deletes the alarm's texts, closes the gap in the list and then brings the map in
// line. A text that cannot be deleted is logged and does not stop the removal.
ZvStatus UserAlarms::remove_locked(uint32_t index, uint32_t time) {
  if (index >= m_block.count) return kzv_error;
  // Copied because the shift below overwrites the record, whose id the notification still needs.
  const ZvUserAlarm alarm = m_block.alarms[index];
  const ZvAlarmId id{alarm.id, alarm.change_counter};
  if (alarm.key_slot < key_slot_count) {
    if (alarm.token_length != 0 &&
        Zv_Kv_Delete(m_store, static_cast<uint16_t>(token_key_base + alarm.key_slot)) != kzv_ok) {
      Zv_DebugLog_Print(kzv_log_error, "Could not delete Alert Token");
    }
    if (alarm.message_length != 0 &&
        Zv_Kv_Delete(m_store, static_cast<uint16_t>(message_key_base + alarm.key_slot)) !=
            kzv_ok) {
      Zv_DebugLog_Print(kzv_log_error, "Could not delete Alert Message");
    }
    m_block.key_mask &= ~(1u << alarm.key_slot);
  }
  for (uint32_t i = index; i + 1 < m_block.count; ++i) {
    m_block.alarms[i] = m_block.alarms[i + 1];
    // Each moved record must carry its new position. Removing index 1 of four moves records 2 and
    // 3 to 1 and 2, and the last place is zeroed.
    m_block.alarms[i].index = static_cast<uint8_t>(i);
  }
  m_block.alarms[m_block.count - 1] = ZvUserAlarm{};
  --m_block.count;

  // The entry has to go before the others are lowered; otherwise the one for index + 1 would
  // become index and two entries would match.
  for (uint32_t i = 0; i < m_map.count; ++i) {
    if (m_map.entries[i].index == index) {
      remove_map_entry(i);
      break;
    }
  }
  for (uint32_t i = 0; i < m_map.count; ++i) {
    uint8_t& mapped = m_map.entries[i].index;
    if (mapped == 255 || mapped <= index) continue;
    --mapped;
  }
  notify(time, 2, &id);
  return kzv_ok;
}

void UserAlarms::remove_all(uint32_t time) {
  AlarmsLock guard(m_mutex);
  clear();
  notify(time, 2, nullptr);
}

// Expects an open store and a text that is not null. Length 5 is written as 6 bytes and length 4
// as 4.
ZvStatus UserAlarms::write_text(uint16_t key, const char* text, uint16_t length) {
  // An odd length is padded with a zero byte: the store takes even lengths only, and cutting
  // the text would lose its last byte. The record keeps the true length.
  uint8_t buffer[kzv_kv_max_value_length] = {};
  const uint32_t padded = (static_cast<uint32_t>(length) + 1) & ~1u;
  if (padded > sizeof buffer) return kzv_kv_invalid_length;
  std::memcpy(buffer, text, length);
  return Zv_Kv_Write(m_store, key, static_cast<uint16_t>(padded), buffer);
}

// Both texts of an alarm share one slot: the token is under 4096 plus the slot and the message
// under 4116 plus the slot, so 20 slots keep the two ranges apart. A null or empty text leaves the
// stored one in place. Each text written raises the change counter, so setting both adds 2 and
// makes ids handed out earlier stale. No listener is told.
ZvStatus UserAlarms::set_msg_and_token(uint32_t index, const char* message,
                                       uint16_t message_length, const char* token,
                                       uint16_t token_length) {
  static constexpr const char* function = "Zv_UserAlarms_SetMsgAndToken";
  AlarmsLock guard(m_mutex);
  if (index >= m_block.count) return kzv_error;
  ZvUserAlarm& alarm = m_block.alarms[index];
  // The type is checked before a slot is taken, so a refused alarm leaves no slot marked.
  if (alarm.alert_type < kzv_alert_alarm || alarm.alert_type > kzv_alert_timer) {
    Zv_DebugLog_Print(kzv_log_error, "%s: Not an alert", function);
    return kzv_error;
  }
  if (!open_store(function)) return kzv_no_mem;
  if (alarm.key_slot == no_key_slot) {
    // Takes the lowest free bit: with slots 0, 1 and 3 in use, slot 2 is chosen.
    uint8_t slot = 0;
    while (slot < key_slot_count && (m_block.key_mask & (1u << slot)) != 0) ++slot;
    if (slot == key_slot_count) {
      Zv_DebugLog_Print(kzv_log_error, "%s: Could not find key", function);
      return kzv_no_mem;
    }
    m_block.key_mask |= 1u << slot;
    alarm.key_slot = slot;
  }
  if (token != nullptr && token_length != 0) {
    if (write_text(static_cast<uint16_t>(token_key_base + alarm.key_slot), token, token_length) !=
        kzv_ok) {
      Zv_DebugLog_Print(kzv_log_error, "%s: KV store write for Alert Token failed", function);
      return kzv_no_mem;
    }
    ++alarm.change_counter;
    alarm.token_length = token_length;
  }
  if (message != nullptr && message_length != 0) {
    if (write_text(static_cast<uint16_t>(message_key_base + alarm.key_slot), message,
                   message_length) != kzv_ok) {
      Zv_DebugLog_Print(kzv_log_error, "%s: KV store write for Alert Message failed", function);
      return kzv_no_mem;
    }
    ++alarm.change_counter;
    alarm.message_length = message_length;
  }
  return kzv_ok;
}

// Serves both texts. A null buffer asks for the length: kzv_kv_more_data_than_allocated means
// there is a text, kzv_kv_key_not_found that there is none. That length excludes the terminating
// zero, so a buffer needs one byte more to hold the whole text.
ZvStatus UserAlarms::read_text(uint32_t index, bool token, uint16_t size, char* buffer,
                               uint16_t* out_length) {
  AlarmsLock guard(m_mutex);
  if (index >= m_block.count) return kzv_invalid_param;
  const ZvUserAlarm& alarm = m_block.alarms[index];
  if (alarm.key_slot >= key_slot_count) return kzv_kv_key_not_found;
  const uint16_t stored = token ? alarm.token_length : alarm.message_length;
  if (buffer == nullptr) {
    if (out_length != nullptr) *out_length = stored;
    return stored != 0 ? kzv_kv_more_data_than_allocated : kzv_kv_key_not_found;
  }
  if (size == 0) return kzv_invalid_param;
  if (!open_store("Zv_UserAlarms_GetToken")) return kzv_error;
  const uint16_t key =
      static_cast<uint16_t>((token ? token_key_base : message_key_base) + alarm.key_slot);
  uint16_t length = 0;
  ZvStatus status = Zv_Kv_Read(m_store, key, size, &length, buffer);
  // A buffer that is too small is no failure here; the text is cut to fit and terminated below.
  if (status == kzv_kv_more_data_than_allocated) status = kzv_ok;
  if (status != kzv_ok) {
    buffer[0] = '\0';
    if (out_length != nullptr) *out_length = 0;
    return status;
  }
  // Texts stored with a padding byte read back at their true length; older stores kept the
  // text cut to an even length and read back as stored.
  const uint16_t data = std::min({length, stored, size});
  // The length reported counts the terminator. A text of 5 in a buffer of 10 gives 6; in a buffer
  // of 4 it gives 4, with three characters kept.
  uint16_t given = size;
  if (data < size) {
    buffer[data] = '\0';
    given = static_cast<uint16_t>(data + 1);
  } else {
    buffer[size - 1] = '\0';
  }
  if (out_length != nullptr) *out_length = given;
  return kzv_ok;
}

ZvStatus UserAlarms::get_token(uint32_t index, uint16_t size, char* buffer, uint16_t* out_length) {
  return read_text(index, true, size, buffer, out_length);
}

ZvStatus UserAlarms::get_message(uint32_t index, uint16_t size, char* buffer,
                                 uint16_t* out_length) {
  return read_text(index, false, size, buffer, out_length);
}

// Tries the alarm's days in the local week of from, moves each candidate past the reference and
// past from, and returns the earliest, or 0 for none. An alarm that does not repeat has one
// candidate, on the weekday of from.
uint32_t UserAlarms::next_of(const ZvUserAlarm& alarm, uint32_t from, bool include_disabled) {
  const bool enabled = is_enabled(alarm);
  if (!enabled && !include_disabled) return 0;
  // The field has 31 bits and can hold more than a day.
  const uint32_t tod = time_of_day(alarm) % seconds_per_day;
  const LocalTime local = to_local(m_clock, from);
  // The day number of the week's Sunday: weekday 3 goes back three days.
  const int64_t week_start = local.days - local.weekday;
  // A disabled alarm's own reference dates from when it was last on, so from takes its place.
  const int64_t reference = enabled ? alarm.reference : from;
  const bool repeats = is_repeating(alarm);
  const int64_t step = repeats ? 7 : 1;
  int64_t best = 0;
  for (uint32_t weekday = 0; weekday < 7; ++weekday) {
    if (repeats ? (alarm.day_flags & day_bit(weekday)) == 0 : weekday != local.weekday) continue;
    int64_t day = week_start + weekday;
    int64_t candidate = to_utc(m_clock, day, tod);
    if (candidate <= reference) {
      // Jump close to the reference first: it may lie far ahead of the week of `from`.
      day += (reference - candidate) / (step * seconds_per_day) * step;
      candidate = to_utc(m_clock, day, tod);
      // The jump rounds down, so a step may be left to do. With weekly steps and a reference 20
      // days ahead, the jump covers 14 days and this loop adds 7. Converting every day anew
      // applies the time of day to that local day instead of adding fixed seconds.
      while (candidate <= reference) {
        day += step;
        candidate = to_utc(m_clock, day, tod);
      }
    }
    if (candidate - from < 1) {
      day += 7;
      candidate = to_utc(m_clock, day, tod);
    }
    if (best == 0 || candidate < best) best = candidate;
  }
  return best > UINT32_MAX ? 0 : static_cast<uint32_t>(best);
}

// Finds the earliest ring after from and sets a mask bit for every alarm that rings at that
// second. A non-zero limit narrows the search to one-shot times up to and including it. When
// nothing qualifies, out is left alone and the result is kzv_no_mem.
ZvStatus UserAlarms::get_next(uint32_t from, uint32_t limit, ZvUserAlarmNext& out,
                              bool include_disabled) {
  AlarmsLock guard(m_mutex);
  uint64_t best_distance = 0;
  uint32_t best_time = 0;
  uint32_t mask = 0;
  for (uint32_t i = 0; i < m_block.count; ++i) {
    const ZvUserAlarm& alarm = m_block.alarms[i];
    // A disabled alarm never rings, whether or not it has a one-shot time.
    if (!is_enabled(alarm) && !include_disabled) continue;
    uint32_t candidate = 0;
    if (alarm.one_shot_time != 0) {
      if (alarm.one_shot_time <= from || (limit != 0 && alarm.one_shot_time > limit)) continue;
      candidate = alarm.one_shot_time;
    } else {
      if (limit != 0) continue;
      candidate = next_of(alarm, from, include_disabled);
      // 0 means no ring time; taken as a time, it would make the distance wrap.
      if (candidate == 0) continue;
    }
    const uint64_t distance = static_cast<uint64_t>(candidate) - from;
    if (mask == 0 || distance < best_distance) {
      best_distance = distance;
      best_time = candidate;
      // An earlier alarm starts the mask afresh. Alarms 0 and 2 at the same second give binary
      // 101; if alarm 3 is earlier, the mask becomes 1000.
      mask = 1u << i;
    } else if (distance == best_distance) {
      mask |= 1u << i;
    }
  }
  if (mask == 0) return kzv_no_mem;
  const LocalTime local = to_local(m_clock, best_time);
  out = {best_time, local.seconds, local.weekday, mask};
  return kzv_ok;
}

// Works from the time of day and day flags alone: enabled state, reference and one-shot time play
// no part. It takes no lock because it reads the record passed in, not the list.
uint32_t UserAlarms::next_trigger(const ZvUserAlarm& alarm, uint32_t time) {
  const uint32_t tod = time_of_day(alarm) % seconds_per_day;
  const LocalTime local = to_local(m_clock, time);
  int64_t day = local.days;
  uint32_t weekday = local.weekday;
  // An alarm set for exactly this second counts as past and moves to the next day.
  if (local.seconds >= tod) {
    ++day;
    weekday = (weekday + 1) % 7;
  }
  if (is_repeating(alarm)) {
    // Seven steps see every weekday, so the loop ends even with no day set. On a Wednesday at
    // 08:00, a Monday alarm for 07:00 starts from Thursday and moves on four days.
    for (int step = 0; step < 7 && (alarm.day_flags & day_bit(weekday)) == 0; ++step) {
      ++day;
      weekday = (weekday + 1) % 7;
    }
  }
  const int64_t utc = to_utc(m_clock, day, tod);
  return utc > UINT32_MAX ? 0 : static_cast<uint32_t>(utc);
}

// Pulls back alarm references that lie after the new time, so that alarms do not stay silent until
// the clock catches up. With time 4000, a reference of 5000 becomes 4000 and one of 3000 stays.
void UserAlarms::set_reference_time(uint32_t time) {
  AlarmsLock guard(m_mutex);
  m_block.reference_time = time;
  // 0 means "nothing processed yet": it leaves the alarms' own references alone.
  if (time == 0) return;
  for (uint32_t i = 0; i < m_block.count; ++i) {
    // By value: the packed record's fields are not aligned.
    if (m_block.alarms[i].reference > time) m_block.alarms[i].reference = time;
  }
}

uint32_t UserAlarms::reference_time() {
  AlarmsLock guard(m_mutex);
  return m_block.reference_time;
}

uint32_t UserAlarms::local_seconds_of_day(uint32_t time) { return to_local(m_clock, time).seconds; }

// Counts from Sunday midnight: Tuesday 01:00 is 2 * 86400 + 3600 = 176400.
uint32_t UserAlarms::local_seconds_of_week(uint32_t time) {
  const LocalTime local = to_local(m_clock, time);
  return local.weekday * seconds_per_day + local.seconds;
}

}  // namespace zv::services::alarm
