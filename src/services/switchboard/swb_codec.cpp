/*
 * Decodes switchboard records from open files with nanopb: it validates them, reports where their
 * sections lie, checks their expiry, and reads the configurations, events and payloads of single
 * sections. The functions that take a whole record set callbacks on a SwbRecord and run pb_decode,
 * which calls them as the fields stream past; results travel back through each callback's arg
 * pointer. A stream reads forward from the file's current position, so the order of fields in the
 * file is the order in which callbacks run. Events leave through an EventSink, which SwbRouter
 * implements.
 */
#include "services/switchboard/swb_codec.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/sys/assert.h"
#include "base/sys/debug_log.h"
#include "services/switchboard/switchboard_record.pb.h"

namespace zv::services::swb {

namespace {

constexpr uint32_t assert_module = 84;

// A short read counts as failure, so a file that ends early fails the decode. nanopb skips bytes
// on such a stream by reading them into a scratch buffer, so skipped fields move the file position
// too, and stream_position relies on that.
bool file_read(pb_istream_t* stream, pb_byte_t* buffer, size_t count) {
  FILE* file = static_cast<FILE*>(stream->state);
  return std::fread(buffer, 1, count, file) == count;
}

// Recognises a stream by its read callback. nanopb gives a callback field a substream of the file
// only when the value is length-delimited; a value of another wire type is first copied to memory
// and read through a different callback. The section callbacks use this to refuse such values.
bool is_file_stream(const pb_istream_t* stream) { return stream->callback == &file_read; }

// Parses "major.minor.patch", each a run of decimal digits.
bool parse_version(const char* text, uint32_t parts[3]) {
  // Accepts exactly three numbers and nothing after them: "0.4.5" gives 0, 4 and 5, while "0.4"
  // fails at the missing dot and "0.4.5x" at the final test.
  const char* p = text;
  for (int i = 0; i < 3; ++i) {
    if (*p < '0' || *p > '9') return false;
    uint64_t value = 0;
    while (*p >= '0' && *p <= '9') {
      value = value * 10 + static_cast<uint64_t>(*p - '0');
      // Tested after each digit, so the value is at most UINT32_MAX before the next multiplication
      // and the 64-bit sum cannot overflow.
      if (value > UINT32_MAX) return false;
      ++p;
    }
    parts[i] = static_cast<uint32_t>(value);
    if (i < 2) {
      if (*p != '.') return false;
      ++p;
    }
  }
  return *p == '\0';
}

bool check_version(pb_istream_t* stream, const pb_field_t*, void**) {
  char text[14] = {};
  // At most 13 of the 14 bytes are filled, so the text always ends in a zero.
  const size_t length = std::min<size_t>(stream->bytes_left, 13);
  if (!pb_read(stream, reinterpret_cast<pb_byte_t*>(text), length)) return false;
  // The text came from a file: keep control bytes out of the log.
  for (size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The replacement also makes the parse below fail, since '?' is neither a digit nor a dot. A
    // zero byte inside the text therefore cannot end it early and hide what follows.
    if (c < 0x20 || c >= 0x7F) text[i] = '?';
  }
  Zv_DebugLog_Print(kzv_log_debug, "Record version is '%s'", text);
  uint32_t version[3] = {};
  if (!parse_version(text, version)) {
    Zv_DebugLog_Print(kzv_log_error, "Invalid record version string '%s'", text);
    PB_RETURN_ERROR(stream, "invalid version");
  }
  // The major number must be 0 and the minor at most 4; the patch number is not compared. So
  // "0.4.9" passes, and "0.5.0" and "1.0.0" are refused.
  if (version[0] != 0 || version[1] > 4) {
    Zv_DebugLog_Print(kzv_log_error,
                      "Record version '%s' not compatible with implementation version '0.4.5'",
                      text);
    PB_RETURN_ERROR(stream, "incompatible version");
  }
  return true;
}

// The mode changes what is logged, not what is accepted: a section of unknown type is noted when
// validating but passes in both modes.
enum class SectionCheck { Validate, Index };

// Reads a section's id and its one payload; with `name_space` non-zero the id must lie in it.
bool read_section(pb_istream_t* stream, SectionCheck check, uint32_t name_space,
                  SectionInfo* out) {
  // A memory stream here means the field was not length-delimited. It also means that callers must
  // start from stream_from_file.
  if (!is_file_stream(stream)) {
    Zv_DebugLog_Print(kzv_log_error, "Found section encoded with unexpected wire type %lu", 0ul);
    PB_RETURN_ERROR(stream, "section not length-delimited");
  }
  bool have_id = false;
  bool have_type = false;
  // Takes the id and the payload in either order and stops as soon as it has both. A further field
  // is then caught by the check for remaining bytes, while a repeat that comes before the missing
  // part is caught inside the loop.
  while (!(have_id && have_type)) {
    pb_wire_type_t wire_type{};
    uint32_t tag = 0;
    bool eof = false;
    if (!pb_decode_tag(stream, &wire_type, &tag, &eof)) {
      // The section ended between fields, which is no decoding error; the check after the loop
      // reports the part that is missing.
      if (eof) break;
      return false;
    }
    if (tag == 1) {
      if (wire_type != PB_WT_32BIT) {
        Zv_DebugLog_Print(kzv_log_error, "Found swbid field with unexpected wire type %lu",
                          static_cast<unsigned long>(wire_type));
        PB_RETURN_ERROR(stream, "section id wire type");
      }
      if (have_id) {
        Zv_DebugLog_Print(kzv_log_error,
                          "Found multiple section ids when parsing configuration or section");
        PB_RETURN_ERROR(stream, "multiple section ids");
      }
      if (!pb_decode_fixed32(stream, &out->id)) return false;
      // The namespace is the top two bits of the id: 0x40000001 >> 30 is 1 and 0x80000005 >> 30 is
      // 2. With name_space 0, as index_section passes it, this test is left out.
      if (name_space != 0 && (out->id >> 30) != name_space) {
        Zv_DebugLog_Print(kzv_log_error, "Swbid for section is from an unexpected namespace %lu",
                          static_cast<unsigned long>(out->id >> 30));
        PB_RETURN_ERROR(stream, "section namespace");
      }
      have_id = true;
      continue;
    }
    if (wire_type != PB_WT_STRING) {
      Zv_DebugLog_Print(kzv_log_error, "Found section encoded with unexpected wire type %lu",
                        static_cast<unsigned long>(wire_type));
      PB_RETURN_ERROR(stream, "section payload wire type");
    }
    if (have_type) {
      Zv_DebugLog_Print(kzv_log_error,
                        "Found multiple section types when parsing configuration or section");
      PB_RETURN_ERROR(stream, "multiple section types");
    }
    uint32_t size = 0;
    // The length is read by hand, so that the file position can be taken right after it.
    if (!pb_decode_varint32(stream, &size)) return false;
    if (size > stream->bytes_left) PB_RETURN_ERROR(stream, "section payload past its end");
    out->type = tag;
    out->size = size;
    // This is the payload's first byte, counted from the start of the file and not of the section.
    // For a payload of 300 bytes the length takes two bytes, and the offset lies after both.
    out->offset = static_cast<uint32_t>(stream_position(stream));
    if (check == SectionCheck::Validate && (tag < kzv_swb_type_scheduler || tag > kzv_swb_type_extended)) {
      Zv_DebugLog_Print(kzv_log_debug, "Record contains a section with unknown type %lu",
                        static_cast<unsigned long>(tag));
    }
    // A null buffer skips the payload; its content is not examined here.
    if (!pb_read(stream, nullptr, size)) return false;
    have_type = true;
  }
  if (!have_id || !have_type) {
    // A section without its id or without a payload cannot be indexed or dispatched.
    Zv_DebugLog_Print(kzv_log_error, "Section lacks its id or its payload");
    PB_RETURN_ERROR(stream, "incomplete section");
  }
  if (stream->bytes_left > 0) {
    if (check == SectionCheck::Validate) {
      Zv_DebugLog_Print(kzv_log_error, "Unexpected data remaining when parsing section");
    } else {
      Zv_DebugLog_Print(kzv_log_error,
                        "Unexpected data remaining (%d bytes) when parsing section",
                        static_cast<int>(stream->bytes_left));
    }
    PB_RETURN_ERROR(stream, "data after section");
  }
  return true;
}

// arg leads to the name_space parameter of validate_record, which lives until its pb_decode
// returns.
bool validate_section(pb_istream_t* stream, const pb_field_t*, void** arg) {
  const uint32_t name_space = *static_cast<const uint32_t*>(*arg);
  SectionInfo section{};
  return read_section(stream, SectionCheck::Validate, name_space, &section);
}

struct WalkContext {
  SectionVisitor visitor;
  void* context;
};

bool index_section(pb_istream_t* stream, const pb_field_t*, void** arg) {
  const auto* walk = static_cast<const WalkContext*>(*arg);
  SectionInfo section{};
  if (!read_section(stream, SectionCheck::Index, 0, &section)) return false;
  // A visitor that returns false ends the decode of the whole record, not just of this section.
  if (!walk->visitor(walk->context, section)) PB_RETURN_ERROR(stream, "section refused");
  return true;
}

// One scan is shared by all configuration sections of a record, so values from an earlier section
// stay until a later one replaces them.
struct TtlScan {
  bool has_expiry = false;
  uint64_t expiry_s = 0;
  uint32_t type = 0;
};

// Field 33 of a configuration section, decoded; the other fields skipped.
bool ttl_of_section(pb_istream_t* stream, const pb_field_t*, void** arg) {
  auto* scan = static_cast<TtlScan*>(*arg);
  if (!is_file_stream(stream)) PB_RETURN_ERROR(stream, "section not length-delimited");
  while (stream->bytes_left > 0) {
    pb_wire_type_t wire_type{};
    uint32_t tag = 0;
    bool eof = false;
    if (!pb_decode_tag(stream, &wire_type, &tag, &eof)) {
      if (eof) break;
      Zv_DebugLog_Print(kzv_log_error, "Failed to parse configuration: [%s]", stream_error(stream));
      return false;
    }
    // A field with this number but another wire type falls through and is skipped like an
    // unrelated field.
    if (tag == kzv_swb_type_ttl && wire_type == PB_WT_STRING) {
      pb_istream_t payload;
      if (!pb_make_string_substream(stream, &payload)) return false;
      TtlConfig ttl;
      const bool ok = decode_ttl(&payload, &ttl);
      // The substream is closed before the decode result is looked at, because closing carries the
      // read position back to the parent stream.
      if (!pb_close_string_substream(stream, &payload) || !ok) {
        if (!ok) stream->errmsg = payload.errmsg;
        Zv_DebugLog_Print(kzv_log_error, "Failed to parse configuration: [%s]", stream_error(stream));
        return false;
      }
      // The last type read wins, and so does the last expiry. A later configuration without an
      // expiry replaces the type but leaves the earlier expiry standing.
      scan->type = ttl.type;
      if (ttl.has_expiry) {
        scan->has_expiry = true;
        scan->expiry_s = ttl.expiry_s;
      }
      continue;
    }
    if (!pb_skip_field(stream, wire_type)) return false;
  }
  return true;
}

struct EventWalk {
  uint16_t field_number;
  ZvSwbRecordId record_id;
  EventSink* sink;
  ZvStatus result;
};

bool decode_event(pb_istream_t* stream, SwbEvent* event) {
  *event = SwbEvent_init_zero;
  return pb_decode(stream, SwbEvent_fields, event);
}

// Shared by the two callbacks of decode_response_message: response_message_bytes sets send_failed
// and response_failure_event reads it. The failure event can thus act only when it comes after the
// message in the file.
struct ResponseDecode {
  uint8_t* buffer;
  uint32_t capacity;
  SendFunction send;
  void* send_context;
  ZvSwbRecordId record_id;
  EventSink* sink;
  bool send_failed;
};

bool response_message_bytes(pb_istream_t* stream, const pb_field_t*, void** arg) {
  auto* decode = static_cast<ResponseDecode*>(*arg);
  // No more is read than the caller's buffer holds, so with 300 bytes left and a capacity of 256
  // this call sends 256.
  const auto length = static_cast<uint32_t>(std::min<size_t>(stream->bytes_left, decode->capacity));
  if (!pb_read(stream, decode->buffer, length)) return false;
  if (stream->bytes_left > 0) {
    Zv_DebugLog_Print(kzv_log_debug, "Truncating %u string bytes",
                      static_cast<unsigned>(stream->bytes_left));
  }
  if (decode->send(decode->send_context, decode->buffer, length, decode->capacity) < 0) {
    ASSERT_Log(assert_module, 0, __FILE__, __LINE__, "prv_decode_response_msg_data", "false");
    // The callback still returns true, so decoding goes on and can reach the event that reports
    // the failure.
    decode->send_failed = true;
  }
  return true;
}

bool response_failure_event(pb_istream_t* stream, const pb_field_t*, void** arg) {
  auto* decode = static_cast<ResponseDecode*>(*arg);
  SwbEvent event;
  // The event is decoded even when the send succeeded, so a malformed one fails the expression in
  // either case.
  if (!decode_event(stream, &event)) {
    Zv_DebugLog_Print(kzv_log_debug, "Error in pb_decode: %s", stream_error(stream));
    return false;
  }
  if (!decode->send_failed) return true;
  // Any status other than kzv_ok, including that of an event with no endpoint, fails the decode,
  // and decode_response_message then returns -1 instead of -2.
  if (decode->sink->dispatch_event(decode->record_id, event.id, event.context) != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Failed to dispatch message send failure event for record %u",
                      decode->record_id);
    PB_RETURN_ERROR(stream, "DispatchEventSet error");
  }
  return true;
}

// Holds the failure event until after the decode, since decode_app_launch calls the launch
// function only when the whole expression has been read. If there are several, the last one is
// kept.
struct LaunchEvent {
  bool seen = false;
  uint32_t id = 0;
  uint32_t context = 0;
};

bool launch_failure_event(pb_istream_t* stream, const pb_field_t*, void** arg) {
  auto* remembered = static_cast<LaunchEvent*>(*arg);
  SwbEvent event;
  if (!decode_event(stream, &event)) {
    Zv_DebugLog_Print(kzv_log_error, "Error in pb_decode: %s", stream_error(stream));
    return false;
  }
  *remembered = LaunchEvent{true, event.id, event.context};
  return true;
}

bool dismiss_action(pb_istream_t* stream, const pb_field_t*, void** arg) {
  SwbEvent event;
  if (!decode_event(stream, &event)) return false;
  // The mark is set but never cleared here, so one matching action among several is enough.
  if (event.id == kzv_swb_event_dismiss_mark) *static_cast<bool*>(*arg) = true;
  return true;
}

}  // namespace

// Reading starts at the file's current position and ends after count bytes. The file must stay
// open, and nothing else may move its position, while the stream is in use.
pb_istream_t stream_from_file(FILE* file, uint32_t count) {
  return pb_istream_t{&file_read, file, count, nullptr};
}

// A null stream, or one that does not read from a file, gives 0.
long stream_position(const pb_istream_t* stream) {
  if (stream == nullptr || !is_file_stream(stream)) return 0;
  return std::ftell(static_cast<FILE*>(stream->state));
}

const char* stream_error(const pb_istream_t* stream) {
  return stream->errmsg != nullptr ? stream->errmsg : "(none)";
}

// Checks the version and each section while the record is decoded, and the record's own id
// afterwards, when it is known wherever it stood in the file. out_id is optional and is written
// only on success.
ZvStatus validate_record(uint32_t name_space, pb_istream_t* stream, ZvSwbRecordId* out_id) {
  if (stream == nullptr || (name_space != 1 && name_space != 2)) return kzv_invalid_param;
  SwbRecord record = SwbRecord_init_zero;
  record.version.funcs.decode = &check_version;
  record.configuration.funcs.decode = &validate_section;
  // Sections are held to the same namespace as the record, so a record in namespace 1 cannot carry
  // a section whose id begins in namespace 2.
  record.configuration.arg = &name_space;
  record.expression.funcs.decode = &validate_section;
  record.expression.arg = &name_space;
  if (!pb_decode(stream, SwbRecord_fields, &record)) {
    // The id logged is 0 when decoding failed before the id was read.
    Zv_DebugLog_Print(kzv_log_error, "Error validating record %lu [%s]",
                      static_cast<unsigned long>(record.id), stream_error(stream));
    return kzv_invalid_handle;
  }
  if ((record.id >> 30) != name_space) {
    Zv_DebugLog_Print(kzv_log_error, "Record id %lu is outside of namespace %lu",
                      static_cast<unsigned long>(record.id), static_cast<unsigned long>(name_space));
    return kzv_invalid_handle;
  }
  Zv_DebugLog_Print(kzv_log_debug, "Validated record %lu", static_cast<unsigned long>(record.id));
  if (out_id != nullptr) *out_id = record.id;
  return kzv_ok;
}

uint32_t section_class(uint32_t type) {
  if (type == kzv_swb_type_scheduler || type == kzv_swb_type_ttl) return 1;
  // This is a range test, so a type number placed between these two constants falls into class 2
  // without a change here.
  if (type >= kzv_swb_type_popup && type <= kzv_swb_type_extended) return 2;
  return 0;
}

const char* client_name(uint32_t client) {
  // The client number is the index, so the order must follow the client constants: 0 gives "init",
  // 17 gives "endpoint_app_launch", and 18 gives "unknown".
  static constexpr std::array<const char*, 18> names{
      "init",
      "scheduler",
      "popup mgr",
      "comms",
      "mfgcmd",
      "recordstore",
      "router",
      "dataaccess",
      "util",
      "endpoint_response",
      "endpoint_record_delete",
      "ttl",
      "notification_center",
      "phone_notif",
      "endpoint_phone_notif",
      "endpoint_notif_dismiss_all",
      "endpoint_device_generated_response",
      "endpoint_app_launch",
  };
  return client < names.size() ? names[client] : "unknown";
}

const char* refcount_event_name(uint32_t event) {
  // Indexed by event number in the same way: 4 gives "refcount increased" and 7 gives "unknown".
  static constexpr std::array<const char*, 7> names{
      "created",          "deleted",           "delete requested", "refcount created",
      "refcount increased", "refcount decreased", "refcount deleted",
  };
  return event < names.size() ? names[event] : "unknown";
}

// Calls the visitor for each section in file order, without checking version or namespace, which
// is left to validate_record. When it returns false the visitor may already have been given
// earlier sections, so the caller has to deal with those.
bool walk_sections(pb_istream_t* stream, SectionVisitor visitor, void* context) {
  WalkContext walk{visitor, context};
  SwbRecord record = SwbRecord_init_zero;
  record.configuration.funcs.decode = &index_section;
  record.configuration.arg = &walk;
  record.expression.funcs.decode = &index_section;
  record.expression.arg = &walk;
  return pb_decode(stream, SwbRecord_fields, &record);
}

ZvStatus ttl_check_record(pb_istream_t* stream, uint64_t now_s, bool* out_expired) {
  if (stream == nullptr || out_expired == nullptr) return kzv_invalid_param;
  TtlScan scan;
  SwbRecord record = SwbRecord_init_zero;
  record.configuration.funcs.decode = &ttl_of_section;
  record.configuration.arg = &scan;
  if (!pb_decode(stream, SwbRecord_fields, &record)) {
    Zv_DebugLog_Print(kzv_log_error, "Failed to parse record: [%s]", stream_error(stream));
    return kzv_error;
  }
  // An expiry decides the result whatever the type. It counts as reached in the same second:
  // expiry 100 is expired at 100 but not at 99.
  if (scan.has_expiry) {
    *out_expired = scan.expiry_s <= now_s;
    return kzv_ok;
  }
  *out_expired = false;
  // Type 2 without an expiry makes the record invalid; any other type without one simply does not
  // expire.
  return scan.type == 2 ? kzv_invalid_handle : kzv_ok;
}

bool decode_ttl(pb_istream_t* stream, TtlConfig* out) {
  SwbTtlConfiguration ttl = SwbTtlConfiguration_init_default;
  if (!pb_decode(stream, SwbTtlConfiguration_fields, &ttl)) return false;
  out->type = ttl.type;
  // A missing tie-break is read as 3, so callers need no flag for it as they do for the expiry.
  out->tie_break = ttl.has_tie_break ? ttl.tie_break : 3;
  out->has_expiry = ttl.has_expiry_s;
  out->expiry_s = ttl.expiry_s;
  return true;
}

// The has flags must be read along with the values, since a delay or time that is absent reads as
// 0. out is left untouched when the decode fails.
bool decode_scheduler(pb_istream_t* stream, SchedulerConfig* out) {
  SwbSchedulerConfiguration config = SwbSchedulerConfiguration_init_zero;
  if (!pb_decode(stream, SwbSchedulerConfiguration_fields, &config)) return false;
  out->type = config.type;
  out->has_delay = config.has_delay_ms;
  out->delay_ms = config.delay_ms;
  out->has_time = config.has_time_s;
  out->time_s = config.time_s;
  return true;
}

// Walks the fields by hand because the number of the event field is given by the caller. Each
// event goes out as soon as it is decoded, so those before a fault have already been sent when
// kzv_invalid_handle is returned. offset and size serve the log alone. An empty set gives kzv_ok.
ZvStatus dispatch_event_set(pb_istream_t* stream, uint16_t field_number, ZvSwbRecordId record_id,
                            EventSink& sink, uint32_t offset, uint32_t size) {
  ZvStatus result = kzv_ok;
  bool ok = true;
  while (stream->bytes_left > 0) {
    pb_wire_type_t wire_type{};
    uint32_t tag = 0;
    bool eof = false;
    if (!pb_decode_tag(stream, &wire_type, &tag, &eof)) {
      // The end of the data is a normal finish; any other failure to read a tag is an error.
      ok = eof;
      break;
    }
    if (tag != field_number) {
      if (!pb_skip_field(stream, wire_type)) {
        ok = false;
        break;
      }
      continue;
    }
    if (wire_type != PB_WT_STRING) {
      stream->errmsg = "Unexpected wire type (expected WT_STRING)";
      ok = false;
      break;
    }
    pb_istream_t sub;
    if (!pb_make_string_substream(stream, &sub)) {
      ok = false;
      break;
    }
    SwbEvent event;
    const bool decoded = decode_event(&sub, &event);
    if (!decoded) stream->errmsg = sub.errmsg;
    // The substream is closed first even after a failed decode, since closing brings the parent
    // stream up to date.
    if (!pb_close_string_substream(stream, &sub) || !decoded) {
      ok = false;
      break;
    }
    Zv_DebugLog_Print(kzv_log_debug, "Dispatching event %lu (context %lu)",
                      static_cast<unsigned long>(event.id), static_cast<unsigned long>(event.context));
    result = sink.dispatch_event(record_id, event.id, event.context);
    // An event nobody is registered for does not stop the walk. The status stays in result,
    // though, and is returned if this was the last event.
    if (result == kzv_index_out_of_range) {
      Zv_DebugLog_Print(kzv_log_debug, "No handler for event, skipping");
    } else if (result != kzv_ok) {
      Zv_DebugLog_Print(kzv_log_error, "Failed to dispatch event, err=%d", result);
      stream->errmsg = "Failed to dispatch event";
      ok = false;
      break;
    }
  }
  if (!ok) {
    Zv_DebugLog_Print(kzv_log_error, "Error while parsing stream for record %lu offset %lu size %lu [%s]",
                      static_cast<unsigned long>(record_id), static_cast<unsigned long>(offset),
                      static_cast<unsigned long>(size), stream_error(stream));
    return kzv_invalid_handle;
  }
  return result;
}

// Returns 0 when no send failed, -2 when one did, and -1 for bad arguments or a failed decode. The
// send runs during the decode, so a message may already be out when -1 is returned.
int decode_response_message(FILE* file, uint32_t size, ZvSwbRecordId record_id, uint8_t* buffer,
                            uint32_t capacity, SendFunction send, void* send_context,
                            EventSink& sink) {
  if (file == nullptr || buffer == nullptr || capacity == 0 || send == nullptr) return -1;
  ResponseDecode decode{buffer, capacity, send, send_context, record_id, &sink, false};
  SwbResponseMessageExpression expression = SwbResponseMessageExpression_init_zero;
  expression.message.funcs.decode = &response_message_bytes;
  expression.message.arg = &decode;
  expression.send_failed.funcs.decode = &response_failure_event;
  expression.send_failed.arg = &decode;
  pb_istream_t stream = stream_from_file(file, size);
  if (!pb_decode(&stream, SwbResponseMessageExpression_fields, &expression)) {
    Zv_DebugLog_Print(kzv_log_error, "Error parsing incoming switchboard record [%s]",
                      stream_error(&stream));
    return -1;
  }
  return decode.send_failed ? -2 : 0;
}

int decode_app_launch(FILE* file, uint32_t size, ZvSwbRecordId record_id, LaunchFunction launch,
                      void* launch_context, EventSink& sink) {
  if (file == nullptr || launch == nullptr) return -1;
  LaunchEvent remembered;
  SwbAppLaunchExpression expression = SwbAppLaunchExpression_init_zero;
  expression.launch_failed.funcs.decode = &launch_failure_event;
  expression.launch_failed.arg = &remembered;
  pb_istream_t stream = stream_from_file(file, size);
  if (!pb_decode(&stream, SwbAppLaunchExpression_fields, &expression)) {
    Zv_DebugLog_Print(kzv_log_error, "Error parsing incoming switchboard record [%s]",
                      stream_error(&stream));
    return -1;
  }
  const SwbAppLaunchTarget& target = expression.target;
  // Called only after the whole expression has been decoded, so a malformed one launches nothing.
  // A result of 0 means success, and an absent uuid is passed with size 0.
  if (launch(launch_context, target.uuid.bytes, target.has_uuid ? target.uuid.size : 0,
             target.has_name ? target.name : "") == 0) {
    return 0;
  }
  // A failure event that cannot be dispatched is only logged; the result is -2 with or without it.
  if (remembered.seen &&
      sink.dispatch_event(record_id, remembered.id, remembered.context) != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Failed to dispatch message send failure event for record %u",
                      record_id);
  }
  return -2;
}

// The mark may already be true when a later part fails to decode, so callers must check the return
// value before they use it.
bool decode_dismiss_mark(pb_istream_t* stream, bool* out_marked) {
  *out_marked = false;
  SwbNotificationCenterExpression expression = SwbNotificationCenterExpression_init_zero;
  expression.dismiss_actions.funcs.decode = &dismiss_action;
  expression.dismiss_actions.arg = out_marked;
  return pb_decode(stream, SwbNotificationCenterExpression_fields, &expression);
}

}  // namespace zv::services::swb
