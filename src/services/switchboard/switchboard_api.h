#pragma once
// The switchboard's public calls. Each finds the services context's switchboard and calls one
// method; statuses are listed at the methods (services/switchboard/switchboard.h).

#include <pb_decode.h>

#include <cstdint>
#include <cstdio>

#include "base/status.h"
#include "services/switchboard/swb_types.h"

// Start-up.
ZvStatus Zv_Switchboard_Router_Init();
ZvStatus Zv_Switchboard_Start();

// Records and validation.
ZvStatus Zv_Switchboard_Util_StreamFromFile(FILE* file, uint32_t count, pb_istream_t* out_stream);
long Zv_Switchboard_Util_StreamPosition(const pb_istream_t* stream);
// 0; 1 namespace not 1 or 2 or no stream; 7 the record does not decode or lies elsewhere.
ZvStatus Zv_Switchboard_Util_ValidateRecord(uint32_t name_space, pb_istream_t* stream,
                                            ZvSwbRecordId* out_record_id);
uint32_t Zv_Switchboard_Util_SaveEventSetRef(const pb_istream_t* stream, uint16_t field_number,
                                             ZvSwbEventSetRef* out_ref);
// 0 or the last router status; 1 no reference; 14 the record cannot be opened or sought; 7
// the event set does not decode.
ZvStatus Zv_Switchboard_Util_DispatchEventSet(ZvSwbRecordId record_id, const ZvSwbEventSetRef* ref);
uint32_t Zv_Switchboard_Util_GetSectionClass(uint32_t type);
const char* Zv_Switchboard_Util_ClientName(uint32_t client);
const char* Zv_Switchboard_Util_RefcountEventName(uint32_t event);
ZvStatus Zv_Switchboard_Util_CountSections(ZvSwbRecordId record_id, uint32_t* out_count);

// Record store.
ZvStatus Zv_Switchboard_RecordStore_Init();
// 0; 17 the file exists; 3 it cannot be created.
ZvStatus Zv_Switchboard_RecordStore_CreateRecord(ZvSwbRecordId record_id);
// 0; 14 the file is missing; 3 a seek or short write.
ZvStatus Zv_Switchboard_RecordStore_AppendRecord(ZvSwbRecordId record_id, const void* bytes,
                                                 uint32_t length);
// 0; the validation's status (1, 3, 7, 14); 2 the store stays full; 17 the record is stored.
ZvStatus Zv_Switchboard_RecordStore_SaveRecord(ZvSwbRecordId record_id, uint32_t client);
ZvStatus Zv_Switchboard_RecordStore_WriteRecord(ZvSwbRecordId record_id, const void* bytes,
                                                uint32_t length, uint32_t client);
// 0; 14 not stored; 3 a marker cannot be created.
ZvStatus Zv_Switchboard_RecordStore_DeleteRecord(ZvSwbRecordId record_id, uint32_t client);
// As DeleteRecord; 1 for a count above 30.
ZvStatus Zv_Switchboard_RecordStore_DeleteRecords(const ZvSwbRecordId* record_ids, uint32_t count,
                                                  uint32_t client);
// 0 or the function's first non-zero result (8 counts as 0); 1 no function; 3 no listing.
ZvStatus Zv_Switchboard_RecordStore_ForEachRecord(ZvStatus (*function)(ZvSwbRecordId, void*,
                                                                       uint32_t),
                                                  void* user_data, uint32_t client);
// 0; 1 missing out pointer; 3 cannot open or size; 14 not stored.
ZvStatus Zv_Switchboard_RecordStore_OpenRecord(ZvSwbRecordId record_id, FILE** out_file,
                                               uint32_t* out_size, uint32_t client);
// 0; 1 id 0 or missing pointer; 14 no file; 3 cannot examine.
ZvStatus Zv_Switchboard_RecordStore_GetRecordTime(ZvSwbRecordId record_id, uint32_t* out_seconds);
// 0; 1 id 0; 14 no file; 3 failure.
ZvStatus Zv_Switchboard_RecordStore_TouchRecord(ZvSwbRecordId record_id);
// 0; 14 not stored.
ZvStatus Zv_Switchboard_RecordStore_TakeReference(ZvSwbRecordId record_id, uint32_t client);
ZvStatus Zv_Switchboard_RecordStore_ReleaseReference(ZvSwbRecordId record_id, uint32_t client);
// 0; 1 missing pointer; 14 not stored.
ZvStatus Zv_Switchboard_RecordStore_GetRefCount(ZvSwbRecordId record_id, int32_t* out_count);
ZvStatus Zv_Switchboard_RecordStore_RequestCleanup();
void Zv_Switchboard_RecordStore_HandleMessage(uint16_t type, uint16_t subtype);
void Zv_Switchboard_RecordStore_DumpRefCounts();
void Zv_Switchboard_RecordStore_Lock();
void Zv_Switchboard_RecordStore_Unlock();

// Router and scheduler.
// 0; 17 event taken; 18 table full; a channel's status.
ZvStatus Zv_Switchboard_Router_RegisterEndpoint(ZvSwbEndpointEvent event_id, int32_t queue,
                                                uint32_t change_mask);
// The channel close status; 14 not registered.
ZvStatus Zv_Switchboard_Router_UnregisterEndpoint(ZvSwbEndpointEvent event_id);
// 0; 14 no endpoint; the channel's status.
ZvStatus Zv_Switchboard_Router_DispatchEvent(ZvSwbRecordId record_id, ZvSwbEndpointEvent event_id,
                                             uint32_t context);
ZvStatus Zv_Switchboard_Router_HandleRecordStoreChange(uint32_t change_type, ZvSwbRecordId record_id);
ZvStatus Zv_Switchboard_Router_Shutdown();
ZvStatus Zv_Switchboard_Scheduler_Init();
ZvStatus Zv_Switchboard_Scheduler_HandleRecordStoreChange(uint32_t change_type,
                                                          ZvSwbRecordId record_id);
void Zv_Switchboard_Scheduler_HandleTimer();

// TTL policy.
// 0; 1 missing argument; 3 does not decode; 7 TTL type 2 without expiry.
ZvStatus Zv_Switchboard_Ttl_CheckRecord(pb_istream_t* stream, bool* out_expired);
ZvStatus Zv_Switchboard_Ttl_RemoveExpired(bool* out_removed);
ZvStatus Zv_Switchboard_Ttl_EvictOldest();

// Data access.
ZvStatus Zv_Switchboard_DataAccess_Init();
ZvStatus Zv_Switchboard_DataAccess_HandleRecordStoreChange(uint32_t change_type,
                                                           ZvSwbRecordId record_id);
// 0; 1 missing pointer; 14 not in the cache, not openable or too short.
ZvStatus Zv_Switchboard_DataAccess_GetSectionData(ZvSwbSectionId section_id,
                                                  ZvSwbRecordId* out_record_id, FILE** out_file,
                                                  uint32_t* out_size, uint32_t client);
ZvStatus Zv_Switchboard_DataAccess_GetSectionType(ZvSwbSectionId section_id, uint32_t* out_type);
ZvStatus Zv_Switchboard_DataAccess_GetSectionRecordId(ZvSwbSectionId section_id,
                                                      ZvSwbRecordId* out_record_id);
// 0; 1 null; 17 already started.
ZvStatus Zv_Switchboard_DataAccess_RecordIteratorCreate(ZvSwbRecordIterator* iterator,
                                                        uint32_t type_filter);
// 0; 8 end; 1 null; 16 not started; 20 the cache changed.
ZvStatus Zv_Switchboard_DataAccess_RecordIteratorNext(ZvSwbRecordIterator* iterator,
                                                      ZvSwbRecordId* out_record_id);
ZvStatus Zv_Switchboard_DataAccess_RecordIteratorDestroy(ZvSwbRecordIterator* iterator);
// 0; 1 null, class above 2 or both filters; 17 started; 14 no section of the record.
ZvStatus Zv_Switchboard_DataAccess_SectionIteratorCreate(ZvSwbSectionIterator* iterator,
                                                         ZvSwbRecordId record_id,
                                                         uint32_t class_filter,
                                                         uint32_t type_filter);
ZvStatus Zv_Switchboard_DataAccess_SectionIteratorNext(ZvSwbSectionIterator* iterator,
                                                       ZvSwbSectionId* out_section_id,
                                                       ZvSwbRecordId* out_record_id);
ZvStatus Zv_Switchboard_DataAccess_SectionIteratorDestroy(ZvSwbSectionIterator* iterator);
void Zv_Switchboard_SectionCache_Dump();

// Endpoints.
void Zv_Switchboard_HandleEndpointMsg(uint16_t type, uint16_t subtype, uint32_t value,
                                      const void* payload, uint32_t length);
// 0; the section lookup's status; 3 the message did not decode or was not sent.
ZvStatus Zv_Switchboard_Endpoint_SendDeviceGeneratedResponse(ZvSwbSectionId section_id,
                                                             const char* text, uint32_t length);
