// The cache file checks: a file is run only when its tag verifies under the installation's key
// and it was made from the source as it is now.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "js/exec/js_snapshot.h"

namespace zv::test {
namespace {

using zv::js::SnapshotCheck;

constexpr uint8_t key_bytes[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                   17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

// The key is a reference to an array of 32, so a key of another length does not compile. `code`
// receives whatever span the check left; a span owns no bytes, so the buffer behind it must
// outlive its use.
SnapshotCheck check(const std::vector<uint8_t>& file, const zv::js::SnapshotSource& source,
                    const uint8_t (&key)[32], std::span<const uint8_t>* code = nullptr) {
  std::span<const uint8_t> out;
  const SnapshotCheck result = zv::js::check_snapshot(file, source, key, out);
  if (code != nullptr) *code = out;
  return result;
}

TEST(SnapshotCheck, OnlyAnUntouchedFileOfTheCurrentSourceRuns) {
  const zv::js::SnapshotSource source{120, 1700000000123456789};
  const std::vector<uint8_t> bytecode = {0x02, 0x10, 0x20, 0x30, 0x40, 0x50};
  const std::vector<uint8_t> file = zv::js::encode_snapshot(source, bytecode, key_bytes);
  // A header of 64 bytes and 6 bytes of bytecode make 70.
  ASSERT_EQ(file.size(), 64 + bytecode.size());
  uint32_t word = 0;
  std::memcpy(&word, file.data(), 4);
  EXPECT_EQ(word, 3u);

  std::span<const uint8_t> code;
  ASSERT_EQ(check(file, source, key_bytes, &code), SnapshotCheck::Current);
  EXPECT_EQ(std::vector<uint8_t>(code.begin(), code.end()), bytecode);

  uint8_t other_key[32];
  std::memcpy(other_key, key_bytes, 32);
  // One flipped bit, turning 32 into 33, is the smallest change a key can have.
  other_key[31] ^= 1;
  // A file whose tag verifies but whose source differs by one byte or one nanosecond is Outdated.
  // Another key, or a file cut to 3, 63 or 69 of its 70 bytes, makes it Corrupt.
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    zv::js::SnapshotSource source;
    const uint8_t (*key)[32];
    SnapshotCheck expected;
  } cases[] = {
      {"source grew", file, {121, source.mtime_ns}, &key_bytes, SnapshotCheck::Outdated},
      {"source touched", file, {120, source.mtime_ns + 1}, &key_bytes, SnapshotCheck::Outdated},
      {"another key", file, source, &other_key, SnapshotCheck::Corrupt},
      {"three bytes", {3, 0, 0}, source, &key_bytes, SnapshotCheck::Corrupt},
      {"header cut", std::vector<uint8_t>(file.begin(), file.begin() + 63), source, &key_bytes,
       SnapshotCheck::Corrupt},
      {"bytecode cut", std::vector<uint8_t>(file.begin(), file.end() - 1), source, &key_bytes,
       SnapshotCheck::Corrupt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check(c.file, c.source, *c.key), c.expected);
  }
  // Any one byte changed anywhere: the format word, the header's fields, the tag, the code.
  for (size_t at = 0; at < file.size(); ++at) {
    SCOPED_TRACE(at);
    std::vector<uint8_t> changed = file;
    changed[at] ^= 0x40;
    // This holds for the header bytes that record the source too: the tag is judged before the
    // source is compared, or a changed size would come out as Outdated.
    EXPECT_EQ(check(changed, source, key_bytes), SnapshotCheck::Corrupt);
  }
}

}  // namespace
}  // namespace zv::test
