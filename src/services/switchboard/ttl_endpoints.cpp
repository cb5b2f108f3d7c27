/*
 * Applies the expiry policy to stored records and services the switchboard's own endpoint events.
 * Both halves read sections through data access, which on success hands over an open file and a
 * reference on the record; the code here must close the one and release the other. Events arrive
 * as queue messages, are copied out and routed to one handler by event id. Dismiss-all deletes
 * nothing itself but sends a delete-by-type event back through the router.
 */
#include "services/switchboard/ttl_endpoints.h"

#include <cstring>

#include "base/msg_types.h"
#include "base/sys/assert.h"
#include "base/sys/debug_log.h"
#include "host/stubs/sim_stubs.h"
#include "services/switchboard/switchboard.h"

namespace zv::services {

namespace {

constexpr uint32_t response_buffer = 200;
// Larger because the reply text is appended behind the encoded message in the same buffer.
constexpr uint32_t generated_response_buffer = 2000;

}  // namespace

// --- TTL policy ---

ZvStatus SwbTtl::read_ttl(ZvSwbSectionId section, swb::TtlConfig* out) {
  ZvSwbRecordId record = 0;
  FILE* file = nullptr;
  uint32_t size = 0;
  ZvStatus status =
      m_board.data_access().get_section_data(section, &record, &file, &size, kzv_swb_client_ttl);
  // A failed lookup leaves nothing to clean up, so this is the only early return; past it, each
  // path must reach the close and the release below.
  if (status != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "TTL cannot get section_id 0x%x, status = %d", section,
                      status);
    return status;
  }
  pb_istream_t stream = swb::stream_from_file(file, size);
  // A decode failure only changes the status and falls through, so the file and the reference are
  // still given back.
  if (!swb::decode_ttl(&stream, out)) {
    Zv_DebugLog_Print(kzv_log_error, "Failed to parse TTL configuration: [%s]",
                      swb::stream_error(&stream));
    status = kzv_error;
  }
  std::fclose(file);
  // A failed release is logged but does not replace the status, which reports the read alone.
  if (m_board.store().release_reference(record, kzv_swb_client_ttl) != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "TTL cannot release reference on record %u", record);
  }
  return status;
}

// Deletes each record whose TTL section has run out. out_removed is optional; it turns true after
// the first successful delete and stays true even if a later section fails, so it can be true
// alongside an error status.
ZvStatus SwbTtl::ttl_remove_expired(bool* out_removed) {
  if (out_removed != nullptr) *out_removed = false;
  SwbGuard guard(m_data);
  // Expiry is kept in whole seconds, so the clock is divided down and the fraction dropped: 1,999
  // ms becomes 1.
  const uint64_t now_s = m_host.now_ms() / 1000;
  return m_board.data_access().for_each_section(
      0, kzv_swb_type_ttl, [&](ZvSwbRecordId record, ZvSwbSectionId section) {
        swb::TtlConfig ttl;
        ZvStatus status = read_ttl(section, &ttl);
        if (status != kzv_ok) return status;
        if (!ttl.has_expiry) {
          Zv_DebugLog_Print(kzv_log_info, "TTL ignoring record %u with no posix timestamp", record);
          return kzv_ok;
        }
        // An expiry equal to the current second already counts as expired: at second 500, a record
        // with expiry 500 is deleted and one with 501 is kept.
        if (ttl.expiry_s > now_s) return kzv_ok;
        Zv_DebugLog_Print(kzv_log_info, "Removing expired record %u", record);
        status = m_board.store().delete_record(record, kzv_swb_client_ttl);
        if (status != kzv_ok) {
          Zv_DebugLog_Print(kzv_log_info, "TTL cannot remove expired record %u", record);
          return status;
        }
        if (out_removed != nullptr) *out_removed = true;
        return kzv_ok;
      });
}

// Picks the record with the earliest expiry and deletes it after the walk, since the minimum is
// known only once the sections have been compared. It returns kzv_ok even when there was no
// candidate, so success does not prove that a record went away.
ZvStatus SwbTtl::ttl_evict_oldest() {
  SwbGuard guard(m_data);
  // Id 0 stands for no choice yet.
  ZvSwbRecordId chosen = 0;
  uint64_t best_expiry = UINT64_MAX;
  uint32_t best_tie = UINT32_MAX;
  const ZvStatus walked = m_board.data_access().for_each_section(
      0, kzv_swb_type_ttl, [&](ZvSwbRecordId record, ZvSwbSectionId section) {
        swb::TtlConfig ttl;
        const ZvStatus status = read_ttl(section, &ttl);
        if (status != kzv_ok) return status;
        if (!ttl.has_expiry) {
          Zv_DebugLog_Print(kzv_log_info, "TTL ignoring record %u with no posix timestamp",
                            record);
          return kzv_ok;
        }
        // Equal expiries fall back to the smaller tie_break. With (expiry, tie) pairs (100, 5),
        // (100, 2) and (200, 0), the second wins. Both comparisons are strict, so of two identical
        // pairs the first one met is kept.
        if (ttl.expiry_s < best_expiry ||
            (ttl.expiry_s == best_expiry && ttl.tie_break < best_tie)) {
          best_expiry = ttl.expiry_s;
          best_tie = ttl.tie_break;
          chosen = record;
        }
        return kzv_ok;
      });
  if (walked != kzv_ok) return walked;
  // An expiry of UINT64_MAX is treated like no candidate, so a record carrying it is not evicted
  // even if its tie_break made it the choice above.
  if (chosen == 0 || best_expiry == UINT64_MAX) return kzv_ok;
  Zv_DebugLog_Print(kzv_log_info, "Removing oldest record %u", chosen);
  // Sent before the delete and with its result dropped, so the notification goes out even if the
  // delete then fails.
  static_cast<void>(Zv_Switchboard_NotifyRecordRemoval());
  const ZvStatus status = m_board.store().delete_record(chosen, kzv_swb_client_ttl);
  if (status != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_info, "TTL cannot remove oldest record %u", chosen);
  }
  return status;
}

// --- endpoints ---

ZvStatus SwbEndpoints::register_endpoints() {
  const int32_t queue = m_host.service_queue();
  static constexpr ZvSwbEndpointEvent events[] = {
      kzv_swb_event_response, GENERATED_RESPONSE,        RECORD_DELETE,
      RECORD_DELETE_BY_SECTION_TYPE, kzv_swb_event_dismiss_all, kzv_swb_event_app_launch,
  };
  // Stops at the first refusal and leaves the events before it registered; nothing is rolled back
  // here.
  for (const ZvSwbEndpointEvent event : events) {
    const ZvStatus status = m_board.router().register_endpoint(event, queue, 0);
    if (status != kzv_ok) return status;
  }
  return kzv_ok;
}

void SwbEndpoints::handle_endpoint_msg(uint16_t type, uint16_t subtype, uint32_t,
                                       const void* payload, uint32_t length) {
  ZV_VERIFY(type == kzv_msg_switchboard_endpoint);
  ZvSwbEndpointMsg message{};
  // A payload shorter than the message struct is dropped without a log line. A longer one is
  // accepted, and only its leading bytes are read.
  if (payload == nullptr || length < sizeof message) return;
  // Copied rather than cast, because a void pointer promises no alignment for the struct.
  std::memcpy(&message, payload, sizeof message);
  Zv_DebugLog_Print(kzv_log_debug,
                    "Received endpoint message subtype %d with record %lu event %lu context %lu",
                    subtype, static_cast<unsigned long>(message.record_id),
                    static_cast<unsigned long>(message.event_id),
                    static_cast<unsigned long>(message.context));
  if (subtype != kzv_swb_endpoint_event) return;
  ZvStatus status = kzv_ok;
  switch (message.event_id) {
    case kzv_swb_event_response:
      status = endpoint_response(message);
      break;
    case RECORD_DELETE:
      status = endpoint_record_delete(message);
      break;
    case RECORD_DELETE_BY_SECTION_TYPE:
      status = endpoint_delete_by_type(message);
      break;
    case kzv_swb_event_dismiss_all:
      status = endpoint_dismiss_all(message);
      break;
    case kzv_swb_event_app_launch:
      status = endpoint_app_launch(message);
      break;
    case GENERATED_RESPONSE:
      status = endpoint_device_generated(message);
      break;
    case 51:
    case 52:
    case 53:
      // The platform's action hooks: nothing to do without a phone link.
      break;
    default:
      // A string literal is a non-null pointer, so its negation is false and the check fails
      // whenever this line is reached. A newly registered event therefore needs its own case
      // above.
      ZV_VERIFY(!"endpoint event without a handler");
  }
  // Handler errors end here: they are logged and not passed back to whoever dispatched the event.
  if (status != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Failed servicing Switchboard endpoint: event=%lu, err=%d",
                      static_cast<unsigned long>(message.event_id), status);
  }
}

// Gives back the reference that came with an endpoint message. Record 0 means the message carries
// no record, as with the event that dismiss-all dispatches, so there is nothing to release.
void SwbEndpoints::release_router_reference(ZvSwbRecordId record, uint32_t client) {
  if (record != 0) static_cast<void>(m_board.store().release_reference(record, client));
}

// Guards a handler against a section of the wrong type before its data is opened. The caller's
// not_that_type_line is used as a format string and must take exactly three unsigned long values,
// in the order record, section, actual type.
ZvStatus SwbEndpoints::check_section_type(ZvSwbRecordId record, ZvSwbSectionId section,
                                         uint32_t wanted, const char* not_that_type_line) {
  uint32_t type = 0;
  const ZvStatus status = m_board.data_access().get_section_type(section, &type);
  if (status != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Failed retrieving type for section %lu:%lu, err=%d",
                      static_cast<unsigned long>(record), static_cast<unsigned long>(section),
                      status);
    return status;
  }
  if (type != wanted) {
    Zv_DebugLog_Print(kzv_log_error, not_that_type_line, static_cast<unsigned long>(record),
                      static_cast<unsigned long>(section), static_cast<unsigned long>(type));
    return kzv_invalid_handle;
  }
  return kzv_ok;
}

namespace {

// Context handed through the decoder's void pointer to the send callbacks. It borrows the text,
// which must stay valid until the decode call returns; a plain response leaves the text null with
// length 0.
struct PhoneSend {
  SwitchboardHost* host;
  const char* text;
  uint32_t text_length;
};

int send_response(void* context, uint8_t* buffer, uint32_t length, uint32_t) {
  auto* send = static_cast<PhoneSend*>(context);
  return send->host->send_to_phone(buffer, length) == 0 ? 0 : -1;
}

int send_with_text(void* context, uint8_t* buffer, uint32_t length, uint32_t capacity) {
  auto* send = static_cast<PhoneSend*>(context);
  // Widened to 64 bits so the sum cannot wrap: length 100 plus text_length 4294967295 would be 99
  // in 32 bits and pass. With a capacity of 2000 and a 60-byte message, 1940 bytes of text just
  // fit and 1941 are refused.
  if (uint64_t{length} + send->text_length > capacity) {
    Zv_DebugLog_Print(kzv_log_error, "Response string \"%.*s\" too long. RME length=%u",
                      static_cast<int>(send->text_length), send->text, length);
    return -1;
  }
  // The text may be null when its length is 0, and memcpy must not be given a null pointer even
  // for zero bytes.
  if (send->text_length > 0) std::memcpy(buffer + length, send->text, send->text_length);
  return send->host->send_to_phone(buffer, length + send->text_length) == 0 ? 0 : -1;
}

// Here the context is the host itself, not a PhoneSend, so this callback must be paired with a
// host pointer.
int launch(void* context, const uint8_t* uuid, uint32_t uuid_length, const char* name) {
  return static_cast<SwitchboardHost*>(context)->launch_app(uuid, uuid_length, name);
}

}  // namespace

// In this message context is the section id. Two references are in play: the one that came with
// message.record_id, and a second one the data lookup takes on the record it returns. Each is
// released separately, under the same client.
ZvStatus SwbEndpoints::endpoint_response(const ZvSwbEndpointMsg& message) {
  constexpr uint32_t client = kzv_swb_client_endpoint_response;
  Zv_DebugLog_Print(kzv_log_debug, "Handling endpoint response message from switchboard router");
  ZvStatus status =
      check_section_type(message.record_id, message.context, kzv_swb_type_response_message,
                         "Section %lu:%lu not a Response Message Expression (type=%lu)");
  if (status == kzv_ok) {
    ZvSwbRecordId record = 0;
    FILE* file = nullptr;
    uint32_t size = 0;
    status = m_board.data_access().get_section_data(message.context, &record, &file, &size, client);
    if (status != kzv_ok) {
      Zv_DebugLog_Print(kzv_log_error, "Error getting data by section ID= %u, err=%d",
                        message.context, status);
    } else {
      uint8_t buffer[response_buffer];
      PhoneSend send{&m_host, nullptr, 0};
      // The send happens inside this call, through the callback, so the file, the buffer and the
      // send context must outlive it.
      if (swb::decode_response_message(file, size, record, buffer, sizeof buffer, &send_response,
                                       &send, m_board.router()) != 0) {
        status = kzv_error;
      }
      std::fclose(file);
      static_cast<void>(m_board.store().release_reference(record, client));
    }
  }
  // Outside the branches on purpose: a wrong section type or a failed lookup must still give up
  // the message's reference.
  release_router_reference(message.record_id, client);
  return status;
}

// Only checks the section type and logs; nothing is sent from here. The reply goes out when
// send_device_generated_response is called with the text.
ZvStatus SwbEndpoints::endpoint_device_generated(const ZvSwbEndpointMsg& message) {
  constexpr uint32_t client = kzv_swb_client_endpoint_device_generated_response;
  ZV_VERIFY(message.event_id == GENERATED_RESPONSE);
  Zv_DebugLog_Print(kzv_log_debug,
                    "Handling device generated endpoint response message from switchboard router");
  const ZvStatus status =
      check_section_type(message.record_id, message.context, kzv_swb_type_response_message,
                         "Section %lu:%lu not a Response Message Expression (type=%lu)");
  if (status == kzv_ok) {
    Zv_DebugLog_Print(kzv_log_debug, "Switchboard GENERATED_RESPONSE: section_id: %u",
                      message.context);
  }
  release_router_reference(message.record_id, client);
  return status;
}

ZvStatus SwbEndpoints::send_device_generated_response(ZvSwbSectionId section, const char* text,
                                                     uint32_t length) {
  constexpr uint32_t client = kzv_swb_client_endpoint_device_generated_response;
  // Null text is allowed only as an empty reply. The text needs no terminator, since both the log
  // line and the copy are bounded by length.
  if (text == nullptr && length > 0) return kzv_invalid_param;
  ZvSwbRecordId record = 0;
  FILE* file = nullptr;
  uint32_t size = 0;
  ZvStatus status = m_board.data_access().get_section_data(section, &record, &file, &size, client);
  if (status != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Error getting data by section ID=%u, err=%d", section,
                      status);
    return status;
  }
  Zv_DebugLog_Print(kzv_log_info, "Sending to record_id: %u, (%d chars) %.*s", record,
                    static_cast<int>(length), static_cast<int>(length),
                    text != nullptr ? text : "");
  uint8_t buffer[generated_response_buffer];
  PhoneSend send{&m_host, text, length};
  if (swb::decode_response_message(file, size, record, buffer, sizeof buffer, &send_with_text,
                                   &send, m_board.router()) != 0) {
    status = kzv_error;
  }
  std::fclose(file);
  static_cast<void>(m_board.store().release_reference(record, client));
  return status;
}

// For this event context is the id of the record to delete, not a section id, and may differ from
// message.record_id. The message's own reference is dropped first so that it is not still held
// when the delete runs.
ZvStatus SwbEndpoints::endpoint_record_delete(const ZvSwbEndpointMsg& message) {
  constexpr uint32_t client = kzv_swb_client_endpoint_record_delete;
  Zv_DebugLog_Print(kzv_log_info, "Handling RecordDelete endpoint RECORD_DELETE[%u] event",
                    message.context);
  release_router_reference(message.record_id, client);
  return m_board.store().delete_record(message.context, client);
}

// Fills ids with the records that have a section of the given type; the array must have room for
// kzv_swb_max_records. If the cache changes midway, the pass starts over with the count at 0, so
// ids from a stale pass are not mixed with new ones.
ZvStatus SwbEndpoints::collect_records(uint32_t type, ZvSwbRecordId* ids, uint32_t* count) {
  for (;;) {
    *count = 0;
    ZvSwbRecordIterator iterator{};
    ZvStatus status = m_board.data_access().record_iterator_create(&iterator, type);
    if (status != kzv_ok) return status;
    ZvSwbRecordId record = 0;
    // The count is tested before the iterator is advanced, so the array cannot overflow. Leaving
    // because it is full keeps the kzv_ok of the last step, which is why kzv_ok is accepted below
    // next to kzv_swb_end; records beyond the limit are not reported.
    while (*count < kzv_swb_max_records &&
           (status = m_board.data_access().record_iterator_next(&iterator, &record)) == kzv_ok) {
      ids[(*count)++] = record;
    }
    // Done before the status is judged, so the iterator is closed on success, retry and error
    // alike.
    static_cast<void>(m_board.data_access().record_iterator_destroy(&iterator));
    if (status == kzv_ok || status == kzv_swb_end) return kzv_ok;
    if (status != kzv_swb_cache_changed) return status;
  }
}

ZvStatus SwbEndpoints::endpoint_delete_by_type(const ZvSwbEndpointMsg& message) {
  constexpr uint32_t client = kzv_swb_client_endpoint_record_delete;
  Zv_DebugLog_Print(kzv_log_info,
                    "Handling RecordDelete endpoint RECORD_DELETE_BY_SECTION_TYPE[%u] event",
                    message.context);
  release_router_reference(message.record_id, client);
  // Checked after the release, so a refused request also gives up its reference.
  if (message.context == 0) {
    Zv_DebugLog_Print(kzv_log_error, "Invalid request to delete by section type");
    return kzv_invalid_param;
  }
  ZvSwbRecordId ids[kzv_swb_max_records];
  uint32_t count = 0;
  ZvStatus status = collect_records(message.context, ids, &count);
  if (status != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Failed to enumerate records by section type, err=%d",
                      status);
    return status;
  }
  // The ids were gathered in full first, so no delete runs while an iterator is open on the cache.
  status = m_board.store().delete_records(ids, count, client);
  if (status != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Failed deleting %u records, err=%d", count, status);
  }
  return status;
}

// Counts the local notification records marked for dismissal, tells the phone side, then
// dispatches a delete-by-type event for the local copies. The returned status covers only the
// collection and that dispatch, not the deletion itself.
ZvStatus SwbEndpoints::endpoint_dismiss_all(const ZvSwbEndpointMsg& message) {
  constexpr uint32_t client = kzv_swb_client_endpoint_notif_dismiss_all;
  Zv_DebugLog_Print(kzv_log_info, "Notifications Dismiss All endpoint received Dismiss All event");
  release_router_reference(message.record_id, client);
  ZvSwbRecordId ids[kzv_swb_max_records];
  uint32_t count = 0;
  ZvStatus status = collect_records(kzv_swb_type_notification_center, ids, &count);
  if (status != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Failed to enumerate notification center records, err=%d",
                      status);
    return status;
  }
  // The phone link has no record ids to map in the simulator: only the count matters here.
  uint32_t marked_count = 0;
  for (uint32_t i = 0; i < count; ++i) {
    bool record_marked = false;
    const ZvStatus walked = m_board.data_access().for_each_section(
        ids[i], kzv_swb_type_notification_center, [&](ZvSwbRecordId, ZvSwbSectionId section) {
          ZvSwbRecordId record = 0;
          FILE* file = nullptr;
          uint32_t size = 0;
          ZvStatus read =
              m_board.data_access().get_section_data(section, &record, &file, &size, client);
          if (read != kzv_ok) {
            Zv_DebugLog_Print(kzv_log_error,
                              "Failed to get NotificationCenterExpression %u, err=%d", section,
                              read);
            return read;
          }
          pb_istream_t stream = swb::stream_from_file(file, size);
          bool mark = false;
          if (!swb::decode_dismiss_mark(&stream, &mark)) {
            Zv_DebugLog_Print(kzv_log_error, "Failed to decode NotificationCenterExpression [%s]",
                              swb::stream_error(&stream));
            read = kzv_error;
          }
          // Accumulated over the sections, so a later unmarked section cannot clear an earlier
          // mark, and a record with several marked sections still counts once.
          record_marked = record_marked || mark;
          std::fclose(file);
          static_cast<void>(m_board.store().release_reference(record, client));
          return read;
        });
    // A record that cannot be read is left out of the count, even if one of its sections was
    // marked, and the dismissal goes on with the next.
    if (walked != kzv_ok) {
      Zv_DebugLog_Print(kzv_log_warning, "Failed enumerating dismiss actions for record %u, err=%d",
                        ids[i], walked);
      continue;
    }
    if (record_marked) ++marked_count;
  }
  bool phone_ids = false;
  for (uint32_t i = 0; i < marked_count; ++i) {
    // A negative id counts as none. With three marked records there are at most three
    // notifications, while the hook below runs once at most.
    if (Zv_Switchboard_GetPhoneRecordId() >= 0) {
      phone_ids = true;
      static_cast<void>(Zv_Switchboard_NotifyRecordRemoval());
    }
  }
  // Failure on the phone side is only logged, so the local delete is still dispatched.
  if (Zv_Switchboard_DeleteAllOnPhone() != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_debug, "Failed to delete all messages on mobile - oh well");
  }
  if (phone_ids) Zv_Switchboard_DismissAllHook();
  // Record 0 leaves no reference for the receiver to release. The event is registered on the
  // service queue and handled by endpoint_delete_by_type, which collects the ids afresh.
  status = m_board.router().dispatch_event(0, RECORD_DELETE_BY_SECTION_TYPE,
                                           kzv_swb_type_notification_center);
  if (status != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error,
                      "Failed to dispatch SWBID_EVENT_RECORD_DELETE_BY_SECTION_TYPE event, err=%d",
                      status);
  }
  return status;
}

ZvStatus SwbEndpoints::endpoint_app_launch(const ZvSwbEndpointMsg& message) {
  constexpr uint32_t client = kzv_swb_client_endpoint_app_launch;
  ZvStatus status =
      check_section_type(message.record_id, message.context, kzv_swb_type_app_launch,
                         "Section %lu:%lu not an App Launch Expression (type=%lu)");
  if (status == kzv_ok) {
    ZvSwbRecordId record = 0;
    FILE* file = nullptr;
    uint32_t size = 0;
    status = m_board.data_access().get_section_data(message.context, &record, &file, &size, client);
    if (status != kzv_ok) {
      Zv_DebugLog_Print(kzv_log_error, "Error getting data by section ID= %u, err=%d",
                        message.context, status);
    } else {
      // The launch request is made inside the decode call through the callback, so the file stays
      // open until it returns; a non-zero result becomes kzv_error.
      if (swb::decode_app_launch(file, size, record, &launch, &m_host, m_board.router()) != 0) {
        status = kzv_error;
      }
      std::fclose(file);
      static_cast<void>(m_board.store().release_reference(record, client));
    }
  }
  release_router_reference(message.record_id, client);
  return status;
}

}  // namespace zv::services
