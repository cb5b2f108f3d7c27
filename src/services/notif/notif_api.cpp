// The notification store's calls: thin shells over the services context's store.

#include "services/notif/notif_store.h"

namespace {

using zv::services::NotifStore;
using Text = NotifStore::Text;

// Fetched on each call, so no shell keeps a store pointer of its own.
NotifStore& notif_store() { return NotifStore::the(); }

// An observer's queue went: the store forgets it.
void observer_released(void* slot) { NotifStore::the().observer_released(slot); }

}  // namespace

// Hands the store the release callback above, which passes the slot pointer straight back to the
// store. It belongs before any observer is registered, so that the store knows the callback by
// then.
void Zvsys_Notif_Init() { NotifStore::the().init(&observer_released); }

// Obtaining a handle and posting it are separate calls; the setters below take the handle to fill
// in the notification.
ZvNotifHandle Zvsys_Notif_NotificationGet(uint32_t uid) { return notif_store().allocate(uid); }
ZvStatus Zvsys_Notif_Post(ZvNotifHandle handle) { return notif_store().post(handle); }
ZvStatus Zvsys_Notif_Delete(ZvNotifHandle handle) { return notif_store().remove(handle); }
void Zvsys_Notif_DeleteAll() { notif_store().remove_all(); }

ZvStatus Zvsys_Notif_SetLocked(ZvNotifHandle handle, bool locked) {
  return notif_store().set_locked(handle, locked);
}

// Older and newer share one lookup in the store and differ only in the direction passed. The
// neighbour comes back through out, and the return value is the status.
ZvStatus Zvsys_Notif_GetOlder(ZvNotifHandle handle, ZvNotifHandle* out) {
  return notif_store().neighbour(handle, NotifStore::Direction::Older, out);
}

ZvStatus Zvsys_Notif_GetNewer(ZvNotifHandle handle, ZvNotifHandle* out) {
  return notif_store().neighbour(handle, NotifStore::Direction::Newer, out);
}

// The count is eight bits wide, so this interface can report at most 255 notifications.
uint8_t Zvsys_Notif_GetCount() { return notif_store().count(); }
ZvNotifHandle Zvsys_Notif_GetLatest() { return notif_store().latest(); }

// Text is passed as a chunk with its offset and the total length. chunk_length goes on as a
// pointer, so whatever the store writes there reaches the caller. The secondary message and the
// subtitle take the same route with another Text selector.
ZvStatus Zvsys_Notif_SetPrimaryMessage(ZvNotifHandle handle, uint16_t total, const char* chunk,
                                       uint16_t* chunk_length, uint16_t offset) {
  return notif_store().set_text(handle, Text::Primary, total, chunk, chunk_length, offset);
}

ZvStatus Zvsys_Notif_SetSecondaryMessage(ZvNotifHandle handle, uint16_t total,
                                         const char* chunk, uint16_t* chunk_length,
                                         uint16_t offset) {
  return notif_store().set_text(handle, Text::Secondary, total, chunk, chunk_length, offset);
}

ZvStatus Zvsys_Notif_SetSubtitle(ZvNotifHandle handle, uint16_t total, const char* chunk,
                                 uint16_t* chunk_length, uint16_t offset) {
  return notif_store().set_text(handle, Text::Subtitle, total, chunk, chunk_length, offset);
}

// One call serves both action labels: positive picks which of the two the chunk belongs to, and
// the chunk arguments are the same as for the messages.
ZvStatus Zvsys_Notif_SetAction(ZvNotifHandle handle, bool positive, uint16_t total,
                               const char* chunk, uint16_t* chunk_length, uint16_t offset) {
  return notif_store().set_action(handle, positive, total, chunk, chunk_length, offset);
}

// Takes both actions in one call, so a caller changing one must also pass the wanted value of the
// other; reading them first gives it.
ZvStatus Zvsys_Notif_SetActions(ZvNotifHandle handle, bool positive, bool negative) {
  return notif_store().set_actions(handle, positive, negative);
}

ZvStatus Zvsys_Notif_GetActions(ZvNotifHandle handle, bool* positive, bool* negative) {
  return notif_store().actions(handle, positive, negative);
}

// Addressed by app key instead of by handle, so the name is given for an app and not for a single
// notification.
ZvStatus Zvsys_Notif_SetAppDisplayName(uint32_t app_key, uint16_t total, const char* chunk,
                                       uint16_t* chunk_length, uint16_t offset) {
  return notif_store().set_app_display_name(app_key, total, chunk, chunk_length, offset);
}

// Reads by handle although the name is set by app key. Like the other text getters it gives out a
// pointer and copies nothing into caller memory.
ZvStatus Zvsys_Notif_GetAppDisplayName(ZvNotifHandle handle, const char** out) {
  return notif_store().text(handle, Text::AppName, out);
}

ZvStatus Zvsys_Notif_GetPrimaryMessage(ZvNotifHandle handle, const char** out) {
  return notif_store().text(handle, Text::Primary, out);
}

ZvStatus Zvsys_Notif_GetSecondaryMessage(ZvNotifHandle handle, const char** out) {
  return notif_store().text(handle, Text::Secondary, out);
}

ZvStatus Zvsys_Notif_GetSubtitle(ZvNotifHandle handle, const char** out) {
  return notif_store().text(handle, Text::Subtitle, out);
}

// The flag maps to a Text selector, so labels are read through the same path as messages: true
// reads Positive, false reads Negative.
ZvStatus Zvsys_Notif_GetActionLabel(ZvNotifHandle handle, bool positive, const char** out) {
  return notif_store().text(handle, positive ? Text::Positive : Text::Negative, out);
}

// Takes a caller's buffer where the getter gives a pointer. size is passed by pointer, so the
// store can both read it and change it.
ZvStatus Zvsys_Notif_CopyPrimaryMessage(ZvNotifHandle handle, char* buffer, uint16_t* size) {
  return notif_store().copy_text(handle, Text::Primary, buffer, size);
}

ZvStatus Zvsys_Notif_CopySecondaryMessage(ZvNotifHandle handle, char* buffer, uint16_t* size) {
  return notif_store().copy_text(handle, Text::Secondary, buffer, size);
}

bool Zvsys_Notif_ResolveAppDisplayName(ZvNotifHandle handle) {
  return notif_store().resolve_app_display_name(handle);
}

ZvStatus Zvsys_Notif_SetDatetime(ZvNotifHandle handle, uint32_t seconds) {
  return notif_store().set_datetime(handle, seconds);
}

// The time is the return value, so the status has to travel through the pointer. The sort time
// further down is read without any status.
uint32_t Zvsys_Notif_GetDatetime(ZvNotifHandle handle, ZvStatus* status) {
  return notif_store().datetime(handle, status);
}

// Takes no time from the caller, unlike the next call, which passes an explicit number of seconds.
ZvStatus Zvsys_Notif_UpdateSortTime(ZvNotifHandle handle) {
  return notif_store().update_sort_time(handle);
}

ZvStatus Zvsys_Notif_SetSortTime(ZvNotifHandle handle, uint32_t seconds) {
  return notif_store().set_sort_time(handle, seconds);
}

uint32_t Zvsys_Notif_GetSortTime(ZvNotifHandle handle) { return notif_store().sort_time(handle); }

ZvStatus Zvsys_Notif_GetAge(ZvNotifHandle handle, uint32_t* out_seconds) {
  return notif_store().age(handle, out_seconds);
}

ZvStatus Zvsys_Notif_SetCategory(ZvNotifHandle handle, uint8_t category) {
  return notif_store().set_category(handle, category);
}

// Wider than the eight bits the setter takes, so the result has room for values that are not a
// category.
int32_t Zvsys_Notif_GetCategory(ZvNotifHandle handle) { return notif_store().category(handle); }

// Works on a record the caller already has and does not touch the store. Null counts as not a
// call; otherwise only category 1 does.
bool Zvsys_Notif_IsCall(const ZvNotifRecord* record) {
  return record != nullptr && record->category == 1;
}

ZvStatus Zvsys_Notif_SetAppIconId(ZvNotifHandle handle, uint8_t id) {
  return notif_store().set_app_icon_id(handle, id);
}

uint8_t Zvsys_Notif_GetAppIconId(ZvNotifHandle handle) { return notif_store().app_icon_id(handle); }

ZvStatus Zvsys_Notif_SetAppKey(ZvNotifHandle handle, uint32_t key) {
  return notif_store().set_app_key(handle, key);
}

uint32_t Zvsys_Notif_GetAppKey(ZvNotifHandle handle) { return notif_store().app_key(handle); }

ZvStatus Zvsys_Notif_SetUid(ZvNotifHandle handle, uint32_t uid) {
  return notif_store().set_uid(handle, uid);
}

uint32_t Zvsys_Notif_GetUid(ZvNotifHandle handle) { return notif_store().uid(handle); }

// The silent setting and the markers go through one pair of store methods and differ only in the
// flag constant, so a new flag of this sort needs just another constant and its shells.
ZvStatus Zvsys_Notif_SetSilent(ZvNotifHandle handle, bool silent) {
  return notif_store().set_flag2(handle, NotifStore::flag2_silent, silent);
}

bool Zvsys_Notif_IsSilent(ZvNotifHandle handle) {
  return notif_store().flag2(handle, NotifStore::flag2_silent);
}

// Takes no on/off argument and passes true, so this call can set marker 1 but cannot clear it,
// unlike the setters of markers 2 to 4.
ZvStatus Zvsys_Notif_SetMarker1(ZvNotifHandle handle) {
  return notif_store().set_flag2(handle, NotifStore::flag2_marker1, true);
}

bool Zvsys_Notif_GetMarker1(ZvNotifHandle handle) {
  return notif_store().flag2(handle, NotifStore::flag2_marker1);
}

ZvStatus Zvsys_Notif_SetMarker2(ZvNotifHandle handle, bool on) {
  return notif_store().set_flag2(handle, NotifStore::flag2_marker2, on);
}

bool Zvsys_Notif_GetMarker2(ZvNotifHandle handle) {
  return notif_store().flag2(handle, NotifStore::flag2_marker2);
}

ZvStatus Zvsys_Notif_SetMarker3(ZvNotifHandle handle, bool on) {
  return notif_store().set_flag2(handle, NotifStore::flag2_marker3, on);
}

bool Zvsys_Notif_GetMarker3(ZvNotifHandle handle) {
  return notif_store().flag2(handle, NotifStore::flag2_marker3);
}

ZvStatus Zvsys_Notif_SetMarker4(ZvNotifHandle handle, bool on) {
  return notif_store().set_flag2(handle, NotifStore::flag2_marker4, on);
}

bool Zvsys_Notif_GetMarker4(ZvNotifHandle handle) {
  return notif_store().flag2(handle, NotifStore::flag2_marker4);
}

// Only a getter is offered here for this flag and for the next one; callers of these shells can
// read them but not set them directly.
bool Zvsys_Notif_IsAppDisplayNameSet(ZvNotifHandle handle) {
  return notif_store().flag2(handle, NotifStore::flag2_name_set);
}

// Answers from the in-memory flag, so it reports what the store has marked and does not look at
// the texts themselves.
bool Zvsys_Notif_HasAttributes(ZvNotifHandle handle) {
  return notif_store().flag2(handle, NotifStore::flag2_in_memory);
}

// The answer is a ZvStatus and not a bool, so compare it with status codes instead of testing it
// as true or false.
ZvStatus Zvsys_Notif_IsDuplicate(ZvNotifHandle handle) {
  return notif_store().is_duplicate(handle);
}
ZvNotifHandle Zvsys_Notif_FindByUid(uint32_t uid) { return notif_store().find_by_uid(uid); }
void Zvsys_Notif_NextTick() { notif_store().next_tick(); }

// Position and count come from one store call, which spares the caller from pairing two separate
// readings.
bool Zvsys_Notif_GetPosition(ZvNotifHandle handle, uint8_t* out_position, uint8_t* out_count) {
  return notif_store().position(handle, out_position, out_count);
}

bool Zvsys_Notif_IsStored(ZvNotifHandle handle) { return notif_store().is_stored(handle); }
// Reading and resetting are separate calls, so a caller that wants the number must read it before
// the reset.
uint16_t Zvsys_Notif_GetUnseenCount() { return notif_store().unseen_count(); }
void Zvsys_Notif_ResetUnseenCount() { notif_store().reset_unseen_count(); }
ZvStatus Zvsys_Notif_CheckTimeout() { return notif_store().check_timeout(); }
void Zvsys_Notif_Dump() { notif_store().dump(); }

// The queue identifies the observer and the mask goes with it. If the queue goes away, the
// callback given at init tells the store.
ZvStatus Zvsys_Notif_RegisterObserver(int32_t queue, uint16_t mask) {
  return notif_store().register_observer(queue, mask);
}

// Takes no mask, so it names the observer as a whole and cannot drop single mask bits.
ZvStatus Zvsys_Notif_UnregisterObserver(int32_t queue) {
  return notif_store().unregister_observer(queue);
}
