#pragma once
// Decoding of switchboard record files with nanopb. Every reader works on a stream over an
// open file that knows how many bytes it may read, so a length inside a record can never make
// it read past the bytes it was given: such a record fails to decode instead.

#include <pb_decode.h>

#include <cstdint>
#include <cstdio>

#include "base/status.h"
#include "services/switchboard/swb_types.h"

namespace zv::services::swb {

// Where the decoders hand the events they dispatch (the router).
class EventSink {
 public:
  virtual ZvStatus dispatch_event(ZvSwbRecordId record_id, ZvSwbEndpointEvent event_id,
                                  uint32_t context) = 0;

 protected:
  ~EventSink() = default;
};

// A stream reading `count` bytes from the file's current position; a short read fails it.
pb_istream_t stream_from_file(FILE* file, uint32_t count);
// The file position of a stream made by stream_from_file, else 0.
long stream_position(const pb_istream_t* stream);
// The decoder's message, or "(none)".
const char* stream_error(const pb_istream_t* stream);

// 0; 1 for a namespace other than 1 or 2 or no stream; 7 when the record does not decode or
// lies outside the namespace.
ZvStatus validate_record(uint32_t name_space, pb_istream_t* stream, ZvSwbRecordId* out_id);

uint32_t section_class(uint32_t type);
const char* client_name(uint32_t client);
const char* refcount_event_name(uint32_t event);

// One section as the cache keeps it.
struct SectionInfo {
  ZvSwbSectionId id;
  ZvSwbSectionType type;
  uint32_t offset;  // of the payload in the file
  uint32_t size;    // of the payload
};
// Called for every section of a record in file order; false fails the decode.
using SectionVisitor = bool (*)(void* context, const SectionInfo& section);
// Decodes a whole record and reports each section; false with the stream's message on a
// decode failure.
bool walk_sections(pb_istream_t* stream, SectionVisitor visitor, void* context);

// The expiry of a record: 0; 1 for missing arguments; 3 when it does not decode; 7 for TTL
// type 2 without an expiry time.
ZvStatus ttl_check_record(pb_istream_t* stream, uint64_t now_s, bool* out_expired);

struct TtlConfig {
  uint32_t type = 0;
  uint32_t tie_break = 3;
  bool has_expiry = false;
  uint64_t expiry_s = 0;
};
bool decode_ttl(pb_istream_t* stream, TtlConfig* out);

struct SchedulerConfig {
  uint32_t type = 0;
  bool has_delay = false;
  uint32_t delay_ms = 0;
  bool has_time = false;
  uint64_t time_s = 0;
};
bool decode_scheduler(pb_istream_t* stream, SchedulerConfig* out);

// Walks the events of field `field_number` of a payload and hands each to the sink. The last
// sink result; 7 when the walk ended early (logged with `offset` and `size`).
ZvStatus dispatch_event_set(pb_istream_t* stream, uint16_t field_number, ZvSwbRecordId record_id,
                            EventSink& sink, uint32_t offset, uint32_t size);

// Negative on failure.
using SendFunction = int (*)(void* context, uint8_t* buffer, uint32_t length, uint32_t capacity);
// 0 sent; -2 sending failed (the failure events were dispatched); -1 bad arguments or a
// decode error.
int decode_response_message(FILE* file, uint32_t size, ZvSwbRecordId record_id, uint8_t* buffer,
                            uint32_t capacity, SendFunction send, void* send_context,
                            EventSink& sink);

// 0 on success.
using LaunchFunction = int (*)(void* context, const uint8_t* uuid, uint32_t uuid_length,
                               const char* name);
// 0 launched; -2 the launch failed (its failure event was dispatched); -1 as above.
int decode_app_launch(FILE* file, uint32_t size, ZvSwbRecordId record_id, LaunchFunction launch,
                      void* launch_context, EventSink& sink);

// Whether a notification-centre expression has a dismiss action with event 51.
bool decode_dismiss_mark(pb_istream_t* stream, bool* out_marked);

}  // namespace zv::services::swb
