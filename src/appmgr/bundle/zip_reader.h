#pragma once
// The zip reader beneath app bundles: the end-of-central-directory record, central-directory
// entries, local headers, stored and raw-deflated data, and the CRC-32 check of both.
//
// Everything read here comes from an upload, so every size and offset is checked before it
// is used and every fault answers a status. Entry names are checked whole when the directory
// is read (see entry_name.h): a bundle with one unsafe or over-long name does not open.
// Deflated entries are read front to back only; the CRC-32 of a deflated entry is compared
// once its last byte has been produced, and a mismatch fails that read.
//
// A reader belongs to one thread at a time: the directory cursor and the inflater are its own.

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "base/result.h"
#include "base/status.h"

namespace zv::appmgr {

// The reader's own statuses, besides 0 and the base ones (1 argument or seek, 2 short read
// or no memory, 3 unreadable file).
inline constexpr ZvStatus bundle_not_a_bundle = static_cast<ZvStatus>(7);
inline constexpr ZvStatus bundle_no_directory_end = static_cast<ZvStatus>(10);
// Several disks, flags other than bit 11 (and the compression-level bits 1 and 2 of a
// deflated entry), a method other than stored and deflated, an entry name that is unsafe,
// longer than 259 bytes or held twice, or more than 4,096 entries.
inline constexpr ZvStatus bundle_unsupported = static_cast<ZvStatus>(11);
inline constexpr ZvStatus bundle_bad_entry = static_cast<ZvStatus>(12);
inline constexpr ZvStatus bundle_crc_mismatch = static_cast<ZvStatus>(14);
inline constexpr ZvStatus bundle_inflater_reset = static_cast<ZvStatus>(15);
// The walk reached the end of the central directory.
inline constexpr ZvStatus bundle_end_of_directory = static_cast<ZvStatus>(16);

// The largest bundle accepted.
inline constexpr uint64_t max_bundle_length = 0x8000000;

enum class Compression : uint16_t { Stored = 0, Deflated = 8 };

struct ZipEntry {
  std::string name;  // whole, at most 259 bytes
  uint32_t uncompressed_size = 0;
  uint32_t compressed_size = 0;
  uint32_t local_header_offset = 0;
  uint32_t crc32 = 0;
  uint32_t data_offset = 0;  // found from the local header on first need; 0 until then
  Compression method = Compression::Stored;
  bool is_directory = false;
  // Deflated reading: compressed bytes consumed, bytes produced and their running CRC-32.
  uint32_t consumed = 0;
  uint32_t produced = 0;
  uint32_t running_crc = 0;
};

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

class ZipReader {
 public:
  ZipReader() = default;
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // Takes the open file; the bundle starts at `offset` and is at most `max_length` bytes.
  // 0; 1 for no file or a maximum over 128 MiB; 3 when nothing lies past the offset or the
  // first bytes cannot be read; 7 when they are no local file header; else the directory's
  // status (1, 2, 10, 11, 12, 14). On failure the reader holds no file.
  ZvStatus open(FilePtr file, uint64_t offset, uint64_t max_length);
  void close();
  bool is_open() const { return m_file != nullptr; }

  uint32_t file_count() const { return m_file_count; }
  FILE* file() const { return m_file.get(); }
  uint64_t offset() const { return m_offset; }
  uint64_t length() const { return m_length; }
  uint64_t total_uncompressed_size() const { return m_total_size; }

  // Restarts the walk at the start of the central directory.
  void rewind();
  // The next file entry (directories are skipped): 0, 16 at the end, or the walk's failure
  // (1, 2, 11, 12, 14).
  ZvStatus next_file(ZipEntry& out);

  // Reads out.size() bytes from `position` of the entry into `out`; the count produced, which
  // for a deflated entry may be less than asked only when its data ends. Failures: 1 for a
  // range outside the entry or a deflated read out of order, 2 no memory or a short read,
  // 12 for a damaged local header or deflate data, 14 for a CRC-32 mismatch, 15 when the
  // inflater cannot be reset for the entry's first read.
  Result<uint32_t> read(ZipEntry& entry, uint32_t position, std::span<uint8_t> out);
  // Frees the inflater; an entry part-way through a deflated read cannot be continued.
  void release_inflater() { end_inflater(); }

 private:
  ZvStatus read_directory();
  ZvStatus next_entry(ZipEntry& out);
  ZvStatus read_at(uint64_t position, std::span<uint8_t> out);
  ZvStatus ensure_data_offset(ZipEntry& entry);
  ZvStatus check_stored_crc(ZipEntry& entry);
  Result<uint32_t> read_stored(ZipEntry& entry, uint32_t position, std::span<uint8_t> out);
  Result<uint32_t> read_deflated(ZipEntry& entry, uint32_t position, std::span<uint8_t> out);
  void end_inflater();

  FilePtr m_file;
  uint64_t m_offset = 0;
  uint64_t m_length = 0;
  uint64_t m_file_size = 0;
  uint32_t m_file_count = 0;
  uint64_t m_total_size = 0;
  uint32_t m_directory_start = 0;
  uint32_t m_cursor = 0;
  bool m_inflater_ready = false;
  z_stream m_stream{};
};

}  // namespace zv::appmgr
