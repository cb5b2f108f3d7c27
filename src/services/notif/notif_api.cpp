// The notification store's calls: thin shells over the services context's store.

#include "services/notif/notif_store.h"

namespace {

using zv::services::NotifStore;
using Text = NotifStore::Text;

NotifStore& store() { return NotifStore::the(); }

// An observer's queue went: the store forgets it.
void observer_released(void* slot) { NotifStore::the().observer_released(slot); }

}  // namespace

void Zvsys_Notif_Init() { NotifStore::the().init(&observer_released); }

ZvNotifHandle Zvsys_Notif_NotificationGet(uint32_t uid) { return store().allocate(uid); }
ZvStatus Zvsys_Notif_Post(ZvNotifHandle handle) { return store().post(handle); }
ZvStatus Zvsys_Notif_Delete(ZvNotifHandle handle) { return store().remove(handle); }
void Zvsys_Notif_DeleteAll() { store().remove_all(); }

ZvStatus Zvsys_Notif_SetLocked(ZvNotifHandle handle, bool locked) {
  return store().set_locked(handle, locked);
}

ZvStatus Zvsys_Notif_GetOlder(ZvNotifHandle handle, ZvNotifHandle* out) {
  return store().neighbour(handle, NotifStore::Direction::Older, out);
}

ZvStatus Zvsys_Notif_GetNewer(ZvNotifHandle handle, ZvNotifHandle* out) {
  return store().neighbour(handle, NotifStore::Direction::Newer, out);
}

uint8_t Zvsys_Notif_GetCount() { return store().count(); }
ZvNotifHandle Zvsys_Notif_GetLatest() { return store().latest(); }

ZvStatus Zvsys_Notif_SetPrimaryMessage(ZvNotifHandle handle, uint16_t total, const char* chunk,
                                       uint16_t* chunk_length, uint16_t offset) {
  return store().set_text(handle, Text::Primary, total, chunk, chunk_length, offset);
}

ZvStatus Zvsys_Notif_SetSecondaryMessage(ZvNotifHandle handle, uint16_t total,
                                         const char* chunk, uint16_t* chunk_length,
                                         uint16_t offset) {
  return store().set_text(handle, Text::Secondary, total, chunk, chunk_length, offset);
}

ZvStatus Zvsys_Notif_SetSubtitle(ZvNotifHandle handle, uint16_t total, const char* chunk,
                                 uint16_t* chunk_length, uint16_t offset) {
  return store().set_text(handle, Text::Subtitle, total, chunk, chunk_length, offset);
}

ZvStatus Zvsys_Notif_SetAction(ZvNotifHandle handle, bool positive, uint16_t total,
                               const char* chunk, uint16_t* chunk_length, uint16_t offset) {
  return store().set_action(handle, positive, total, chunk, chunk_length, offset);
}

ZvStatus Zvsys_Notif_SetActions(ZvNotifHandle handle, bool positive, bool negative) {
  return store().set_actions(handle, positive, negative);
}

ZvStatus Zvsys_Notif_GetActions(ZvNotifHandle handle, bool* positive, bool* negative) {
  return store().actions(handle, positive, negative);
}

ZvStatus Zvsys_Notif_SetAppDisplayName(uint32_t app_key, uint16_t total, const char* chunk,
                                       uint16_t* chunk_length, uint16_t offset) {
  return store().set_app_display_name(app_key, total, chunk, chunk_length, offset);
}

ZvStatus Zvsys_Notif_GetAppDisplayName(ZvNotifHandle handle, const char** out) {
  return store().text(handle, Text::AppName, out);
}

ZvStatus Zvsys_Notif_GetPrimaryMessage(ZvNotifHandle handle, const char** out) {
  return store().text(handle, Text::Primary, out);
}

ZvStatus Zvsys_Notif_GetSecondaryMessage(ZvNotifHandle handle, const char** out) {
  return store().text(handle, Text::Secondary, out);
}

ZvStatus Zvsys_Notif_GetSubtitle(ZvNotifHandle handle, const char** out) {
  return store().text(handle, Text::Subtitle, out);
}

ZvStatus Zvsys_Notif_GetActionLabel(ZvNotifHandle handle, bool positive, const char** out) {
  return store().text(handle, positive ? Text::Positive : Text::Negative, out);
}

ZvStatus Zvsys_Notif_CopyPrimaryMessage(ZvNotifHandle handle, char* buffer, uint16_t* size) {
  return store().copy_text(handle, Text::Primary, buffer, size);
}

ZvStatus Zvsys_Notif_CopySecondaryMessage(ZvNotifHandle handle, char* buffer, uint16_t* size) {
  return store().copy_text(handle, Text::Secondary, buffer, size);
}

bool Zvsys_Notif_ResolveAppDisplayName(ZvNotifHandle handle) {
  return store().resolve_app_display_name(handle);
}

ZvStatus Zvsys_Notif_SetDatetime(ZvNotifHandle handle, uint32_t seconds) {
  return store().set_datetime(handle, seconds);
}

uint32_t Zvsys_Notif_GetDatetime(ZvNotifHandle handle, ZvStatus* status) {
  return store().datetime(handle, status);
}

ZvStatus Zvsys_Notif_UpdateSortTime(ZvNotifHandle handle) {
  return store().update_sort_time(handle);
}

ZvStatus Zvsys_Notif_SetSortTime(ZvNotifHandle handle, uint32_t seconds) {
  return store().set_sort_time(handle, seconds);
}

uint32_t Zvsys_Notif_GetSortTime(ZvNotifHandle handle) { return store().sort_time(handle); }

ZvStatus Zvsys_Notif_GetAge(ZvNotifHandle handle, uint32_t* out_seconds) {
  return store().age(handle, out_seconds);
}

ZvStatus Zvsys_Notif_SetCategory(ZvNotifHandle handle, uint8_t category) {
  return store().set_category(handle, category);
}

int32_t Zvsys_Notif_GetCategory(ZvNotifHandle handle) { return store().category(handle); }

bool Zvsys_Notif_IsCall(const ZvNotifRecord* record) {
  return record != nullptr && record->category == 1;
}

ZvStatus Zvsys_Notif_SetAppIconId(ZvNotifHandle handle, uint8_t id) {
  return store().set_app_icon_id(handle, id);
}

uint8_t Zvsys_Notif_GetAppIconId(ZvNotifHandle handle) { return store().app_icon_id(handle); }

ZvStatus Zvsys_Notif_SetAppKey(ZvNotifHandle handle, uint32_t key) {
  return store().set_app_key(handle, key);
}

uint32_t Zvsys_Notif_GetAppKey(ZvNotifHandle handle) { return store().app_key(handle); }

ZvStatus Zvsys_Notif_SetUid(ZvNotifHandle handle, uint32_t uid) {
  return store().set_uid(handle, uid);
}

uint32_t Zvsys_Notif_GetUid(ZvNotifHandle handle) { return store().uid(handle); }

ZvStatus Zvsys_Notif_SetSilent(ZvNotifHandle handle, bool silent) {
  return store().set_flag2(handle, NotifStore::flag2_silent, silent);
}

bool Zvsys_Notif_IsSilent(ZvNotifHandle handle) {
  return store().flag2(handle, NotifStore::flag2_silent);
}

ZvStatus Zvsys_Notif_SetMarker1(ZvNotifHandle handle) {
  return store().set_flag2(handle, NotifStore::flag2_marker1, true);
}

bool Zvsys_Notif_GetMarker1(ZvNotifHandle handle) {
  return store().flag2(handle, NotifStore::flag2_marker1);
}

ZvStatus Zvsys_Notif_SetMarker2(ZvNotifHandle handle, bool on) {
  return store().set_flag2(handle, NotifStore::flag2_marker2, on);
}

bool Zvsys_Notif_GetMarker2(ZvNotifHandle handle) {
  return store().flag2(handle, NotifStore::flag2_marker2);
}

ZvStatus Zvsys_Notif_SetMarker3(ZvNotifHandle handle, bool on) {
  return store().set_flag2(handle, NotifStore::flag2_marker3, on);
}

bool Zvsys_Notif_GetMarker3(ZvNotifHandle handle) {
  return store().flag2(handle, NotifStore::flag2_marker3);
}

ZvStatus Zvsys_Notif_SetMarker4(ZvNotifHandle handle, bool on) {
  return store().set_flag2(handle, NotifStore::flag2_marker4, on);
}

bool Zvsys_Notif_GetMarker4(ZvNotifHandle handle) {
  return store().flag2(handle, NotifStore::flag2_marker4);
}

bool Zvsys_Notif_IsAppDisplayNameSet(ZvNotifHandle handle) {
  return store().flag2(handle, NotifStore::flag2_name_set);
}

bool Zvsys_Notif_HasAttributes(ZvNotifHandle handle) {
  return store().flag2(handle, NotifStore::flag2_in_memory);
}

ZvStatus Zvsys_Notif_IsDuplicate(ZvNotifHandle handle) { return store().is_duplicate(handle); }
ZvNotifHandle Zvsys_Notif_FindByUid(uint32_t uid) { return store().find_by_uid(uid); }
void Zvsys_Notif_NextTick() { store().next_tick(); }

bool Zvsys_Notif_GetPosition(ZvNotifHandle handle, uint8_t* out_position, uint8_t* out_count) {
  return store().position(handle, out_position, out_count);
}

bool Zvsys_Notif_IsStored(ZvNotifHandle handle) { return store().is_stored(handle); }
uint16_t Zvsys_Notif_GetUnseenCount() { return store().unseen_count(); }
void Zvsys_Notif_ResetUnseenCount() { store().reset_unseen_count(); }
ZvStatus Zvsys_Notif_CheckTimeout() { return store().check_timeout(); }
void Zvsys_Notif_Dump() { store().dump(); }

ZvStatus Zvsys_Notif_RegisterObserver(int32_t queue, uint16_t mask) {
  return store().register_observer(queue, mask);
}

ZvStatus Zvsys_Notif_UnregisterObserver(int32_t queue) {
  return store().unregister_observer(queue);
}
