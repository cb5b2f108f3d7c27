#pragma once
// The user alarm records as they are stored (key 260 of store 112, the alarm-to-app map under
// key 1072) and as the alarm manager hands them to its clients.

#include <cstdint>

#include "base/vos/thread.h"

enum ZvAlertType : uint32_t {
  kzv_alert_classic_alarm = 0,
  kzv_alert_alarm = 1,
  kzv_alert_reminder = 2,
  kzv_alert_timer = 3,
  kzv_alert_all_alerts = 5,
  kzv_alert_all_types = 6,
};

#pragma pack(push, 1)

// One alarm, 39 bytes little-endian.
struct ZvUserAlarm {
  uint32_t time_flags;  // bit 0 enabled; bits 1-31 local seconds of the day
  uint16_t snooze_length;
  uint8_t snooze_allowance;
  uint8_t day_flags;  // bit 0 Monday .. bit 6 Sunday; bit 7 repeating
  uint32_t one_shot_time;
  uint32_t id;
  uint32_t change_counter;
  uint32_t alert_type;
  uint8_t ringing;
  uint8_t index;
  uint8_t auto_snoozes;
  uint8_t snoozes;
  uint8_t key_slot;  // 0..19, 255 none
  uint16_t token_length;
  uint16_t message_length;
  uint32_t reference;
  uint8_t smart_rang_early;
  uint8_t smart_window;  // minutes
};
static_assert(sizeof(ZvUserAlarm) == 39);

inline constexpr uint32_t kzv_user_alarms_max = 17;

struct ZvAlarmBlock {
  uint32_t reference_time;
  uint8_t reserved0;
  uint8_t magic;
  uint8_t version;
  uint8_t reserved1;
  uint32_t key_mask;
  uint32_t next_id;
  uint8_t count;
  ZvUserAlarm alarms[kzv_user_alarms_max];
};
static_assert(sizeof(ZvAlarmBlock) == 680);

struct ZvAlarmAppMapEntry {
  uint8_t index;  // 255 unused
  uint8_t reserved[3];
  uint32_t owner;
};

struct ZvAlarmAppMap {
  uint8_t count;
  uint8_t reserved[3];
  ZvAlarmAppMapEntry entries[kzv_user_alarms_max];
};
static_assert(sizeof(ZvAlarmAppMap) == 140);

#pragma pack(pop)

struct ZvAlarmId {
  uint32_t id;
  uint32_t change_counter;
};

// The next alarm of the list: its time, time of day, weekday (Sunday 0) and the mask of the
// indices that ring then.
struct ZvUserAlarmNext {
  uint32_t time;
  uint32_t time_of_day;
  uint32_t weekday;
  uint32_t mask;
};

struct ZvAlarmInfo {
  ZvAlarmId id;
  uint32_t time_of_day;
  uint16_t day_flags;
  uint16_t snooze_length;
  uint8_t snooze_allowance;
  uint8_t enabled;
  uint32_t one_shot_time;
  uint32_t alert_type;
  uint8_t smart_window;
  uint8_t ringing;
  int16_t snooze_timing;
  uint16_t snooze_count;
  uint16_t auto_snooze_count;
  uint32_t reference;
  uint8_t smart_rang_early;
};

// The payload of message 31 (kzv_msg_alarm).
struct ZvAlarmEvent {
  uint32_t channel;
  uint32_t reserved0;
  ZvAlarmId id;
  uint32_t time;
  uint32_t reserved1;
};
static_assert(sizeof(ZvAlarmEvent) == 24);

enum ZvAlarmEventType : uint16_t {
  kzv_alarm_event_changed = 0,
  kzv_alarm_event_rings = 1,
  kzv_alarm_event_timer = 2,
};

struct ZvAlarmTimerInfo {
  uint32_t index;
  uint32_t state;
  uint32_t value;
  uint32_t period;
  uint8_t stop;
  uint8_t notify;
};

using ZvUserAlarmsChangeCallback = void (*)(uint32_t time, uint32_t event, const ZvAlarmId* id);

namespace zv::services::alarm {

inline constexpr uint8_t block_magic = 0xAA;
inline constexpr uint8_t block_version = 5;
inline constexpr uint16_t block_key = 260;
inline constexpr uint16_t map_key = 1072;
inline constexpr uint16_t token_key_base = 4096;
inline constexpr uint16_t message_key_base = 4116;
inline constexpr uint8_t key_slot_count = 20;
inline constexpr uint8_t no_key_slot = 255;
inline constexpr uint8_t repeating = 0x80;
inline constexpr uint32_t seconds_per_day = 86'400;
inline constexpr uint32_t seconds_per_week = 604'800;

inline bool is_enabled(const ZvUserAlarm& alarm) { return (alarm.time_flags & 1u) != 0; }
inline uint32_t time_of_day(const ZvUserAlarm& alarm) { return alarm.time_flags >> 1; }
inline bool is_repeating(const ZvUserAlarm& alarm) { return (alarm.day_flags & repeating) != 0; }
inline void set_enabled(ZvUserAlarm& alarm, bool on) {
  alarm.time_flags = (alarm.time_flags & ~1u) | (on ? 1u : 0u);
}
inline void set_time_of_day(ZvUserAlarm& alarm, uint32_t seconds) {
  alarm.time_flags = (alarm.time_flags & 1u) | (seconds << 1);
}
inline uint64_t id_word(ZvAlarmId id) {
  return (static_cast<uint64_t>(id.change_counter) << 32) | id.id;
}

}  // namespace zv::services::alarm
