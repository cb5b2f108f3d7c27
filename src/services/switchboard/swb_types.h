#pragma once
// The switchboard's identifiers, clients, statuses and the small records that travel between
// its parts (event-set references, endpoint messages, iterators).

#include <cstdint>

#include "base/status.h"

using ZvSwbRecordId = uint32_t;
using ZvSwbSectionId = uint32_t;
using ZvSwbSectionType = uint32_t;
using ZvSwbEndpointEvent = uint32_t;

// Reference owners: every reference taken on a record names one of them.
enum ZvSwbClient : uint32_t {
  kzv_swb_client_init = 0,
  kzv_swb_client_scheduler = 1,
  kzv_swb_client_popup_mgr = 2,
  kzv_swb_client_comms = 3,
  kzv_swb_client_mfgcmd = 4,
  kzv_swb_client_recordstore = 5,
  kzv_swb_client_router = 6,
  kzv_swb_client_dataaccess = 7,
  kzv_swb_client_util = 8,
  kzv_swb_client_endpoint_response = 9,
  kzv_swb_client_endpoint_record_delete = 10,
  kzv_swb_client_ttl = 11,
  kzv_swb_client_notification_center = 12,
  kzv_swb_client_phone_notif = 13,
  kzv_swb_client_endpoint_phone_notif = 14,
  kzv_swb_client_endpoint_notif_dismiss_all = 15,
  kzv_swb_client_endpoint_device_generated_response = 16,
  kzv_swb_client_endpoint_app_launch = 17,
};

// Section types: the field number of a section's payload.
inline constexpr ZvSwbSectionType kzv_swb_type_scheduler = 32;
inline constexpr ZvSwbSectionType kzv_swb_type_ttl = 33;
inline constexpr ZvSwbSectionType kzv_swb_type_popup = 34;
inline constexpr ZvSwbSectionType kzv_swb_type_response_message = 35;
inline constexpr ZvSwbSectionType kzv_swb_type_notification_common = 36;
inline constexpr ZvSwbSectionType kzv_swb_type_notification_center = 37;
inline constexpr ZvSwbSectionType kzv_swb_type_app_launch = 38;
inline constexpr ZvSwbSectionType kzv_swb_type_extended = 39;

// Event ids of the built-in endpoints, and the dismiss-action mark.
inline constexpr ZvSwbEndpointEvent kzv_swb_event_response = 49;
inline constexpr ZvSwbEndpointEvent RECORD_DELETE = 50;
inline constexpr ZvSwbEndpointEvent kzv_swb_event_dismiss_mark = 51;
inline constexpr ZvSwbEndpointEvent RECORD_DELETE_BY_SECTION_TYPE = 54;
inline constexpr ZvSwbEndpointEvent kzv_swb_event_dismiss_all = 55;
inline constexpr ZvSwbEndpointEvent kzv_swb_event_app_launch = 56;
inline constexpr ZvSwbEndpointEvent GENERATED_RESPONSE = 57;

// Record-store changes reported to data access, the scheduler and the router.
enum ZvSwbChangeType : uint32_t {
  kzv_swb_change_created = 0,
  kzv_swb_change_updated = 1,
  kzv_swb_change_deleted = 2,
  kzv_swb_change_scanned = 3,
};

// Statuses the switchboard gives that have no name in the system's list.
inline constexpr ZvStatus kzv_swb_end = static_cast<ZvStatus>(8);          // iteration ended
inline constexpr ZvStatus kzv_swb_no_transport = static_cast<ZvStatus>(9);
inline constexpr ZvStatus kzv_swb_not_started = static_cast<ZvStatus>(16);
inline constexpr ZvStatus kzv_swb_cache_changed = static_cast<ZvStatus>(20);

inline constexpr uint32_t kzv_swb_max_records = 30;
inline constexpr uint32_t kzv_swb_max_endpoints = 10;

// Where an event set lies in a record, to dispatch it later.
struct ZvSwbEventSetRef {
  uint32_t offset;        // file offset of the payload holding the event set
  uint16_t size;          // the payload's byte count
  uint16_t field_number;  // the event set's field inside the payload
};
static_assert(sizeof(ZvSwbEventSetRef) == 8);

// Payload of message type 94.
struct ZvSwbEndpointMsg {
  ZvSwbRecordId record_id;
  ZvSwbEndpointEvent event_id;
  uint32_t context;
};
static_assert(sizeof(ZvSwbEndpointMsg) == 12);

// Subtypes of message type 94.
inline constexpr uint16_t kzv_swb_endpoint_event = 1;
inline constexpr uint16_t kzv_swb_endpoint_records_deleted = 2;
inline constexpr uint16_t kzv_swb_endpoint_record_created = 3;

// Store jobs (type 95) and the timers' subtypes (type 13).
inline constexpr uint16_t kzv_swb_job_scan = 100;
inline constexpr uint16_t kzv_swb_job_cleanup = 101;
inline constexpr uint16_t kzv_swb_store_timer_subtype = 95;
inline constexpr uint16_t kzv_swb_scheduler_timer_subtype = 91;

struct ZvSwbRecordIterator {
  uint32_t magic;  // 0x7F07BD64 while started
  uint32_t generation;
  uint32_t type_filter;
  uint16_t position;
};

struct ZvSwbSectionIterator {
  uint32_t magic;  // 0x2EE93F7F while started
  uint32_t generation;
  ZvSwbRecordId record_filter;
  uint32_t class_filter;
  uint32_t type_filter;
  uint16_t position;
};

inline constexpr uint32_t kzv_swb_record_iterator_magic = 0x7F07BD64;
inline constexpr uint32_t kzv_swb_section_iterator_magic = 0x2EE93F7F;
