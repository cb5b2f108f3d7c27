// The switchboard's record decoders over arbitrary file contents: validation, the section
// walk, the TTL check and the payload decoders. A record that validates must walk, and every
// section it reports must lie inside the file.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "services/switchboard/swb_codec.h"

namespace {

namespace swb = zv::services::swb;

class NoEndpoints final : public swb::EventSink {
 public:
  ZvStatus dispatch_event(ZvSwbRecordId, ZvSwbEndpointEvent event_id, uint32_t) override {
    // Alternate answers so both the skip and the failure paths run.
    return (event_id & 1) != 0 ? kzv_index_out_of_range : kzv_ok;
  }
};

struct Bounds {
  uint32_t file_size;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The decoders log every refusal; the fuzzer's own report goes to standard error.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (file == nullptr) return 0;
  const auto length = static_cast<uint32_t>(size);

  pb_istream_t stream = swb::stream_from_file(file, length);
  ZvSwbRecordId id = 0;
  const bool valid = swb::validate_record(1, &stream, &id) == kzv_ok;

  std::rewind(file);
  stream = swb::stream_from_file(file, length);
  Bounds bounds{length};
  const bool walked = swb::walk_sections(
      &stream,
      [](void* context, const swb::SectionInfo& section) {
        if (uint64_t{section.offset} + section.size > static_cast<Bounds*>(context)->file_size) {
          __builtin_trap();
        }
        return true;
      },
      &bounds);
  if (valid && !walked) __builtin_trap();

  std::rewind(file);
  stream = swb::stream_from_file(file, length);
  bool expired = false;
  static_cast<void>(swb::ttl_check_record(&stream, 1'700'000'000, &expired));

  NoEndpoints sink;
  std::rewind(file);
  stream = swb::stream_from_file(file, length);
  static_cast<void>(swb::dispatch_event_set(&stream, 2, id, sink, 0, length));

  std::rewind(file);
  uint8_t buffer[16];
  static_cast<void>(swb::decode_response_message(
      file, length, id, buffer, sizeof buffer,
      [](void*, uint8_t*, uint32_t length, uint32_t capacity) {
        return length > capacity ? (__builtin_trap(), 0) : -1;
      },
      nullptr, sink));

  std::rewind(file);
  static_cast<void>(swb::decode_app_launch(
      file, length, id, [](void*, const uint8_t*, uint32_t, const char*) { return 9; }, nullptr,
      sink));

  std::rewind(file);
  stream = swb::stream_from_file(file, length);
  bool marked = false;
  static_cast<void>(swb::decode_dismiss_mark(&stream, &marked));

  std::rewind(file);
  stream = swb::stream_from_file(file, length);
  swb::SchedulerConfig scheduler;
  static_cast<void>(swb::decode_scheduler(&stream, &scheduler));

  std::fclose(file);
  return 0;
}
