/*
 * Tests the switchboard record codec on records built in memory and served from temporary files.
 * Each test builds the protobuf bytes with Pb or record(), wraps them in a MemoryFile and hands a
 * stream over that file to the codec, which validates the record, walks its sections or checks its
 * expiry. A stream is read once from front to back, so each check gets a fresh file and stream.
 * The file must outlive the stream, which reads through its FILE pointer.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

#include "support/services/record_builder.h"
#include "services/switchboard/swb_codec.h"

namespace {

using zv::test::swb::Pb;
using zv::test::swb::record;
using zv::test::swb::section;
namespace codec = zv::services::swb;

using zv::test::ns1;

// The bytes as a file, positioned at its start.
class MemoryFile {
 public:
  // The file is rewound after writing, since the stream reads from the current position. The size
  // is kept apart because it is the limit the stream is given, beyond which it must not read.
  explicit MemoryFile(const std::string& bytes) : m_file(std::tmpfile()) {
    std::fwrite(bytes.data(), 1, bytes.size(), m_file);
    std::rewind(m_file);
    m_size = static_cast<uint32_t>(bytes.size());
  }
  ~MemoryFile() { std::fclose(m_file); }
  FILE* get() const { return m_file; }
  uint32_t size() const { return m_size; }

 private:
  FILE* m_file;
  uint32_t m_size;
};

// Runs the validator over the bytes in a new file. The id is handed back whatever the status; it
// starts at 0, so a caller never sees an uninitialised value.
ZvStatus validate(const std::string& bytes, uint32_t name_space = 1, ZvSwbRecordId* id = nullptr) {
  MemoryFile file(bytes);
  pb_istream_t stream = codec::stream_from_file(file.get(), file.size());
  ZvSwbRecordId parsed = 0;
  const ZvStatus status = codec::validate_record(name_space, &stream, &parsed);
  if (id != nullptr) *id = parsed;
  return status;
}

// Wraps hand-made section bytes in a good header, so that a refusal can only come from the
// section. record() builds sections in their regular form and cannot express faults such as two
// ids.
std::string with_section(const Pb& section_bytes, uint32_t field = 4) {
  return Pb().fixed32(1, ns1 | 7).bytes(2, "0.4.5").message(field, section_bytes).str();
}

// The smallest useful payload: one varint field. Validation looks at how a section is built, so
// cases that do not concern the payload can share it.
const Pb payload = Pb().varint(1, 1);

TEST(SwitchboardRecords, ValidationAcceptsAndRefusesRecordsByTheirContent) {
  struct Case {
    const char* name;
    std::string bytes;
    ZvStatus expected;
  };
  // The last part of the version is free, as 0.4.9 passes, but a changed first or second part is
  // refused, and so is a version with only two parts. A section needs exactly one fixed32 id of
  // the record's own namespace, then one length-delimited payload, then nothing. An unknown
  // payload type is accepted, so records with newer section types still validate.
  const Case cases[] = {
      {"good", record(ns1 | 7, {{ns1 | 1, 35, payload}, {ns1 | 2, 33, payload}}), kzv_ok},
      {"version 0.4.9", record(ns1 | 7, {}, "0.4.9"), kzv_ok},
      {"version 0.5.0", record(ns1 | 7, {}, "0.5.0"), kzv_invalid_handle},
      {"version 1.0.0", record(ns1 | 7, {}, "1.0.0"), kzv_invalid_handle},
      {"version 0.4", record(ns1 | 7, {}, "0.4"), kzv_invalid_handle},
      {"unknown type 40", record(ns1 | 7, {{ns1 | 1, 40, payload}}), kzv_ok},
      {"two payloads",
       with_section(Pb().fixed32(1, ns1 | 1).message(35, payload).message(34, payload)),
       kzv_invalid_handle},
      {"two ids", with_section(Pb().fixed32(1, ns1 | 1).fixed32(1, ns1 | 2).message(35, payload)),
       kzv_invalid_handle},
      {"section id of namespace 2", record(ns1 | 7, {{0x8000'0001, 35, payload}}),
       kzv_invalid_handle},
      {"section id as varint", with_section(Pb().varint(1, ns1 | 1).message(35, payload)),
       kzv_invalid_handle},
      {"payload as varint", with_section(Pb().fixed32(1, ns1 | 1).varint(35, 5)),
       kzv_invalid_handle},
      {"bytes after id and payload",
       with_section(Pb().fixed32(1, ns1 | 1).message(35, payload).varint(2, 1)),
       kzv_invalid_handle},
      {"section without payload", with_section(Pb().fixed32(1, ns1 | 1)), kzv_invalid_handle},
      {"record id of namespace 2", record(0x8000'0007, {}), kzv_invalid_handle},
      {"no version", Pb().fixed32(1, ns1 | 7).str(), kzv_invalid_handle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(validate(c.bytes), c.expected);
  }
}

TEST(SwitchboardRecords, IncompatibleVersionIsLoggedWithTheImplementationVersion) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(validate(record(ns1 | 7, {}, "0.5.0")), kzv_invalid_handle);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("Record version '0.5.0' not compatible with implementation version '0.4.5'"),
            std::string::npos)
      << log;
}

TEST(SwitchboardRecords, ValidationRefusesANamespaceOtherThanOneOrTwo) {
  // A bad namespace argument is the caller's mistake and gives kzv_invalid_param, whereas a bad
  // record gives kzv_invalid_handle.
  EXPECT_EQ(validate(record(ns1 | 7, {}), 0), kzv_invalid_param);
  EXPECT_EQ(validate(record(ns1 | 7, {}), 3), kzv_invalid_param);
  ZvSwbRecordId id = 0;
  // The same id form that is refused under namespace 1 in the table above is accepted under
  // namespace 2, and the parsed id comes back whole.
  EXPECT_EQ(validate(record(0x8000'0005, {}), 2, &id), kzv_ok);
  EXPECT_EQ(id, 0x8000'0005u);
}

// Every cut of a good record, and lengths inflated past the end, fail without reading beyond
// the bytes the stream was given (the sanitizer builds would report it).
TEST(SwitchboardRecords, TruncatedOrInflatedRecordsFailToValidate) {
  const std::string good =
      record(ns1 | 7, {{ns1 | 1, 32, zv::test::swb::scheduler(0, {{50, 1}})},
                       {ns1 | 2, 35, zv::test::swb::response_message("hello", {{50, 1}})}});
  // The uncut record must pass first; otherwise the failures below would prove nothing.
  ASSERT_EQ(validate(good), kzv_ok);
  // Cuts between whole fields leave a shorter record that is still valid.
  const size_t header = Pb().fixed32(1, ns1 | 7).bytes(2, "0.4.5").str().size();
  // Has to repeat the first section of the good record exactly. If the two drift apart, this size
  // no longer falls on a field border and the loop expects success at the wrong cut.
  const size_t one_section =
      record(ns1 | 7, {{ns1 | 1, 32, zv::test::swb::scheduler(0, {{50, 1}})}}).size();
  // Covers each shorter length, from the empty record up to one byte missing. The header border is
  // at 12: 5 bytes for the fixed32 id with its tag and 7 for the version with tag and length.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    SCOPED_TRACE(cut);
    const bool whole_fields = cut == header || cut == one_section;
    EXPECT_EQ(validate(good.substr(0, cut)), whole_fields ? kzv_ok : kzv_invalid_handle);
  }
  std::string inflated = good;
  // In protobuf a string's length stands right before its bytes. 0x7F is the largest length that
  // fits in a one-byte varint, so the change moves nothing else in the record.
  inflated[inflated.find("0.4.5") - 1] = 0x7F;  // the version's length
  EXPECT_EQ(validate(inflated), kzv_invalid_handle);
}

TEST(SwitchboardRecords, SectionsAreReportedWithTheirPayloadPlaces) {
  const Pb response = zv::test::swb::response_message("hi", {});
  const std::string bytes = record(ns1 | 7, {{ns1 | 1, 33, payload}, {ns1 | 2, 35, response}});
  MemoryFile file(bytes);
  pb_istream_t stream = codec::stream_from_file(file.get(), file.size());
  std::vector<codec::SectionInfo> seen;
  // The walker takes a plain function and a context pointer, so the lambda captures nothing and
  // reaches the vector through the context. Returning true asks for the next section.
  ASSERT_TRUE(codec::walk_sections(
      &stream,
      [](void* context, const codec::SectionInfo& s) {
        static_cast<std::vector<codec::SectionInfo>*>(context)->push_back(s);
        return true;
      },
      &seen));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].id, ns1 | 2);
  EXPECT_EQ(seen[1].type, 35u);
  // Checked with ASSERT so that the comparison below does not run with a wrong size. The second
  // section is used because its offset also has to count the header and the whole first section.
  ASSERT_EQ(seen[1].size, response.str().size());
  EXPECT_EQ(bytes.substr(seen[1].offset, seen[1].size), response.str());
}

TEST(SwitchboardRecords, TtlCheckFindsExpiredRecordsAndRefusesTypeTwoWithoutExpiry) {
  struct Case {
    const char* name;
    Pb ttl;
    ZvStatus status;
    bool expired;
  };
  // The current time is 1000. An expiry equal to it already counts as expired, and only 1001 is
  // still ahead. An expiry of 0 stands for none: type 1 may go without and stays valid, type 2 may
  // not.
  const Case cases[] = {
      {"expiry passed", zv::test::swb::ttl(1, 999), kzv_ok, true},
      {"expiry now", zv::test::swb::ttl(1, 1000), kzv_ok, true},
      {"expiry ahead", zv::test::swb::ttl(1, 1001), kzv_ok, false},
      {"type 2 without expiry", zv::test::swb::ttl(2, 0), kzv_invalid_handle, false},
      {"type 1 without expiry", zv::test::swb::ttl(1, 0), kzv_ok, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFile file(record(ns1 | 7, {{ns1 | 1, 33, c.ttl}}));
    pb_istream_t stream = codec::stream_from_file(file.get(), file.size());
    // Starts as the opposite of the expected answer, so the check passes only if the codec writes
    // the result, and that includes the case it refuses.
    bool expired = !c.expired;
    EXPECT_EQ(codec::ttl_check_record(&stream, 1000, &expired), c.status);
    EXPECT_EQ(expired, c.expired);
  }
}

// Log lines name the clients that hold records; the phone notification clients keep their
// numbers under their new names.
TEST(SwitchboardRecords, ClientsAreNamedInLogLinesByTheirNumbers) {
  // Checked at compile time: giving either client another number breaks the build before a test
  // runs.
  static_assert(kzv_swb_client_phone_notif == 13 && kzv_swb_client_endpoint_phone_notif == 14);
  // The last row goes one past the app launch client, to show that a number without a name gives
  // "unknown" rather than reading beyond the names.
  const std::pair<uint32_t, std::string> cases[] = {
      {kzv_swb_client_notification_center, "notification_center"},
      {kzv_swb_client_phone_notif, "phone_notif"},
      {kzv_swb_client_endpoint_phone_notif, "endpoint_phone_notif"},
      {kzv_swb_client_endpoint_notif_dismiss_all, "endpoint_notif_dismiss_all"},
      {kzv_swb_client_endpoint_app_launch + 1, "unknown"},
  };
  for (const auto& [client, name] : cases) {
    SCOPED_TRACE(client);
    EXPECT_EQ(codec::client_name(client), name);
  }
}

}  // namespace
