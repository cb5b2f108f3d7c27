/*
 * Works on byte ranges of open stdio streams in fixed blocks, so memory use does not grow with the
 * range. Each transfer seeks first and then runs sequentially, which leaves the stream position
 * changed. Nothing is flushed or closed here, so written data may still sit in the stdio buffer
 * when kzv_ok comes back.
 */
#include "base/util/file_range.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t s_copy_block = 16384;
constexpr uint32_t s_compare_block = 8192;

bool seek_to(FILE* file, uint32_t offset) {
  return std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0;
}

}  // namespace

// Source and target must be separate streams: each is positioned once before the loop, and a
// shared position would be moved by both the read and the write. A failure midway leaves the
// blocks already written in the target.
ZvStatus Zvutil_File_CopyRange(FILE* source, uint32_t source_offset, uint32_t length, FILE* target,
                               uint32_t target_offset) {
  if (length == 0) return kzv_ok;
  if (source == nullptr || target == nullptr) return kzv_invalid_param;
  if (!seek_to(source, source_offset) || !seek_to(target, target_offset)) return kzv_error;
  uint8_t block[s_copy_block];
  uint32_t copied = 0;
  while (copied < length) {
    const size_t want = std::min(s_copy_block, length - copied);
    // A short read is not yet an error; the loop asks for the rest and gives up when nothing
    // arrives. With full reads, 40000 bytes go as 16384, 16384 and 7232.
    const size_t got = std::fread(block, 1, want, source);
    if (got == 0) return kzv_error;
    if (std::fwrite(block, 1, got, target) != got) return kzv_error;
    copied += static_cast<uint32_t>(got);
  }
  return kzv_ok;
}

ZvStatus Zvutil_File_CompareRange(FILE* source, uint32_t source_offset, uint32_t length,
                                  FILE* target, uint32_t target_offset) {
  if (source == nullptr || target == nullptr) return kzv_invalid_param;
  if (!seek_to(source, source_offset) || !seek_to(target, target_offset)) return kzv_error;
  uint8_t left[s_compare_block];
  uint8_t right[s_compare_block];
  uint32_t compared = 0;
  while (compared < length) {
    const size_t want = std::min(s_compare_block, length - compared);
    const size_t got_left = std::fread(left, 1, want, source);
    const size_t got_right = std::fread(right, 1, want, target);
    // Either side ending before `length` means the ranges cannot be equal.
    if (got_left != want || got_right != want) return kzv_error;
    if (std::memcmp(left, right, want) != 0) return kzv_error;
    compared += static_cast<uint32_t>(want);
  }
  return kzv_ok;
}

ZvStatus Zvutil_File_ReadAt(FILE* file, uint32_t offset, uint32_t length, void* buffer) {
  if (file == nullptr || (buffer == nullptr && length != 0)) return kzv_invalid_param;
  if (!seek_to(file, offset)) return kzv_error;
  // Placed after the seek, so an empty read still reports a failed seek.
  if (length == 0) return kzv_ok;
  return std::fread(buffer, 1, length, file) == length ? kzv_ok : kzv_error;
}

ZvStatus Zvutil_File_ZeroFill(FILE* file, uint32_t offset, uint32_t length) {
  if (file == nullptr) return kzv_invalid_param;
  if (!seek_to(file, offset)) return kzv_error;
  // Static, so the 16 KB of zeros stay off the stack.
  static constexpr uint8_t zeros[s_copy_block] = {};
  uint32_t written = 0;
  while (written < length) {
    const size_t want = std::min(s_copy_block, length - written);
    if (std::fwrite(zeros, 1, want, file) != want) return kzv_error;
    written += static_cast<uint32_t>(want);
  }
  return kzv_ok;
}
