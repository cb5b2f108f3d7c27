/*
 * Gives the switchboard a C-style interface of free functions over the one installed Switchboard
 * object. Calls that need the store, the cache or the router go through board() to the part that
 * does the work, and its status and outputs come back unchanged. Stream and naming helpers need no
 * object and go straight to the codec or to a static function. Locking is left to the parts,
 * except that a caller can hold the data lock across several calls.
 */
#include "services/switchboard/switchboard_api.h"

#include "base/vos/time.h"
#include "services/switchboard/switchboard.h"

namespace {

// Asked for on every call rather than kept, so no pointer cached here can outlast the installed
// services context.
zv::services::Switchboard& board() { return zv::services::Switchboard::the(); }

}  // namespace

// Switchboard::start does not call router_init itself, so the router has this entry point of its
// own.
ZvStatus Zv_Switchboard_Router_Init() { return board().router().router_init(); }
ZvStatus Zv_Switchboard_Start() { return board().start(); }

// The pointers are checked here, but count is not compared with the file's length. With count 200
// and only 150 bytes left this still returns kzv_ok, and the stream fails later, when the decoder
// reads past those 150 bytes. The stream reads from the caller's file, which must stay open as
// long as the stream is used.
ZvStatus Zv_Switchboard_Util_StreamFromFile(FILE* file, uint32_t count, pb_istream_t* out_stream) {
  if (file == nullptr || out_stream == nullptr) return kzv_invalid_param;
  *out_stream = zv::services::swb::stream_from_file(file, count);
  return kzv_ok;
}
// A result of 0 can mean the start of the file or a stream of another kind, so it does not prove
// where the stream stands.
long Zv_Switchboard_Util_StreamPosition(const pb_istream_t* stream) {
  return zv::services::swb::stream_position(stream);
}
// Decoding uses up the stream, and a nanopb input stream cannot go back. Reading the same record
// again takes a repositioned file and a new stream.
ZvStatus Zv_Switchboard_Util_ValidateRecord(uint32_t name_space, pb_istream_t* stream,
                                            ZvSwbRecordId* out_record_id) {
  return zv::services::swb::validate_record(name_space, stream, out_record_id);
}
// The reference keeps a place in the file, not the bytes or the record's id, so the caller must
// remember the id and pass it to Zv_Switchboard_Util_DispatchEventSet with the reference. The
// result is a plain number, not a ZvStatus; a null argument gives 0 and leaves out_ref unwritten.
uint32_t Zv_Switchboard_Util_SaveEventSetRef(const pb_istream_t* stream, uint16_t field_number,
                                             ZvSwbEventSetRef* out_ref) {
  if (stream == nullptr || out_ref == nullptr) return 0;
  return zv::services::SwbDataAccess::save_event_set_ref(stream, field_number, out_ref);
}
ZvStatus Zv_Switchboard_Util_DispatchEventSet(ZvSwbRecordId record_id,
                                              const ZvSwbEventSetRef* ref) {
  return board().data_access().dispatch_event_set(record_id, ref);
}
uint32_t Zv_Switchboard_Util_GetSectionClass(uint32_t type) {
  return zv::services::swb::section_class(type);
}
const char* Zv_Switchboard_Util_ClientName(uint32_t client) {
  return zv::services::swb::client_name(client);
}
const char* Zv_Switchboard_Util_RefcountEventName(uint32_t event) {
  return zv::services::swb::refcount_event_name(event);
}
ZvStatus Zv_Switchboard_Util_CountSections(ZvSwbRecordId record_id, uint32_t* out_count) {
  return board().data_access().count_sections(record_id, out_count);
}

// Zv_Switchboard_Start already runs this step, between the scheduler's and data access's; this
// runs it alone.
ZvStatus Zv_Switchboard_RecordStore_Init() { return board().store().store_init(); }
// Creating, appending and saving are tied together only by the record id. No handle comes back, so
// each call must name the same record.
ZvStatus Zv_Switchboard_RecordStore_CreateRecord(ZvSwbRecordId record_id) {
  return board().store().create_record(record_id);
}
ZvStatus Zv_Switchboard_RecordStore_AppendRecord(ZvSwbRecordId record_id, const void* bytes,
                                                 uint32_t length) {
  return board().store().append_record(record_id, bytes, length);
}
ZvStatus Zv_Switchboard_RecordStore_SaveRecord(ZvSwbRecordId record_id, uint32_t client) {
  return board().store().save_record(record_id, client);
}
ZvStatus Zv_Switchboard_RecordStore_WriteRecord(ZvSwbRecordId record_id, const void* bytes,
                                                uint32_t length, uint32_t client) {
  return board().store().write_record(record_id, bytes, length, client);
}
ZvStatus Zv_Switchboard_RecordStore_DeleteRecord(ZvSwbRecordId record_id, uint32_t client) {
  return board().store().delete_record(record_id, client);
}
ZvStatus Zv_Switchboard_RecordStore_DeleteRecords(const ZvSwbRecordId* record_ids, uint32_t count,
                                                  uint32_t client) {
  return board().store().delete_records(record_ids, count, client);
}
ZvStatus Zv_Switchboard_RecordStore_ForEachRecord(ZvStatus (*function)(ZvSwbRecordId, void*,
                                                                       uint32_t),
                                                  void* user_data, uint32_t client) {
  return board().store().for_each_record(function, user_data, client);
}
// The file and size can be passed on to Zv_Switchboard_Util_StreamFromFile, which then keeps the
// decoder within the record.
ZvStatus Zv_Switchboard_RecordStore_OpenRecord(ZvSwbRecordId record_id, FILE** out_file,
                                               uint32_t* out_size, uint32_t client) {
  return board().store().open_record(record_id, out_file, out_size, client);
}
ZvStatus Zv_Switchboard_RecordStore_GetRecordTime(ZvSwbRecordId record_id, uint32_t* out_seconds) {
  return board().store().get_record_time(record_id, out_seconds);
}
ZvStatus Zv_Switchboard_RecordStore_TouchRecord(ZvSwbRecordId record_id) {
  return board().store().touch_record(record_id);
}
// A reference belongs to the client named here, so the matching release must pass the same client.
ZvStatus Zv_Switchboard_RecordStore_TakeReference(ZvSwbRecordId record_id, uint32_t client) {
  return board().store().take_reference(record_id, client);
}
ZvStatus Zv_Switchboard_RecordStore_ReleaseReference(ZvSwbRecordId record_id, uint32_t client) {
  return board().store().release_reference(record_id, client);
}
ZvStatus Zv_Switchboard_RecordStore_GetRefCount(ZvSwbRecordId record_id, int32_t* out_count) {
  return board().store().get_ref_count(record_id, out_count);
}
ZvStatus Zv_Switchboard_RecordStore_RequestCleanup() { return board().store().request_cleanup(); }
// Both numbers are needed because 95 occurs in each role: type 95 is a store job, with subtype 100
// for a scan and 101 for a cleanup, while type 13 with subtype 95 is the store's timer.
void Zv_Switchboard_RecordStore_HandleMessage(uint16_t type, uint16_t subtype) {
  board().store().handle_store_message(type, subtype);
}
void Zv_Switchboard_RecordStore_DumpRefCounts() { board().store().dump_ref_counts(); }
// The lock stays held after this function returns, which clang's analysis would report, so the
// analysis is off for this pair. The mutex is recursive: the thread holding it can still make
// store calls, and two locks need two unlocks, on that same thread.
void Zv_Switchboard_RecordStore_Lock() NO_THREAD_SAFETY_ANALYSIS { board().lock(); }
void Zv_Switchboard_RecordStore_Unlock() NO_THREAD_SAFETY_ANALYSIS { board().unlock(); }

ZvStatus Zv_Switchboard_Router_RegisterEndpoint(ZvSwbEndpointEvent event_id, int32_t queue,
                                                uint32_t change_mask) {
  return board().router().register_endpoint(event_id, queue, change_mask);
}
ZvStatus Zv_Switchboard_Router_UnregisterEndpoint(ZvSwbEndpointEvent event_id) {
  return board().router().unregister_endpoint(event_id);
}
// The arguments match the fields of ZvSwbEndpointMsg, so context is a plain 32-bit value, not a
// pointer to further data.
ZvStatus Zv_Switchboard_Router_DispatchEvent(ZvSwbRecordId record_id, ZvSwbEndpointEvent event_id,
                                             uint32_t context) {
  return board().router().dispatch_event(record_id, event_id, context);
}
// Takes a ZvSwbChangeType value, for example 2 for a deleted record. It calls the router only; the
// scheduler and data access have handlers of their own taking the same values.
ZvStatus Zv_Switchboard_Router_HandleRecordStoreChange(uint32_t change_type,
                                                       ZvSwbRecordId record_id) {
  return board().router().router_handle_change(change_type, record_id);
}
ZvStatus Zv_Switchboard_Router_Shutdown() { return board().router().router_shutdown(); }
ZvStatus Zv_Switchboard_Scheduler_Init() { return board().scheduler().scheduler_init(); }
ZvStatus Zv_Switchboard_Scheduler_HandleRecordStoreChange(uint32_t change_type,
                                                          ZvSwbRecordId record_id) {
  return board().scheduler().scheduler_handle_change(change_type, record_id);
}
// No message is passed in, unlike the store's handler, so the caller must already have picked out
// the scheduler's timer, type 13 with subtype 91.
void Zv_Switchboard_Scheduler_HandleTimer() { board().scheduler().scheduler_handle_timer(); }

// Takes the time from the system clock instead of the SwitchboardHost, so it works without a
// Switchboard. Seconds are required because expiry times are in seconds: with an expiry of 1000 s
// and a clock at 900 s, passing 900000 ms would make the time look long past. The status tells
// whether the check worked and out_expired holds its answer, so look at the status first.
ZvStatus Zv_Switchboard_Ttl_CheckRecord(pb_istream_t* stream, bool* out_expired) {
  return zv::services::swb::ttl_check_record(stream, Zv_Vos_TimeGetUtcSec(nullptr), out_expired);
}
ZvStatus Zv_Switchboard_Ttl_RemoveExpired(bool* out_removed) {
  return board().ttl().ttl_remove_expired(out_removed);
}
ZvStatus Zv_Switchboard_Ttl_EvictOldest() { return board().ttl().ttl_evict_oldest(); }

ZvStatus Zv_Switchboard_DataAccess_Init() { return board().data_access().data_access_init(); }
ZvStatus Zv_Switchboard_DataAccess_HandleRecordStoreChange(uint32_t change_type,
                                                           ZvSwbRecordId record_id) {
  return board().data_access().data_access_handle_change(change_type, record_id);
}
// The caller knows only the section, so the owning record's id comes back with the file; record
// calls such as Zv_Switchboard_Util_DispatchEventSet need it.
ZvStatus Zv_Switchboard_DataAccess_GetSectionData(ZvSwbSectionId section_id,
                                                  ZvSwbRecordId* out_record_id, FILE** out_file,
                                                  uint32_t* out_size, uint32_t client) {
  return board().data_access().get_section_data(section_id, out_record_id, out_file, out_size,
                                                client);
}
ZvStatus Zv_Switchboard_DataAccess_GetSectionType(ZvSwbSectionId section_id, uint32_t* out_type) {
  return board().data_access().get_section_type(section_id, out_type);
}
ZvStatus Zv_Switchboard_DataAccess_GetSectionRecordId(ZvSwbSectionId section_id,
                                                      ZvSwbRecordId* out_record_id) {
  return board().data_access().get_section_record_id(section_id, out_record_id);
}
// The iterator is the caller's own memory and carries the filter and position from call to call,
// so it must be created before the first Next and kept until Destroy.
ZvStatus Zv_Switchboard_DataAccess_RecordIteratorCreate(ZvSwbRecordIterator* iterator,
                                                        uint32_t type_filter) {
  return board().data_access().record_iterator_create(iterator, type_filter);
}
// The end of an iteration has a status of its own, kzv_swb_end (8), which a loop must tell apart
// from a real failure.
ZvStatus Zv_Switchboard_DataAccess_RecordIteratorNext(ZvSwbRecordIterator* iterator,
                                                      ZvSwbRecordId* out_record_id) {
  return board().data_access().record_iterator_next(iterator, out_record_id);
}
ZvStatus Zv_Switchboard_DataAccess_RecordIteratorDestroy(ZvSwbRecordIterator* iterator) {
  return board().data_access().record_iterator_destroy(iterator);
}
// The filters are stored in the iterator, so changing them means creating it again. Its magic
// differs from the record iterator's, which lets the two kinds be told apart.
ZvStatus Zv_Switchboard_DataAccess_SectionIteratorCreate(ZvSwbSectionIterator* iterator,
                                                         ZvSwbRecordId record_id,
                                                         uint32_t class_filter,
                                                         uint32_t type_filter) {
  return board().data_access().section_iterator_create(iterator, record_id, class_filter,
                                                       type_filter);
}
ZvStatus Zv_Switchboard_DataAccess_SectionIteratorNext(ZvSwbSectionIterator* iterator,
                                                       ZvSwbSectionId* out_section_id,
                                                       ZvSwbRecordId* out_record_id) {
  return board().data_access().section_iterator_next(iterator, out_section_id, out_record_id);
}
ZvStatus Zv_Switchboard_DataAccess_SectionIteratorDestroy(ZvSwbSectionIterator* iterator) {
  return board().data_access().section_iterator_destroy(iterator);
}
void Zv_Switchboard_SectionCache_Dump() { board().data_access().dump_section_cache(); }

// The length counts the payload's bytes, 12 for a ZvSwbEndpointMsg.
void Zv_Switchboard_HandleEndpointMsg(uint16_t type, uint16_t subtype, uint32_t value,
                                      const void* payload, uint32_t length) {
  board().endpoints().handle_endpoint_msg(type, subtype, value, payload, length);
}
ZvStatus Zv_Switchboard_Endpoint_SendDeviceGeneratedResponse(ZvSwbSectionId section_id,
                                                             const char* text, uint32_t length) {
  return board().endpoints().send_device_generated_response(section_id, text, length);
}
