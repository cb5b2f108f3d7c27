#pragma once
// The notification store: at most 30 phone notifications in a fixed table of slots threaded
// on a free list and an allocated list (oldest to newest by sort time), their texts in
// 692-byte attribute buffers from a pool of five blocks (older ones evicted and reloaded from
// the store on demand), every posted notification persisted in key/value store 120 under its
// slot index + 1, and observers told of added and removed notifications and calls as message
// type 34. A library on its callers' threads; there is no store thread. The records and their
// texts are in notif_records.h, the buffer pool in notif_buffer_pool.h and the store-120
// records in notif_persistence.h; the accessors of single fields go through with_slot and
// read_slot.
//
// Locking: m_lock ("notification center lock", recursive) guards all the store's state; the
// operations nest under one hold. Observer events are collected while it is held and sent
// after it is released, under m_observer_lock, which guards only the observers' client list
// (the channel release callback takes it too). m_lock is never taken under m_observer_lock.

#include <array>
#include <cstdint>

#include "base/runtime/msg_mgr.h"
#include "base/status.h"
#include "base/vos/handle_table.h"
#include "base/vos/pools.h"
#include "base/vos/sync.h"
#include "services/notif/notif_buffer_pool.h"
#include "services/notif/notif_persistence.h"
#include "services/notif/notif_records.h"

// Observer events: the message manager's mask bits and the subtype of message 34.
enum ZvNotifEvent : uint16_t {
  kzv_notif_event_added = 1,
  kzv_notif_event_removed = 2,
  kzv_notif_event_call_added = 4,
  kzv_notif_event_call_removed = 8,
};

// Creates the pool, the locks and store 120 and restores the stored notifications (failures
// are fatal); called once by start-up.
void Zvsys_Notif_Init();
// A new notification's handle; 0 (and a log line) when all 30 slots are locked.
ZvNotifHandle Zvsys_Notif_NotificationGet(uint32_t uid);
// 0; 1 for an invalid handle or when the store write failed (the notification stays posted).
ZvStatus Zvsys_Notif_Post(ZvNotifHandle handle);
// 0; 7 when locked (it is deleted once unlocked); 1 invalid.
ZvStatus Zvsys_Notif_Delete(ZvNotifHandle handle);
void Zvsys_Notif_DeleteAll();
// 0; 4 when already in that state; 1 invalid.
ZvStatus Zvsys_Notif_SetLocked(ZvNotifHandle handle, bool locked);
// 0; 7 (out 0) when there is none; 1 invalid.
ZvStatus Zvsys_Notif_GetOlder(ZvNotifHandle handle, ZvNotifHandle* out);
ZvStatus Zvsys_Notif_GetNewer(ZvNotifHandle handle, ZvNotifHandle* out);
uint8_t Zvsys_Notif_GetCount();
ZvNotifHandle Zvsys_Notif_GetLatest();

// Text setters: the text's total length, a chunk of it, the chunk's length (in: offered; out:
// taken) and its offset in the text. 0; 1 for an invalid handle or a null argument; 2 when no
// attribute buffer can be had (every buffer belongs to a locked notification).
ZvStatus Zvsys_Notif_SetPrimaryMessage(ZvNotifHandle handle, uint16_t total, const char* chunk,
                                       uint16_t* chunk_length, uint16_t offset);
ZvStatus Zvsys_Notif_SetSecondaryMessage(ZvNotifHandle handle, uint16_t total,
                                         const char* chunk, uint16_t* chunk_length,
                                         uint16_t offset);
ZvStatus Zvsys_Notif_SetSubtitle(ZvNotifHandle handle, uint16_t total, const char* chunk,
                                 uint16_t* chunk_length, uint16_t offset);
ZvStatus Zvsys_Notif_SetAction(ZvNotifHandle handle, bool positive, uint16_t total,
                               const char* chunk, uint16_t* chunk_length, uint16_t offset);
ZvStatus Zvsys_Notif_SetActions(ZvNotifHandle handle, bool positive, bool negative);
ZvStatus Zvsys_Notif_GetActions(ZvNotifHandle handle, bool* positive, bool* negative);
// Writes the name into every allocated notification of the app key whose name is not set;
// 0 (1 for a null argument).
ZvStatus Zvsys_Notif_SetAppDisplayName(uint32_t app_key, uint16_t total, const char* chunk,
                                       uint16_t* chunk_length, uint16_t offset);

// Pointer getters: 0 with a pointer into the attribute buffer (valid while the notification
// stays locked); 7 (null) when the text is absent; 1 (null) when invalid or not locked; 0
// with null when the stored texts cannot be loaded.
ZvStatus Zvsys_Notif_GetAppDisplayName(ZvNotifHandle handle, const char** out);
ZvStatus Zvsys_Notif_GetPrimaryMessage(ZvNotifHandle handle, const char** out);
ZvStatus Zvsys_Notif_GetSecondaryMessage(ZvNotifHandle handle, const char** out);
ZvStatus Zvsys_Notif_GetSubtitle(ZvNotifHandle handle, const char** out);
ZvStatus Zvsys_Notif_GetActionLabel(ZvNotifHandle handle, bool positive, const char** out);
// Copies at most *size - 1 bytes and a zero; *size becomes the stored length when that is
// smaller. 0; 1 when invalid or the text is absent. A size of 0 is fatal.
ZvStatus Zvsys_Notif_CopyPrimaryMessage(ZvNotifHandle handle, char* buffer, uint16_t* size);
ZvStatus Zvsys_Notif_CopySecondaryMessage(ZvNotifHandle handle, char* buffer, uint16_t* size);
bool Zvsys_Notif_ResolveAppDisplayName(ZvNotifHandle handle);

ZvStatus Zvsys_Notif_SetDatetime(ZvNotifHandle handle, uint32_t seconds);
// 0 (status 1) when invalid.
uint32_t Zvsys_Notif_GetDatetime(ZvNotifHandle handle, ZvStatus* status);
ZvStatus Zvsys_Notif_UpdateSortTime(ZvNotifHandle handle);
ZvStatus Zvsys_Notif_SetSortTime(ZvNotifHandle handle, uint32_t seconds);
uint32_t Zvsys_Notif_GetSortTime(ZvNotifHandle handle);
ZvStatus Zvsys_Notif_GetAge(ZvNotifHandle handle, uint32_t* out_seconds);
// 0..11, else 1.
ZvStatus Zvsys_Notif_SetCategory(ZvNotifHandle handle, uint8_t category);
// -1 when invalid.
int32_t Zvsys_Notif_GetCategory(ZvNotifHandle handle);
bool Zvsys_Notif_IsCall(const ZvNotifRecord* record);
// 0..22, else 1.
ZvStatus Zvsys_Notif_SetAppIconId(ZvNotifHandle handle, uint8_t id);
uint8_t Zvsys_Notif_GetAppIconId(ZvNotifHandle handle);
ZvStatus Zvsys_Notif_SetAppKey(ZvNotifHandle handle, uint32_t key);
uint32_t Zvsys_Notif_GetAppKey(ZvNotifHandle handle);
ZvStatus Zvsys_Notif_SetUid(ZvNotifHandle handle, uint32_t uid);
uint32_t Zvsys_Notif_GetUid(ZvNotifHandle handle);
ZvStatus Zvsys_Notif_SetSilent(ZvNotifHandle handle, bool silent);
bool Zvsys_Notif_IsSilent(ZvNotifHandle handle);
// Markers the store keeps for its consumers; marker 1 can only be set. Marker 3 makes the
// arrival of the app display name post the notification again.
ZvStatus Zvsys_Notif_SetMarker1(ZvNotifHandle handle);
bool Zvsys_Notif_GetMarker1(ZvNotifHandle handle);
ZvStatus Zvsys_Notif_SetMarker2(ZvNotifHandle handle, bool on);
bool Zvsys_Notif_GetMarker2(ZvNotifHandle handle);
ZvStatus Zvsys_Notif_SetMarker3(ZvNotifHandle handle, bool on);
bool Zvsys_Notif_GetMarker3(ZvNotifHandle handle);
ZvStatus Zvsys_Notif_SetMarker4(ZvNotifHandle handle, bool on);
bool Zvsys_Notif_GetMarker4(ZvNotifHandle handle);
bool Zvsys_Notif_IsAppDisplayNameSet(ZvNotifHandle handle);
bool Zvsys_Notif_HasAttributes(ZvNotifHandle handle);
// 7 when another allocated notification has a datetime and the same text lengths and crc
// (and this one has a datetime); else 0; 1 invalid.
ZvStatus Zvsys_Notif_IsDuplicate(ZvNotifHandle handle);
ZvNotifHandle Zvsys_Notif_FindByUid(uint32_t uid);
void Zvsys_Notif_NextTick();
bool Zvsys_Notif_GetPosition(ZvNotifHandle handle, uint8_t* out_position, uint8_t* out_count);
bool Zvsys_Notif_IsStored(ZvNotifHandle handle);
uint16_t Zvsys_Notif_GetUnseenCount();
void Zvsys_Notif_ResetUnseenCount();
// The expiry sweep; the lock's status, without waiting, when another thread holds the store.
ZvStatus Zvsys_Notif_CheckTimeout();
void Zvsys_Notif_Dump();
// The message manager's statuses.
ZvStatus Zvsys_Notif_RegisterObserver(int32_t queue, uint16_t mask);
ZvStatus Zvsys_Notif_UnregisterObserver(int32_t queue);

namespace zv::services {

// What the store reads of the rest of the system.
class NotifHost {
 public:
  virtual ~NotifHost() = default;
  virtual uint32_t utc_seconds() = 0;
  virtual uint32_t now_ms() = 0;  // the wrapping millisecond clock
  virtual bool display_on() = 0;
  // System setting 17 (8 bytes); a failure is fatal to the caller.
  virtual ZvStatus read_notification_setting(uint8_t (&value)[8]) = 0;
};

class NotifStore {
 public:
  // The installed services context's, for the C entry points.
  static NotifStore& the();

  static constexpr uint32_t slot_count = kzv_notif_max;
  static constexpr uint32_t buffer_size = kzv_notif_buffer_size;
  static constexpr uint32_t block_size = NotifBufferPool::block_size;
  static constexpr uint32_t pool_area = NotifBufferPool::pool_area;
  static constexpr uint8_t record_version = NotifPersistence::record_version;

  // Slot flags.
  static constexpr uint8_t flag_posted = 0x01;
  static constexpr uint8_t flag_in_use = 0x04;
  static constexpr uint8_t flag_locked = 0x08;
  static constexpr uint8_t flag_positive = 0x10;
  static constexpr uint8_t flag_negative = 0x20;
  static constexpr uint8_t flag_delete_pending = 0x40;
  static constexpr uint8_t flag_pool_owned = 0x80;
  static constexpr uint8_t flag2_silent = 0x01;
  static constexpr uint8_t flag2_in_memory = 0x02;
  static constexpr uint8_t flag2_marker1 = 0x04;
  static constexpr uint8_t flag2_marker2 = 0x08;
  static constexpr uint8_t flag2_name_set = 0x10;
  static constexpr uint8_t flag2_marker3 = 0x20;
  static constexpr uint8_t flag2_marker4 = 0x40;
  static constexpr uint8_t flag2_saved = 0x80;

  using Text = NotifText;
  enum class Direction : uint8_t { Older, Newer };

  explicit NotifStore(NotifHost& host);
  ~NotifStore();
  NotifStore(const NotifStore&) = delete;
  NotifStore& operator=(const NotifStore&) = delete;

  // `release` is the observers' channel-release callback; it must call observer_released().
  void init(ZvVosChannelRelease release);

  ZvNotifHandle allocate(uint32_t uid);
  ZvStatus post(ZvNotifHandle handle);
  ZvStatus remove(ZvNotifHandle handle);
  void remove_all();
  ZvStatus set_locked(ZvNotifHandle handle, bool locked);
  ZvStatus neighbour(ZvNotifHandle handle, Direction direction, ZvNotifHandle* out);
  uint8_t count();
  ZvNotifHandle latest();

  ZvStatus set_text(ZvNotifHandle handle, Text text, uint16_t total, const char* chunk,
                    uint16_t* chunk_length, uint16_t offset);
  ZvStatus set_action(ZvNotifHandle handle, bool positive, uint16_t total, const char* chunk,
                      uint16_t* chunk_length, uint16_t offset);
  ZvStatus set_actions(ZvNotifHandle handle, bool positive, bool negative);
  ZvStatus actions(ZvNotifHandle handle, bool* positive, bool* negative);
  ZvStatus set_app_display_name(uint32_t app_key, uint16_t total, const char* chunk,
                                uint16_t* chunk_length, uint16_t offset);
  ZvStatus text(ZvNotifHandle handle, Text text, const char** out);
  ZvStatus copy_text(ZvNotifHandle handle, Text text, char* buffer, uint16_t* size);
  bool resolve_app_display_name(ZvNotifHandle handle);

  ZvStatus set_datetime(ZvNotifHandle handle, uint32_t seconds);
  uint32_t datetime(ZvNotifHandle handle, ZvStatus* status);
  ZvStatus update_sort_time(ZvNotifHandle handle);
  ZvStatus set_sort_time(ZvNotifHandle handle, uint32_t seconds);
  uint32_t sort_time(ZvNotifHandle handle);
  ZvStatus age(ZvNotifHandle handle, uint32_t* out_seconds);
  ZvStatus set_category(ZvNotifHandle handle, uint8_t category);
  int32_t category(ZvNotifHandle handle);
  ZvStatus set_app_icon_id(ZvNotifHandle handle, uint8_t id);
  uint8_t app_icon_id(ZvNotifHandle handle);
  ZvStatus set_app_key(ZvNotifHandle handle, uint32_t key);
  uint32_t app_key(ZvNotifHandle handle);
  ZvStatus set_uid(ZvNotifHandle handle, uint32_t uid);
  uint32_t uid(ZvNotifHandle handle);
  // flags2 bits that are plain switches (silent, markers).
  ZvStatus set_flag2(ZvNotifHandle handle, uint8_t bit, bool on);
  bool flag2(ZvNotifHandle handle, uint8_t bit);
  ZvStatus is_duplicate(ZvNotifHandle handle);
  ZvNotifHandle find_by_uid(uint32_t uid);
  void next_tick();
  bool position(ZvNotifHandle handle, uint8_t* out_position, uint8_t* out_count);
  bool is_stored(ZvNotifHandle handle);
  uint16_t unseen_count();
  void reset_unseen_count();
  ZvStatus check_timeout();
  void dump();

  ZvStatus register_observer(int32_t queue, uint16_t mask);
  ZvStatus unregister_observer(int32_t queue);
  void observer_released(void* slot);

 private:
  struct Event {
    uint16_t event;
    ZvNotifHandle handle;
  };
  // Observer events raised under the store lock, sent once it is released.
  struct Events {
    std::array<Event, 2 * slot_count> list{};
    uint32_t count = 0;
    void add(uint16_t event, ZvNotifHandle handle);
  };
  struct Reorder {
    bool unchanged;
    bool newer_posted;
  };
  // The accessors of one field or two: under the lock, `use` on the handle's slot; kzv_ok, or
  // kzv_invalid_param for a handle with no slot.
  template <typename F>
  ZvStatus with_slot(ZvNotifHandle handle, F&& use) {
    vos::VosMutexGuard guard(m_lock);
    ZvNotifRecord* slot = slot_of(handle);
    if (slot == nullptr) return kzv_invalid_param;
    use(*slot);
    return kzv_ok;
  }
  // Under the lock, what `read` gives of the handle's slot; `missing` for a handle with none.
  template <typename T, typename F>
  T read_slot(ZvNotifHandle handle, T missing, F&& read) {
    vos::VosMutexGuard guard(m_lock);
    const ZvNotifRecord* slot = slot_of(handle);
    return slot == nullptr ? missing : read(*slot);
  }
  bool valid(ZvNotifHandle handle) const REQUIRES(m_lock);
  ZvNotifRecord* slot_of(ZvNotifHandle handle) REQUIRES(m_lock);
  uint8_t index_of(const ZvNotifRecord& slot) const;
  ZvNotifHandle allocate_locked(uint32_t uid) REQUIRES(m_lock);
  void append(uint8_t index) REQUIRES(m_lock);
  void unlink(uint8_t index) REQUIRES(m_lock);
  void insert_after(uint8_t index, uint8_t after) REQUIRES(m_lock);
  Reorder reorder(uint8_t index) REQUIRES(m_lock);
  ZvStatus post_locked(uint8_t index, Events& events) REQUIRES(m_lock);
  ZvStatus persist(uint8_t index) REQUIRES(m_lock);
  ZvStatus read_from_flash(uint8_t index) REQUIRES(m_lock);
  // Deletes an unlocked slot in use; events null deletes silently. False when it stays.
  bool delete_slot(uint8_t index, Events* events) REQUIRES(m_lock);
  ZvStatus delete_locked(uint8_t index, Events& events) REQUIRES(m_lock);
  void release_buffer(uint8_t index) REQUIRES(m_lock);
  // The slot's buffer, taken from the pool (evicting a saved one) when it has none; null when
  // every buffer is pinned.
  uint8_t* ensure_buffer(uint8_t index) REQUIRES(m_lock);
  // Writes one chunk of a text; sets `finished` when the text is complete.
  ZvStatus write_text(uint8_t index, Text text, uint16_t total, const char* chunk,
                      uint16_t* chunk_length, uint16_t offset, bool* finished) REQUIRES(m_lock);
  void set_name_for_key(uint32_t app_key, uint16_t total, const char* chunk,
                        uint16_t* chunk_length, uint16_t offset, Events& events)
      REQUIRES(m_lock);
  void update_crc(uint8_t index, const uint8_t* bytes, uint32_t length) REQUIRES(m_lock);
  void restore_text(uint8_t index, Text text, const char* source, uint16_t stored_length)
      REQUIRES(m_lock);
  uint32_t age_of(const ZvNotifRecord& slot) REQUIRES(m_lock);
  void dump_slot(uint8_t index) REQUIRES(m_lock);
  bool try_lock_now(ZvStatus* status) TRY_ACQUIRE(true, m_lock);
  void unlock_now() RELEASE(m_lock);
  void announce(const Events& events);

  NotifHost& m_host;
  ZvVosMutex m_lock{};
  ZvVosMutex m_bt_lock{};
  ZvVosMutex m_observer_lock{};
  bool m_initialised = false;
  ZvVosChannelRelease m_release GUARDED_BY(m_observer_lock) = nullptr;
  std::array<ZvNotifRecord, slot_count> m_slots GUARDED_BY(m_lock){};
  uint8_t m_alloc_head GUARDED_BY(m_lock) = NOTIF_INVALID_IDX;
  uint8_t m_alloc_tail GUARDED_BY(m_lock) = NOTIF_INVALID_IDX;
  uint8_t m_free_head GUARDED_BY(m_lock) = 0;
  uint32_t m_sequence GUARDED_BY(m_lock) = 0;
  uint8_t m_posted GUARDED_BY(m_lock) = 0;
  uint16_t m_unseen GUARDED_BY(m_lock) = 0;
  uint32_t m_tick GUARDED_BY(m_lock) = 0;
  NotifPersistence m_persistence GUARDED_BY(m_lock);
  NotifBufferPool m_buffers GUARDED_BY(m_lock);
  std::array<ZvutilMsgMgrClient, 3> m_clients GUARDED_BY(m_observer_lock){};
  ZvutilMsgMgrContext m_observers GUARDED_BY(m_observer_lock){};
};

}  // namespace zv::services
