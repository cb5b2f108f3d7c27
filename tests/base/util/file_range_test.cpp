/*
 * Checks copying, comparing, zeroing and reading of byte ranges inside open files. The tests write
 * a known pattern to temporary files, run one operation with explicit offsets and lengths, and
 * then look at the status or read the file back. Lengths beyond 16 KB make the work span several
 * blocks, and ranges that end early or run past the file probe the boundaries.
 */
#include "base/util/file_range.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

// Owns a temporary file that the system removes once it is closed. A copy of the struct would
// close the same stream twice, so it is used only as a local object.
struct TmpFile {
  FILE* file = std::tmpfile();
  ~TmpFile() {
    if (file != nullptr) std::fclose(file);
  }
};

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> bytes(n);
  // The cast wraps modulo 256, and since 7 is odd, any 256 bytes in a row are all different. Data
  // shifted by a few bytes therefore does not match; seed 3 starts 3, 10, 17.
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

std::vector<uint8_t> contents(FILE* file) {
  // Flushing comes first so that the size and the bytes read include everything written so far.
  // The stream position is left at the end of the data.
  std::fflush(file);
  std::fseek(file, 0, SEEK_END);
  std::vector<uint8_t> bytes(static_cast<size_t>(std::ftell(file)));
  std::fseek(file, 0, SEEK_SET);
  if (!bytes.empty()) {
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
  }
  return bytes;
}

TEST(FileRange, CopyWritesExactlyTheRequestedBytes) {
  TmpFile source;
  TmpFile target;
  const auto data = pattern(40000, 3);
  std::fwrite(data.data(), 1, data.size(), source.file);
  // 20,001 bytes from offset 100: the copy spans two 16 KB blocks and ends inside a 512-byte
  // block while the source goes on.
  ASSERT_EQ(Zvutil_File_CopyRange(source.file, 100, 20001, target.file, 10), kzv_ok);
  const auto copied = contents(target.file);
  // The ten bytes before the target offset count towards the size, and an exact match shows that
  // the copy did not write on to the end of its last block.
  ASSERT_EQ(copied.size(), 10u + 20001u);
  EXPECT_TRUE(std::equal(copied.begin() + 10, copied.end(), data.begin() + 100));
  EXPECT_EQ(Zvutil_File_CompareRange(source.file, 100, 20001, target.file, 10), kzv_ok);
}

TEST(FileRange, CopyFailsWhenTheSourceEndsEarly) {
  TmpFile source;
  TmpFile target;
  const auto data = pattern(100, 1);
  std::fwrite(data.data(), 1, data.size(), source.file);
  // Only 50 bytes remain from offset 50, so asking for 51 goes one past the end.
  EXPECT_EQ(Zvutil_File_CopyRange(source.file, 50, 51, target.file, 0), kzv_error);
  EXPECT_EQ(Zvutil_File_CopyRange(source.file, 0, 0, target.file, 0), kzv_ok);
}

TEST(FileRange, CompareFindsADifferenceInALaterBlock) {
  TmpFile source;
  TmpFile target;
  auto data = pattern(20000, 9);
  std::fwrite(data.data(), 1, data.size(), source.file);
  // Index 17000 lies beyond the first 16 KB. A range of 17000 bytes stops just before it and still
  // matches; one more byte includes it.
  data[17000] ^= 1;
  std::fwrite(data.data(), 1, data.size(), target.file);
  EXPECT_EQ(Zvutil_File_CompareRange(source.file, 0, 17000, target.file, 0), kzv_ok);
  EXPECT_EQ(Zvutil_File_CompareRange(source.file, 0, 17001, target.file, 0), kzv_error);
  // A target shorter than the range differs.
  EXPECT_EQ(Zvutil_File_CompareRange(source.file, 0, 20000, target.file, 100), kzv_error);
}

TEST(FileRange, ZeroFillStaysInsideItsRange) {
  TmpFile file;
  const auto data = pattern(30000, 5);
  std::fwrite(data.data(), 1, data.size(), file.file);
  ASSERT_EQ(Zvutil_File_ZeroFill(file.file, 1000, 17000), kzv_ok);
  const auto after = contents(file.file);
  ASSERT_EQ(after.size(), data.size());
  for (size_t i = 0; i < after.size(); ++i) {
    const bool inside = i >= 1000 && i < 18000;
    // The pattern has zeros of its own, such as byte 109, where 5 + 763 = 768. A zero outside the
    // range is therefore an error only where the source byte was not zero.
    if ((after[i] == 0) != inside && !(after[i] == 0 && data[i] == 0)) {
      FAIL() << "byte " << i << " is " << int{after[i]};
    }
  }
}

TEST(FileRange, ReadAtReadsExactly) {
  TmpFile file;
  const auto data = pattern(64, 2);
  std::fwrite(data.data(), 1, data.size(), file.file);
  uint8_t buffer[8] = {};
  // 56 + 8 is exactly the file's 64 bytes; starting at 60 only four bytes are left, and the short
  // read must be reported as an error.
  ASSERT_EQ(Zvutil_File_ReadAt(file.file, 56, 8, buffer), kzv_ok);
  EXPECT_TRUE(std::equal(buffer, buffer + 8, data.begin() + 56));
  EXPECT_EQ(Zvutil_File_ReadAt(file.file, 60, 8, buffer), kzv_error);
}

}  // namespace
