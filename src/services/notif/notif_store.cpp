#include "services/notif/notif_store.h"

#include <algorithm>
#include <cstring>

#include "base/msg_types.h"
#include "base/sys/assert.h"
#include "base/sys/debug_log.h"
#include "base/util/calendar.h"
#include "base/util/crc.h"
#include "base/util/text_util.h"

namespace zv::services {

namespace {

constexpr uint32_t notif_module = 26;
constexpr uint32_t attr_module = 3;
constexpr char source_path[] = "../../zv_private/zv_system/zvsys_notification";
constexpr uint8_t category_call = 1;
constexpr uint8_t category_clock_sorted = 5;
constexpr uint8_t category_max = 11;
constexpr uint8_t icon_max = 22;
constexpr uint32_t sequence_limit = 0xFFFFFF;
constexpr uint32_t call_lifetime_ms = 20'000;
constexpr uint32_t max_age_s = 86'400;

[[noreturn]] void fatal(int line, const char* function, const char* message) {
  ZV_Assert_Fatal(source_path, line, function, message,
                  reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
}

}  // namespace

void NotifStore::Events::add(uint16_t event, ZvNotifHandle handle) {
  if (count < list.size()) list[count++] = {event, handle};
}

NotifStore::NotifStore(NotifHost& host) : m_host(host) {}

NotifStore::~NotifStore() NO_THREAD_SAFETY_ANALYSIS {
  if (!m_initialised) return;
  for (ZvNotifRecord& slot : m_slots) {
    if (slot.attributes != nullptr) m_buffers.give_back(slot.attributes);
    slot.attributes = nullptr;
  }
  static_cast<void>(Zvutil_MsgMgr_Shutdown(&m_observers));
  static_cast<void>(Zv_Vos_MutexDelete(&m_observer_lock));
  static_cast<void>(Zv_Vos_MutexDelete(&m_bt_lock));
  static_cast<void>(Zv_Vos_MutexDelete(&m_lock));
}

void NotifStore::init(ZvVosChannelRelease release) {
  if (Zv_Vos_MutexCreate(&m_lock, "notification center lock") != kzv_ok ||
      Zv_Vos_MutexCreate(&m_bt_lock, "bt notif lock") != kzv_ok ||
      Zv_Vos_MutexCreate(&m_observer_lock, "notif observers") != kzv_ok) {
    fatal(__LINE__, "Zvsys_Notif_Init", "mutex");
  }
  {
    vos::VosMutexGuard guard(m_lock);
    if (!m_buffers.create()) fatal(__LINE__, "Zvsys_Notif_Init", "pool");
    if (m_persistence.open() != kzv_ok) fatal(__LINE__, "Zvsys_Notif_Init", "kv store");
  }
  m_initialised = true;
  {
    vos::VosMutexGuard observers(m_observer_lock);
    m_observers.client_count = static_cast<uint16_t>(m_clients.size());
    m_observers.msg_type = kzv_msg_notification;
    m_observers.module = notif_module;
    m_observers.clients = m_clients.data();
    m_observers.change_callback = nullptr;
    m_observers.system_only_mask = 0;
    m_observers.allowed_mask = 0x000F;
    m_observers.active_mask = 0;
    m_release = release;
  }

  vos::VosMutexGuard guard(m_lock);
  for (uint8_t i = 0; i < slot_count; ++i) {
    m_slots[i] = ZvNotifRecord{};
    m_slots[i].next = i + 1u < slot_count ? static_cast<uint8_t>(i + 1) : NOTIF_INVALID_IDX;
    m_slots[i].prev = NOTIF_INVALID_IDX;
  }
  m_alloc_head = m_alloc_tail = NOTIF_INVALID_IDX;
  m_free_head = 0;
  m_sequence = 0;
  m_unseen = 0;
  m_posted = 0;
  m_tick = 0;

  // Slot i comes back in slot i, so its store key stays its own.
  for (uint8_t i = 0; i < slot_count; ++i) {
    const ZvNotifHandle handle = allocate_locked(i);
    ZV_VERIFY(handle != 0 && (handle >> 24) == i);
    if (read_from_flash(i) != kzv_ok) {
      m_slots[i].flags |= flag_delete_pending;
      continue;
    }
    static_cast<void>(reorder(i));
    if ((m_slots[i].flags & flag_posted) != 0) ++m_posted;
  }
  // From the last slot down, so that the free list runs from the lowest free slot up.
  for (int i = static_cast<int>(slot_count) - 1; i >= 0; --i) {
    if ((m_slots[i].flags & flag_delete_pending) != 0) {
      static_cast<void>(delete_slot(static_cast<uint8_t>(i), nullptr));
    }
  }
}

bool NotifStore::valid(ZvNotifHandle handle) const {
  return handle != 0 && handle < (slot_count << 24) && m_slots[handle >> 24].handle == handle;
}

ZvNotifRecord* NotifStore::slot_of(ZvNotifHandle handle) {
  return valid(handle) ? &m_slots[handle >> 24] : nullptr;
}

uint8_t NotifStore::index_of(const ZvNotifRecord& slot) const {
  return static_cast<uint8_t>(slot.handle >> 24);
}

// ---- lists

void NotifStore::append(uint8_t index) {
  ZvNotifRecord& slot = m_slots[index];
  slot.prev = m_alloc_tail;
  slot.next = NOTIF_INVALID_IDX;
  if (m_alloc_tail != NOTIF_INVALID_IDX) {
    m_slots[m_alloc_tail].next = index;
  } else {
    m_alloc_head = index;
  }
  m_alloc_tail = index;
}

void NotifStore::unlink(uint8_t index) {
  ZvNotifRecord& slot = m_slots[index];
  if (slot.prev != NOTIF_INVALID_IDX) {
    m_slots[slot.prev].next = slot.next;
  } else {
    m_alloc_head = slot.next;
  }
  if (slot.next != NOTIF_INVALID_IDX) {
    m_slots[slot.next].prev = slot.prev;
  } else {
    m_alloc_tail = slot.prev;
  }
  slot.prev = slot.next = NOTIF_INVALID_IDX;
}

void NotifStore::insert_after(uint8_t index, uint8_t after) {
  ZvNotifRecord& slot = m_slots[index];
  const uint8_t next = after == NOTIF_INVALID_IDX ? m_alloc_head : m_slots[after].next;
  slot.prev = after;
  slot.next = next;
  if (after == NOTIF_INVALID_IDX) {
    m_alloc_head = index;
  } else {
    m_slots[after].next = index;
  }
  if (next == NOTIF_INVALID_IDX) {
    m_alloc_tail = index;
  } else {
    m_slots[next].prev = index;
  }
}

NotifStore::Reorder NotifStore::reorder(uint8_t index) {
  ZvNotifRecord& slot = m_slots[index];
  if (slot.datetime == 0) slot.sortTime = m_host.utc_seconds();
  uint8_t found = NOTIF_INVALID_IDX;
  bool newer_posted = false;
  for (uint8_t i = m_alloc_tail; i != NOTIF_INVALID_IDX; i = m_slots[i].prev) {
    if (i == index) continue;
    const ZvNotifRecord& other = m_slots[i];
    if (other.sortTime != 0 && other.sortTime <= slot.sortTime) {
      found = i;
      break;
    }
    if ((other.flags & flag_posted) != 0) newer_posted = true;
  }
  const bool unchanged =
      found == NOTIF_INVALID_IDX ? m_alloc_head == index : slot.prev == found;
  if (!unchanged) {
    unlink(index);
    insert_after(index, found);
  }
  if (m_alloc_tail == NOTIF_INVALID_IDX) {
    ASSERT_Log(notif_module, 0, source_path, __LINE__, "_Notif_Reorder",
               "notifInfo.allocTail != NOTIF_INVALID_IDX");
  }
  return {unchanged, newer_posted};
}

// ---- slots

ZvNotifHandle NotifStore::allocate_locked(uint32_t uid) {
  while (m_free_head == NOTIF_INVALID_IDX) {
    uint8_t victim = NOTIF_INVALID_IDX;
    for (uint8_t i = m_alloc_head; i != NOTIF_INVALID_IDX; i = m_slots[i].next) {
      const uint8_t flags = m_slots[i].flags;
      if ((flags & flag_in_use) != 0 && (flags & flag_locked) == 0) {
        victim = i;
        break;
      }
    }
    if (victim == NOTIF_INVALID_IDX) {
      // Every notification is held by a reader: refuse rather than abort.
      zv::sys::log(kzv_log_error, "notif", "all %u notifications are locked: none allocated",
                   static_cast<unsigned>(slot_count));
      return 0;
    }
    static_cast<void>(delete_slot(victim, nullptr));
  }
  const uint8_t index = m_free_head;
  ZvNotifRecord& slot = m_slots[index];
  m_free_head = slot.next;
  uint32_t sequence = m_sequence + 1;
  if (sequence >= sequence_limit) sequence = 1;
  m_sequence = sequence;
  slot = ZvNotifRecord{};
  slot.handle = (static_cast<uint32_t>(index) << 24) | sequence;
  slot.flags = flag_in_use;
  slot.uid = uid;
  slot.tick = m_tick;
  slot.allocMs = m_host.now_ms();
  append(index);
  if (m_alloc_head == NOTIF_INVALID_IDX) {
    ASSERT_Log(notif_module, 0, source_path, __LINE__, "Zvsys_Notif_NotificationGet",
               "(notifInfo.allocHead != NOTIF_INVALID_IDX)");
  }
  return slot.handle;
}

bool NotifStore::delete_slot(uint8_t index, Events* events) {
  ZvNotifRecord& slot = m_slots[index];
  if ((slot.flags & flag_in_use) == 0 || (slot.flags & flag_locked) != 0) return false;
  if ((slot.flags & flag_posted) != 0) {
    --m_posted;
    if (events != nullptr) {
      events->add(slot.category == category_call ? kzv_notif_event_call_removed
                                                 : kzv_notif_event_removed,
                  slot.handle);
    }
  }
  slot.handle = 0;
  release_buffer(index);
  unlink(index);
  m_persistence.erase(index);
  slot = ZvNotifRecord{};
  slot.prev = NOTIF_INVALID_IDX;
  slot.next = m_free_head;
  m_free_head = index;
  return true;
}

ZvStatus NotifStore::delete_locked(uint8_t index, Events& events) {
  ZvNotifRecord& slot = m_slots[index];
  if ((slot.flags & flag_locked) != 0) {
    slot.flags |= flag_delete_pending;
    return kzv_invalid_handle;
  }
  static_cast<void>(delete_slot(index, &events));
  return kzv_ok;
}

// ---- attribute buffers

void NotifStore::release_buffer(uint8_t index) {
  ZvNotifRecord& slot = m_slots[index];
  if ((slot.flags2 & flag2_in_memory) == 0) return;
  if (slot.attributes != nullptr) {
    if ((slot.flags & flag_pool_owned) == 0) fatal(__LINE__, "_releaseBuffer", "not pool owned");
    m_buffers.give_back(slot.attributes);
  }
  slot.attributes = nullptr;
  slot.primaryLength = slot.secondaryLength = slot.subtitleLength = 0;
  slot.positiveLength = slot.negativeLength = slot.appNameLength = 0;
  slot.flags2 &= static_cast<uint8_t>(~flag2_in_memory);
  slot.flags &= static_cast<uint8_t>(~flag_pool_owned);
}

uint8_t* NotifStore::ensure_buffer(uint8_t index) {
  ZvNotifRecord& slot = m_slots[index];
  if ((slot.flags2 & flag2_in_memory) != 0 && slot.attributes != nullptr) return slot.attributes;
  uint8_t* block = m_buffers.take();
  while (block == nullptr) {
    // The oldest buffer that can be given up: its texts are in the store, or its slot is gone.
    uint8_t victim = NOTIF_INVALID_IDX;
    for (uint8_t i = m_alloc_head; i != NOTIF_INVALID_IDX; i = m_slots[i].next) {
      const ZvNotifRecord& other = m_slots[i];
      if (i == index || (other.flags & flag_locked) != 0) continue;
      if ((other.flags2 & flag2_in_memory) == 0) continue;
      if ((other.flags2 & flag2_saved) != 0 || (other.flags & flag_in_use) == 0) {
        victim = i;
        break;
      }
    }
    if (victim == NOTIF_INVALID_IDX) {
      // Every buffer is pinned by a lock or holds unsaved texts: the caller gets a status.
      zv::sys::log(kzv_log_error, "notif", "no attribute buffer free for slot %u",
                   static_cast<unsigned>(index));
      return nullptr;
    }
    release_buffer(victim);
    block = m_buffers.take();
  }
  std::memset(block, 0, block_size);
  slot.attributes = block;
  slot.flags |= flag_pool_owned;
  slot.flags2 |= flag2_in_memory;
  return block;
}

ZvStatus NotifStore::write_text(uint8_t index, Text text, uint16_t total, const char* chunk,
                                uint16_t* chunk_length, uint16_t offset, bool* finished) {
  *finished = false;
  uint8_t* buffer = ensure_buffer(index);
  if (buffer == nullptr) {
    *chunk_length = 0;
    return kzv_no_mem;
  }
  ZvNotifRecord& slot = m_slots[index];
  const NotifTextArea& area = notif_text_area(text);
  uint16_t& length = notif_text_length(slot, text);
  // The first chunk sets the final length; a chunk after the end changes nothing.
  if (offset == 0 || length == 0) {
    length = static_cast<uint16_t>(std::min<uint32_t>(total, area.size - 1u) + 1u);
  }
  // The texts in memory now differ from the stored copy.
  slot.flags2 &= static_cast<uint8_t>(~flag2_saved);
  if (offset >= length - 1) {
    *chunk_length = 0;
    return kzv_ok;
  }
  uint32_t take = *chunk_length;
  bool ellipsis = area.ellipsis;
  if (static_cast<uint32_t>(offset) + take >= length) {
    take = length - offset - 1u;
  } else {
    ellipsis = false;
  }
  if (area.offset + static_cast<uint32_t>(offset) + take > buffer_size) {
    ASSERT_Log(attr_module, 0, source_path, __LINE__, "_notifSetAttr", "false");
    *chunk_length = 0;
    return kzv_ok;
  }
  auto* destination = reinterpret_cast<char*>(buffer + area.offset);
  if (take != 0) std::memcpy(destination + offset, chunk, take);
  *chunk_length = static_cast<uint16_t>(take);
  if (offset + take < length - 1u) return kzv_ok;
  *finished = true;

  // Clean the finished text: no sequence may run into the terminator's place, and U+FE0F
  // (a presentation selector the fonts cannot draw) goes.
  const uint32_t end = length - 1u;
  uint32_t read = 0;
  uint32_t write = 0;
  while (read < end && destination[read] != '\0') {
    const auto lead = static_cast<uint8_t>(destination[read]);
    uint32_t sequence = Zvutil_Utf8_SequenceLength(lead);
    if (sequence == 0) sequence = 1;
    if (read + sequence - 1 >= end) break;
    if (sequence == 3 && lead == 0xEF && static_cast<uint8_t>(destination[read + 1]) == 0xB8 &&
        static_cast<uint8_t>(destination[read + 2]) == 0x8F) {
      read += 3;
      continue;
    }
    if (write != read) std::memmove(destination + write, destination + read, sequence);
    write += sequence;
    read += sequence;
  }
  destination[write] = '\0';
  length = static_cast<uint16_t>(write + 1);

  if (ellipsis) {
    int32_t at = static_cast<int32_t>(length) - 4;
    while (at > 0 && (static_cast<uint8_t>(destination[at]) & 0xC0) == 0x80) --at;
    if (at < 0) {
      ASSERT_Log(attr_module, 0, source_path, __LINE__, "_notifSetAttr", "false");
    } else {
      std::memcpy(destination + at, "...", 4);
    }
  }
  return kzv_ok;
}

void NotifStore::update_crc(uint8_t index, const uint8_t* bytes, uint32_t length) {
  ZvNotifRecord& slot = m_slots[index];
  auto high = static_cast<uint8_t>(slot.crc >> 8);
  auto low = static_cast<uint8_t>(slot.crc);
  Zvutil_Crc16_Update(&high, &low, bytes, 0, length);
  slot.crc = Zvutil_Crc16_Value(high, low);
}

// ---- store 120

ZvStatus NotifStore::persist(uint8_t index) {
  const ZvNotifRecord& slot = m_slots[index];
  if (slot.handle == 0 || (slot.flags2 & flag2_in_memory) == 0 || slot.attributes == nullptr) {
    return kzv_invalid_param;
  }
  return m_persistence.save(index, slot);
}

void NotifStore::restore_text(uint8_t index, Text text, const char* source,
                              uint16_t stored_length) {
  // A text whose stored length is 0 was never set: restoring it would read garbage.
  if (stored_length == 0) return;
  const uint16_t total =
      static_cast<uint16_t>(std::min<uint32_t>(stored_length - 1u, notif_text_area(text).size - 1u));
  uint16_t taken = total;
  bool finished = false;
  static_cast<void>(write_text(index, text, total, source, &taken, 0, &finished));
}

ZvStatus NotifStore::read_from_flash(uint8_t index) {
  ZvNotifRecord& slot = m_slots[index];
  if ((slot.flags2 & flag2_in_memory) != 0) return kzv_ok;
  ZvNotifStoredRecord stored{};
  if (const ZvStatus loaded = m_persistence.load(index, stored); loaded != kzv_ok) return loaded;
  if (ensure_buffer(index) == nullptr) return kzv_no_mem;
  const ZvNotifRecordImage& image = stored.record;
  if (image.secondaryLength == 0) {
    ASSERT_Log(attr_module, 0, source_path, __LINE__, "_readFromFlash", "0");
  }
  restore_text(index, Text::Secondary, stored.secondary, image.secondaryLength);
  restore_text(index, Text::Primary, stored.primary, image.primaryLength);
  restore_text(index, Text::Subtitle, stored.subtitle, image.subtitleLength);
  slot.appKey = image.appKey;
  restore_text(index, Text::AppName, stored.app_name, image.appNameLength);
  if (image.appNameLength > 1) {
    // Other notifications of the app in memory that wait for the name get it too.
    for (uint8_t i = 0; i < slot_count; ++i) {
      const ZvNotifRecord& other = m_slots[i];
      if (i == index || other.appKey != image.appKey || (other.flags & flag_in_use) == 0 ||
          (other.flags2 & flag2_name_set) != 0 || (other.flags2 & flag2_in_memory) == 0) {
        continue;
      }
      uint16_t taken = static_cast<uint16_t>(image.appNameLength - 1);
      bool finished = false;
      static_cast<void>(write_text(i, Text::AppName, taken, stored.app_name, &taken, 0,
                                   &finished));
      if (finished) m_slots[i].flags2 |= flag2_name_set;
    }
  }
  slot.flags &= static_cast<uint8_t>(~(flag_positive | flag_negative));
  if ((image.flags & flag_positive) != 0) {
    slot.flags |= flag_positive;
    restore_text(index, Text::Positive, stored.positive, image.positiveLength);
  }
  if ((image.flags & flag_negative) != 0) {
    slot.flags |= flag_negative;
    restore_text(index, Text::Negative, stored.negative, image.negativeLength);
  }
  slot.datetime = image.datetime;
  slot.sortTime = image.sortTime;
  slot.crc = image.crc;
  slot.category = image.category <= category_max ? image.category : 0;
  slot.appIconId = image.appIconId <= icon_max ? image.appIconId : 0;
  constexpr uint8_t restored_bits = flag2_silent | flag2_marker2 | flag2_name_set;
  slot.flags2 = static_cast<uint8_t>((slot.flags2 & ~restored_bits) | (image.flags2 & restored_bits));
  slot.flags2 |= flag2_in_memory | flag2_saved;
  slot.flags = static_cast<uint8_t>((slot.flags & ~flag_posted) | (image.flags & flag_posted));
  return kzv_ok;
}

// ---- posting

ZvStatus NotifStore::post_locked(uint8_t index, Events& events) {
  ZvNotifRecord& slot = m_slots[index];
  const Reorder order = reorder(index);
  if ((slot.flags & flag_posted) == 0) {
    ++m_posted;
    slot.flags |= flag_posted;
  }
  if (persist(index) != kzv_ok) return kzv_invalid_param;
  slot.flags2 |= flag2_saved;
  if (!order.unchanged && order.newer_posted) return kzv_ok;
  if (!m_host.display_on() && slot.category != category_call) ++m_unseen;
  uint8_t setting[8] = {};
  if (m_host.read_notification_setting(setting) != kzv_ok) {
    fatal(__LINE__, "Zvsys_Notif_Post", "setting");
  }
  uint32_t enabled = 0;
  std::memcpy(&enabled, setting, sizeof enabled);
  if (enabled != 0 && (slot.flags2 & flag2_silent) == 0) {
    events.add(slot.category == category_call ? kzv_notif_event_call_added
                                              : kzv_notif_event_added,
               slot.handle);
  }
  return kzv_ok;
}

// ---- public operations

ZvNotifHandle NotifStore::allocate(uint32_t uid) {
  vos::VosMutexGuard guard(m_lock);
  return allocate_locked(uid);
}

ZvStatus NotifStore::post(ZvNotifHandle handle) {
  Events events;
  ZvStatus status = kzv_invalid_param;
  {
    vos::VosMutexGuard guard(m_lock);
    if (valid(handle)) status = post_locked(static_cast<uint8_t>(handle >> 24), events);
  }
  announce(events);
  return status;
}

ZvStatus NotifStore::remove(ZvNotifHandle handle) {
  Events events;
  ZvStatus status = kzv_invalid_param;
  {
    vos::VosMutexGuard guard(m_lock);
    if (valid(handle)) status = delete_locked(static_cast<uint8_t>(handle >> 24), events);
  }
  announce(events);
  return status;
}

void NotifStore::remove_all() {
  vos::VosMutexGuard guard(m_lock);
  for (ZvNotifRecord& slot : m_slots) {
    if ((slot.flags & flag_in_use) != 0) slot.flags |= flag_delete_pending;
  }
  for (uint8_t i = 0; i < slot_count; ++i) {
    if ((m_slots[i].flags & flag_delete_pending) != 0) static_cast<void>(delete_slot(i, nullptr));
  }
}

ZvStatus NotifStore::set_locked(ZvNotifHandle handle, bool locked) {
  Events events;
  ZvStatus status = kzv_invalid_param;
  {
    vos::VosMutexGuard guard(m_lock);
    if (ZvNotifRecord* slot = slot_of(handle)) {
      if (((slot->flags & flag_locked) != 0) == locked) {
        status = kzv_not_found;
      } else {
        status = kzv_ok;
        if (locked) {
          slot->flags |= flag_locked;
        } else {
          slot->flags &= static_cast<uint8_t>(~flag_locked);
          if ((slot->flags & flag_delete_pending) != 0) {
            static_cast<void>(delete_slot(index_of(*slot), &events));
          }
        }
      }
    }
  }
  announce(events);
  return status;
}

ZvStatus NotifStore::neighbour(ZvNotifHandle handle, Direction direction, ZvNotifHandle* out) {
  if (out == nullptr) return kzv_invalid_param;
  *out = 0;
  vos::VosMutexGuard guard(m_lock);
  const ZvNotifRecord* slot = slot_of(handle);
  if (slot == nullptr) return kzv_invalid_param;
  uint8_t i = direction == Direction::Older ? slot->prev : slot->next;
  while (i != NOTIF_INVALID_IDX) {
    if ((m_slots[i].flags & flag_posted) != 0) {
      *out = m_slots[i].handle;
      return kzv_ok;
    }
    i = direction == Direction::Older ? m_slots[i].prev : m_slots[i].next;
  }
  return kzv_invalid_handle;
}

uint8_t NotifStore::count() {
  vos::VosMutexGuard guard(m_lock);
  return m_posted;
}

ZvNotifHandle NotifStore::latest() {
  uint8_t posted = 0;
  {
    vos::VosMutexGuard guard(m_lock);
    for (uint8_t i = m_alloc_tail; i != NOTIF_INVALID_IDX; i = m_slots[i].prev) {
      if ((m_slots[i].flags & flag_posted) != 0) return m_slots[i].handle;
    }
    posted = m_posted;
  }
  ASSERT_LogData(notif_module, 0, source_path, __LINE__, "Zvsys_Notif_GetLatest", "false",
                 &posted, 1);
  return 0;
}

ZvStatus NotifStore::set_text(ZvNotifHandle handle, Text text, uint16_t total, const char* chunk,
                              uint16_t* chunk_length, uint16_t offset) {
  if (chunk_length == nullptr || (chunk == nullptr && *chunk_length != 0)) {
    return kzv_invalid_param;
  }
  vos::VosMutexGuard guard(m_lock);
  ZvNotifRecord* slot = slot_of(handle);
  if (slot == nullptr) return kzv_invalid_param;
  const uint8_t index = index_of(*slot);
  bool finished = false;
  const ZvStatus status = write_text(index, text, total, chunk, chunk_length, offset, &finished);
  if (status == kzv_ok && finished && (text == Text::Primary || text == Text::Secondary)) {
    const uint16_t length = notif_text_length(*slot, text);
    update_crc(index, slot->attributes + notif_text_area(text).offset, length - 1u);
  }
  return status;
}

ZvStatus NotifStore::set_action(ZvNotifHandle handle, bool positive, uint16_t total,
                                const char* chunk, uint16_t* chunk_length, uint16_t offset) {
  {
    vos::VosMutexGuard guard(m_lock);
    ZvNotifRecord* slot = slot_of(handle);
    if (slot == nullptr) return kzv_invalid_param;
    slot->flags |= positive ? flag_positive : flag_negative;
    if (total == 0) return kzv_ok;
  }
  return set_text(handle, positive ? Text::Positive : Text::Negative, total, chunk, chunk_length,
                  offset);
}

ZvStatus NotifStore::set_actions(ZvNotifHandle handle, bool positive, bool negative) {
  return with_slot(handle, [&](ZvNotifRecord& slot) {
    slot.flags &= static_cast<uint8_t>(~(flag_positive | flag_negative));
    if (positive) slot.flags |= flag_positive;
    if (negative) slot.flags |= flag_negative;
  });
}

ZvStatus NotifStore::actions(ZvNotifHandle handle, bool* positive, bool* negative) {
  if (positive == nullptr || negative == nullptr) return kzv_invalid_param;
  return with_slot(handle, [&](const ZvNotifRecord& slot) {
    *positive = (slot.flags & flag_positive) != 0;
    *negative = (slot.flags & flag_negative) != 0;
  });
}

void NotifStore::set_name_for_key(uint32_t app_key, uint16_t total, const char* chunk,
                                  uint16_t* chunk_length, uint16_t offset, Events& events) {
  const uint16_t offered = *chunk_length;
  uint16_t taken = 0;
  for (uint8_t i = 0; i < slot_count; ++i) {
    ZvNotifRecord& slot = m_slots[i];
    if ((slot.flags & flag_in_use) == 0 || slot.appKey != app_key ||
        (slot.flags2 & flag2_name_set) != 0) {
      continue;
    }
    // A posted notification whose texts were evicted gets them back first, so the name does
    // not land in an empty buffer that a later post would store over the texts.
    if ((slot.flags2 & flag2_in_memory) == 0 && (slot.flags & flag_posted) != 0 &&
        read_from_flash(i) != kzv_ok) {
      continue;
    }
    uint16_t length = offered;
    bool finished = false;
    if (write_text(i, Text::AppName, total, chunk, &length, offset, &finished) != kzv_ok) continue;
    taken = length;
    if (!finished) continue;
    slot.flags2 |= flag2_name_set;
    if ((slot.flags2 & flag2_marker3) != 0) static_cast<void>(post_locked(i, events));
  }
  *chunk_length = taken;
}

ZvStatus NotifStore::set_app_display_name(uint32_t app_key, uint16_t total, const char* chunk,
                                          uint16_t* chunk_length, uint16_t offset) {
  if (chunk_length == nullptr || (chunk == nullptr && *chunk_length != 0)) {
    return kzv_invalid_param;
  }
  Events events;
  {
    vos::VosMutexGuard guard(m_lock);
    set_name_for_key(app_key, total, chunk, chunk_length, offset, events);
  }
  announce(events);
  return kzv_ok;
}

ZvStatus NotifStore::text(ZvNotifHandle handle, Text text, const char** out) {
  if (out == nullptr) return kzv_invalid_param;
  *out = nullptr;
  vos::VosMutexGuard guard(m_lock);
  ZvNotifRecord* slot = slot_of(handle);
  if (slot == nullptr || (slot->flags & flag_locked) == 0) return kzv_invalid_param;
  const uint8_t index = index_of(*slot);
  if (read_from_flash(index) != kzv_ok) return kzv_ok;
  if (notif_text_length(*slot, text) == 0) return kzv_invalid_handle;
  *out = reinterpret_cast<const char*>(slot->attributes + notif_text_area(text).offset);
  return kzv_ok;
}

ZvStatus NotifStore::copy_text(ZvNotifHandle handle, Text text, char* buffer, uint16_t* size) {
  if (buffer == nullptr || size == nullptr) return kzv_invalid_param;
  if (*size == 0) fatal(__LINE__, "Zvsys_Notif_CopyMessage", "size");
  vos::VosMutexGuard guard(m_lock);
  ZvNotifRecord* slot = slot_of(handle);
  if (slot == nullptr) return kzv_invalid_param;
  static_cast<void>(read_from_flash(index_of(*slot)));
  const uint16_t length = notif_text_length(*slot, text);
  if (length == 0 || slot->attributes == nullptr) return kzv_invalid_param;
  if (length < *size) *size = length;
  std::memcpy(buffer, slot->attributes + notif_text_area(text).offset, *size - 1u);
  buffer[*size - 1u] = '\0';
  return kzv_ok;
}

bool NotifStore::resolve_app_display_name(ZvNotifHandle handle) {
  Events events;
  bool resolved = false;
  {
    vos::VosMutexGuard guard(m_lock);
    const ZvNotifRecord* slot = slot_of(handle);
    if (slot == nullptr) return false;
    const uint8_t index = index_of(*slot);
    for (uint8_t i = 0; i < slot_count && !resolved; ++i) {
      const ZvNotifRecord& other = m_slots[i];
      if (i == index || (other.flags & flag_in_use) == 0 || other.appKey != slot->appKey ||
          (other.flags & flag_locked) == 0 || (other.flags2 & flag2_name_set) == 0 ||
          (other.flags2 & flag2_in_memory) == 0 || other.appNameLength < 2) {
        continue;
      }
      char name[17] = {};
      const uint16_t length = other.appNameLength;
      std::memcpy(name, other.attributes + notif_text_area(Text::AppName).offset, length);
      uint16_t chunk = static_cast<uint16_t>(length - 1);
      set_name_for_key(slot->appKey, chunk, name, &chunk, 0, events);
      resolved = true;
    }
  }
  announce(events);
  return resolved;
}

ZvStatus NotifStore::set_datetime(ZvNotifHandle handle, uint32_t seconds) {
  vos::VosMutexGuard guard(m_lock);
  ZvNotifRecord* slot = slot_of(handle);
  if (slot == nullptr) return kzv_invalid_param;
  slot->datetime = seconds;
  uint8_t bytes[4];
  std::memcpy(bytes, &seconds, sizeof bytes);
  update_crc(index_of(*slot), bytes, sizeof bytes);
  return kzv_ok;
}

uint32_t NotifStore::datetime(ZvNotifHandle handle, ZvStatus* status) {
  vos::VosMutexGuard guard(m_lock);
  const ZvNotifRecord* slot = slot_of(handle);
  if (status != nullptr) *status = slot == nullptr ? kzv_invalid_param : kzv_ok;
  return slot == nullptr ? 0 : slot->datetime;
}

ZvStatus NotifStore::update_sort_time(ZvNotifHandle handle) {
  return with_slot(handle, [&](ZvNotifRecord& slot) {
    slot.sortTime =
        slot.category == category_clock_sorted ? m_host.utc_seconds() : slot.datetime;
  });
}

ZvStatus NotifStore::set_sort_time(ZvNotifHandle handle, uint32_t seconds) {
  return with_slot(handle, [&](ZvNotifRecord& slot) {
    slot.sortTime = seconds;
  });
}

uint32_t NotifStore::sort_time(ZvNotifHandle handle) {
  return read_slot(handle, uint32_t{0}, [](const ZvNotifRecord& slot) { return slot.sortTime; });
}

uint32_t NotifStore::age_of(const ZvNotifRecord& slot) {
  const uint32_t now = m_host.utc_seconds();
  return now > slot.sortTime ? now - slot.sortTime : 0;
}

ZvStatus NotifStore::age(ZvNotifHandle handle, uint32_t* out_seconds) {
  if (out_seconds == nullptr) return kzv_invalid_param;
  vos::VosMutexGuard guard(m_lock);
  const ZvNotifRecord* slot = slot_of(handle);
  *out_seconds = slot == nullptr ? 0 : age_of(*slot);
  return slot == nullptr ? kzv_invalid_param : kzv_ok;
}

ZvStatus NotifStore::set_category(ZvNotifHandle handle, uint8_t category) {
  if (category > category_max) return kzv_invalid_param;
  return with_slot(handle, [&](ZvNotifRecord& slot) {
    slot.category = category;
  });
}

int32_t NotifStore::category(ZvNotifHandle handle) {
  return read_slot(handle, int32_t{-1}, [](const ZvNotifRecord& slot) { return slot.category; });
}

ZvStatus NotifStore::set_app_icon_id(ZvNotifHandle handle, uint8_t id) {
  if (id > icon_max) return kzv_invalid_param;
  return with_slot(handle, [&](ZvNotifRecord& slot) {
    slot.appIconId = id;
  });
}

uint8_t NotifStore::app_icon_id(ZvNotifHandle handle) {
  return read_slot(handle, uint8_t{0}, [](const ZvNotifRecord& slot) { return slot.appIconId; });
}

ZvStatus NotifStore::set_app_key(ZvNotifHandle handle, uint32_t key) {
  return with_slot(handle, [&](ZvNotifRecord& slot) {
    slot.appKey = key;
  });
}

uint32_t NotifStore::app_key(ZvNotifHandle handle) {
  return read_slot(handle, uint32_t{0}, [](const ZvNotifRecord& slot) { return slot.appKey; });
}

ZvStatus NotifStore::set_uid(ZvNotifHandle handle, uint32_t uid) {
  return with_slot(handle, [&](ZvNotifRecord& slot) {
    slot.uid = uid;
  });
}

uint32_t NotifStore::uid(ZvNotifHandle handle) {
  return read_slot(handle, uint32_t{0}, [](const ZvNotifRecord& slot) { return slot.uid; });
}

ZvStatus NotifStore::set_flag2(ZvNotifHandle handle, uint8_t bit, bool on) {
  return with_slot(handle, [&](ZvNotifRecord& slot) {
    if (on) {
      slot.flags2 |= bit;
    } else {
      slot.flags2 &= static_cast<uint8_t>(~bit);
    }
  });
}

bool NotifStore::flag2(ZvNotifHandle handle, uint8_t bit) {
  return read_slot(handle, false,
                   [&](const ZvNotifRecord& slot) { return (slot.flags2 & bit) != 0; });
}

ZvStatus NotifStore::is_duplicate(ZvNotifHandle handle) {
  vos::VosMutexGuard guard(m_lock);
  const ZvNotifRecord* slot = slot_of(handle);
  if (slot == nullptr) return kzv_invalid_param;
  if (slot->datetime == 0) return kzv_ok;
  for (uint8_t i = m_alloc_head; i != NOTIF_INVALID_IDX; i = m_slots[i].next) {
    const ZvNotifRecord& other = m_slots[i];
    if (&other == slot || other.datetime == 0) continue;
    if (other.primaryLength == slot->primaryLength &&
        other.secondaryLength == slot->secondaryLength && other.crc == slot->crc) {
      return kzv_invalid_handle;
    }
  }
  return kzv_ok;
}

ZvNotifHandle NotifStore::find_by_uid(uint32_t uid) {
  vos::VosMutexGuard guard(m_lock);
  for (const ZvNotifRecord& slot : m_slots) {
    if ((slot.flags & flag_in_use) != 0 && slot.uid == uid && slot.tick == m_tick) {
      return slot.handle;
    }
  }
  return 0;
}

void NotifStore::next_tick() {
  vos::VosMutexGuard guard(m_lock);
  ++m_tick;
}

bool NotifStore::position(ZvNotifHandle handle, uint8_t* out_position, uint8_t* out_count) {
  if (out_position == nullptr || out_count == nullptr) return false;
  vos::VosMutexGuard guard(m_lock);
  uint8_t count = 0;
  bool found = false;
  for (uint8_t i = m_alloc_tail; i != NOTIF_INVALID_IDX; i = m_slots[i].prev) {
    if (handle != 0 && m_slots[i].handle == handle) {
      *out_position = count;
      found = true;
    }
    ++count;
  }
  *out_count = count;
  return found;
}

bool NotifStore::is_stored(ZvNotifHandle handle) {
  vos::VosMutexGuard guard(m_lock);
  const ZvNotifRecord* slot = slot_of(handle);
  return slot != nullptr && m_persistence.has(index_of(*slot));
}

uint16_t NotifStore::unseen_count() {
  vos::VosMutexGuard guard(m_lock);
  return m_unseen;
}

void NotifStore::reset_unseen_count() {
  vos::VosMutexGuard guard(m_lock);
  m_unseen = 0;
}

bool NotifStore::try_lock_now(ZvStatus* status) NO_THREAD_SAFETY_ANALYSIS {
  *status = Zv_Vos_MutexLock(&m_lock, 0);
  return *status == kzv_ok;
}

void NotifStore::unlock_now() NO_THREAD_SAFETY_ANALYSIS {
  static_cast<void>(Zv_Vos_MutexUnlock(&m_lock));
}

ZvStatus NotifStore::check_timeout() {
  ZvStatus status = kzv_ok;
  if (!try_lock_now(&status)) return status;
  Events events;
  const uint32_t now_ms = m_host.now_ms();
  bool leading = true;
  uint8_t i = m_alloc_head;
  while (i != NOTIF_INVALID_IDX) {
    ZvNotifRecord& slot = m_slots[i];
    const uint8_t next = slot.next;
    const bool due = (slot.flags & flag_delete_pending) != 0 ||
                     (slot.category == category_call &&
                      Zvutil_Time_Diff(now_ms, slot.allocMs) > call_lifetime_ms);
    if (due) {
      if ((slot.flags & flag_in_use) != 0) {
        slot.flags |= flag_delete_pending;
        if (delete_slot(i, &events)) {
          i = next;
          continue;
        }
      } else {
        ASSERT_Log(attr_module, 0, source_path, __LINE__, "Zvsys_Notif_CheckTimeout", "0");
      }
    }
    if (leading && slot.datetime != 0) {
      if (age_of(slot) > max_age_s) {
        static_cast<void>(delete_locked(i, events));
      } else {
        leading = false;
      }
    }
    i = next;
  }
  unlock_now();
  announce(events);
  return kzv_ok;
}

void NotifStore::dump_slot(uint8_t index) {
  const ZvNotifRecord& slot = m_slots[index];
  Zv_DebugLog_RawPrint("=============================================");
  Zv_DebugLog_RawPrintHex("\r\nNotification handle: 0x", slot.handle, 4);
  Zv_DebugLog_RawPrintDec(" (", slot.handle, true);
  Zv_DebugLog_RawPrint(")\r\n");
  Zv_DebugLog_RawPrintDec("\r\nNotification category:     ", slot.category, true);
  Zv_DebugLog_RawPrintDec("\r\nNotification app icon id:  ", slot.appIconId, true);
  Zv_DebugLog_RawPrintDec("\r\nNotification uid:          ", slot.uid, true);
  Zv_DebugLog_RawPrintHex("\r\nNotification flags:        ",
                          static_cast<uint32_t>(slot.flags << 8 | slot.flags2), 2);
  Zv_DebugLog_RawPrintHex("\r\nNotification CRC:          ", slot.crc, 2);
  const auto text = [&](Text which, const char* length_label, const char* text_label) {
    const uint16_t length = notif_text_length(slot, which);
    if (length == 0 || slot.attributes == nullptr) return;
    const auto* bytes = slot.attributes + notif_text_area(which).offset;
    Zv_DebugLog_RawPrintDec(length_label, length, true);
    Zv_DebugLog_RawPrint(text_label);
    Zv_DebugLog_RawPrint(reinterpret_cast<const char*>(bytes));
    Zv_DebugLog_RawNewline();
    Zv_DebugLog_RawHexBytes(bytes, length);
  };
  text(Text::Secondary, "\r\nSecondary Message length ", "\r\nSecondary Message: ");
  text(Text::Primary, "\r\nPrimary Message length ", "\r\nPrimary Message: ");
  text(Text::Subtitle, "\r\nSubtitle length ", "\r\nSubtitle: ");
  if (slot.datetime != 0) {
    Zv_DebugLog_RawPrintDec("\r\nDatetime in seconds (unix epoch): ", slot.datetime, true);
    Zv_DebugLog_RawPrintDec("\r\nRelative time (s): ", age_of(slot), true);
  }
  text(Text::AppName, "\r\nApp Display Name length ", "\r\nApplication Display Name: ");
  const auto action = [&](uint8_t flag, Text which, const char* label, const char* none) {
    if ((slot.flags & flag) == 0) return;
    const uint16_t length = notif_text_length(slot, which);
    if (length == 0 || slot.attributes == nullptr) {
      Zv_DebugLog_RawPrint(none);
      return;
    }
    Zv_DebugLog_RawPrint(label);
    Zv_DebugLog_RawPrint(reinterpret_cast<const char*>(slot.attributes + notif_text_area(which).offset));
  };
  action(flag_positive, Text::Positive, "\r\nPositive Action: ",
         "\r\n\tPositive Action (no label).\r\n");
  action(flag_negative, Text::Negative, "\r\nNegative Action: ",
         "\r\n\tNegative Action (no label).\r\n");
  Zv_DebugLog_RawPrint("\r\nSilent: ");
  Zv_DebugLog_RawPrint((slot.flags2 & flag2_silent) != 0 ? "true" : "false");
  Zv_DebugLog_RawNewline();
}

void NotifStore::dump() {
  vos::VosMutexGuard guard(m_lock);
  for (uint8_t i = m_alloc_head; i != NOTIF_INVALID_IDX; i = m_slots[i].next) {
    ZvNotifRecord& slot = m_slots[i];
    if ((slot.flags & flag_posted) == 0) continue;
    // Held for the print, so that loading another's texts cannot evict these.
    const bool was_locked = (slot.flags & flag_locked) != 0;
    slot.flags |= flag_locked;
    static_cast<void>(read_from_flash(i));
    dump_slot(i);
    if (!was_locked) slot.flags &= static_cast<uint8_t>(~flag_locked);
  }
}

// ---- observers

ZvStatus NotifStore::register_observer(int32_t queue, uint16_t mask) {
  vos::VosMutexGuard guard(m_observer_lock);
  return Zvutil_MsgMgr_RegisterClient(&m_observers, m_release, queue, mask);
}

ZvStatus NotifStore::unregister_observer(int32_t queue) {
  vos::VosMutexGuard guard(m_observer_lock);
  return Zvutil_MsgMgr_UnregisterClient(&m_observers, queue);
}

void NotifStore::observer_released(void* slot) {
  vos::VosMutexGuard guard(m_observer_lock);
  Zvutil_MsgMgr_ClientReleased(&m_observers, static_cast<ZvutilMsgMgrClient*>(slot));
}

void NotifStore::announce(const Events& events) {
  if (events.count == 0) return;
  vos::VosMutexGuard guard(m_observer_lock);
  for (uint32_t i = 0; i < events.count; ++i) {
    const Event& event = events.list[i];
    static_cast<void>(
        Zvutil_MsgMgr_Send(&m_observers, event.event, &event.handle, sizeof event.handle));
  }
}

}  // namespace zv::services
