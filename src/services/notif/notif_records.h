#pragma once
// A notification's records: the slot as the store keeps it in memory, its image in store 120,
// and the six texts of its attribute buffer with the length field each has in the slot.

#include <cstdint>

// Slot index in bits 24..31, a store-wide sequence number (1..0xFFFFFE) in bits 0..23.
using ZvNotifHandle = uint32_t;

inline constexpr uint8_t NOTIF_INVALID_IDX = 255;
inline constexpr uint32_t kzv_notif_max = 30;

// One slot. On disk the attribute pointer is a 4-byte field (see ZvNotifStoredRecord).
struct ZvNotifRecord {
  uint32_t handle;  // 0 when free
  uint8_t next;
  uint8_t prev;
  uint8_t flags;
  uint8_t flags2;
  uint8_t category;
  uint8_t spare0;
  uint16_t primaryLength;  // every length counts the terminating zero; 0 none
  uint16_t secondaryLength;
  uint16_t subtitleLength;
  uint16_t positiveLength;
  uint16_t negativeLength;
  uint16_t appNameLength;
  uint8_t appIconId;
  uint8_t spare1;
  uint16_t crc;
  uint8_t spare2[2];
  uint32_t uid;
  uint32_t tick;
  uint32_t allocMs;
  uint32_t datetime;
  uint32_t sortTime;
  uint32_t appKey;
  uint8_t* attributes;
};

// The persisted form of a slot record: the same fields, the pointer as a meaningless word.
struct ZvNotifRecordImage {
  uint32_t handle;
  uint8_t next;
  uint8_t prev;
  uint8_t flags;
  uint8_t flags2;
  uint8_t category;
  uint8_t spare0;
  uint16_t primaryLength;
  uint16_t secondaryLength;
  uint16_t subtitleLength;
  uint16_t positiveLength;
  uint16_t negativeLength;
  uint16_t appNameLength;
  uint8_t appIconId;
  uint8_t spare1;
  uint16_t crc;
  uint8_t spare2[2];
  uint32_t uid;
  uint32_t tick;
  uint32_t allocMs;
  uint32_t datetime;
  uint32_t sortTime;
  uint32_t appKey;
  uint32_t attributes;
};
static_assert(sizeof(ZvNotifRecordImage) == 56);

// The value of key slot + 1 in store 120.
struct ZvNotifStoredRecord {
  uint8_t version;  // 10
  uint8_t zero;
  uint8_t reserved[2];
  ZvNotifRecordImage record;
  char primary[81];
  char secondary[509];
  char subtitle[51];
  char positive[17];
  char negative[17];
  char app_name[17];
};
static_assert(sizeof(ZvNotifStoredRecord) == 752);

// The texts of a notification, each an area of its attribute buffer.
enum class NotifText : uint8_t { Secondary, Primary, AppName, Positive, Negative, Subtitle };

struct NotifTextArea {
  uint16_t offset;
  uint16_t size;  // the longest text plus its zero
  bool ellipsis;  // a text cut to the area ends in "..."
};

inline constexpr uint32_t kzv_notif_buffer_size = 692;

// By NotifText.
inline constexpr NotifTextArea notif_text_areas[] = {
    {0, 509, true},    // secondary message
    {509, 81, false},  // primary message
    {590, 17, false},  // app display name
    {607, 17, false},  // positive action label
    {624, 17, false},  // negative action label
    {641, 51, true},   // subtitle
};

constexpr const NotifTextArea& notif_text_area(NotifText text) {
  return notif_text_areas[static_cast<uint8_t>(text)];
}

// The slot's length field of a text (counting the terminating zero; 0: never set).
uint16_t& notif_text_length(ZvNotifRecord& slot, NotifText text);
uint16_t notif_text_length(const ZvNotifRecord& slot, NotifText text);
