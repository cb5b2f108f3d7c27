#include "appmgr/bundle/zip_reader.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_set>

#include "appmgr/bundle/entry_name.h"
#include "base/sys/debug_log.h"
#include "base/util/text_util.h"

namespace zv::appmgr {

namespace {

constexpr uint32_t local_header_signature = 0x04034b50;
constexpr uint32_t central_header_signature = 0x02014b50;
constexpr uint32_t directory_end_signature = 0x06054b50;
constexpr size_t directory_end_size = 22;
constexpr size_t central_header_size = 46;
constexpr size_t local_header_size = 30;
// Bit 11 marks UTF-8 names; every other flag (encryption, data descriptors, ...) is refused.
constexpr uint16_t allowed_flags = 0x0800;
// Bits 1 and 2 of a deflated entry only tell the compression level it was made with (zip -9,
// zip -1): the data reads the same.
constexpr uint16_t deflate_level_flags = 0x0006;
// The most entries a bundle may have: each becomes a file, a manifest entry and a checksum
// while the package manager's lock is held.
constexpr uint32_t max_entries = 4096;
constexpr size_t crc_chunk = 256;
constexpr size_t inflate_window = 2048;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

ZipReader::~ZipReader() { close(); }

void ZipReader::close() {
  end_inflater();
  m_file.reset();
  m_offset = m_length = m_file_size = m_total_size = 0;
  m_file_count = m_directory_start = m_cursor = 0;
}

void ZipReader::end_inflater() {
  if (m_inflater_ready) {
    (void)inflateEnd(&m_stream);
    m_inflater_ready = false;
  }
  m_stream = z_stream{};
}

ZvStatus ZipReader::open(FilePtr file, uint64_t offset, uint64_t max_length) {
  close();
  if (file == nullptr || max_length > max_bundle_length) return kzv_invalid_param;
  if (fseeko(file.get(), 0, SEEK_END) != 0) return kzv_error;
  off_t size = ftello(file.get());
  if (size < 0 || static_cast<uint64_t>(size) <= offset) return kzv_error;
  m_file = std::move(file);
  m_file_size = static_cast<uint64_t>(size);
  m_offset = offset;
  m_length = std::min(max_length, m_file_size - offset);

  std::array<uint8_t, 4> signature{};
  if (read_at(offset, signature) != kzv_ok) {
    close();
    return kzv_error;
  }
  if (le32(signature.data()) != local_header_signature) {
    close();
    return bundle_not_a_bundle;
  }
  ZvStatus status = read_directory();
  if (status != kzv_ok) close();
  return status;
}

ZvStatus ZipReader::read_at(uint64_t position, std::span<uint8_t> out) {
  if (position > m_file_size) return kzv_invalid_param;
  // Reads mostly follow each other (checksums go through an entry 256 bytes at a time), and
  // the C library's seek always asks the kernel again: it is made only for a jump, or to clear
  // an end-of-file mark, which would otherwise fail every later read.
  FILE* const file = m_file.get();
  const off_t target = static_cast<off_t>(position);
  if ((ftello(file) != target || std::feof(file) != 0) &&
      fseeko(file, target, SEEK_SET) != 0) {
    return kzv_invalid_param;
  }
  if (out.empty()) return kzv_ok;
  return std::fread(out.data(), 1, out.size(), file) == out.size() ? kzv_ok : kzv_no_mem;
}

// Only the last 22 bytes are tried, so an archive comment makes the bundle unreadable; the
// directory's offsets count from the start of the file.
ZvStatus ZipReader::read_directory() {
  if (m_file_size < directory_end_size) return kzv_invalid_param;
  std::array<uint8_t, directory_end_size> end{};
  ZvStatus status = read_at(m_file_size - directory_end_size, end);
  if (status != kzv_ok) return status;
  if (le32(&end[0]) != directory_end_signature) return bundle_no_directory_end;
  uint16_t disk = le16(&end[4]);
  uint16_t directory_disk = le16(&end[6]);
  uint16_t entries_on_disk = le16(&end[8]);
  uint16_t entries = le16(&end[10]);
  if (disk != 0 || directory_disk != 0 || entries_on_disk != entries) {
    Zv_DebugLog_Print(kzv_log_error, "Unsupported feature. Disk number %d, Dir Disk Number %d, Num Entries %d",
                      disk, directory_disk, entries);
    return bundle_unsupported;
  }
  if (entries > max_entries) {
    Zv_DebugLog_Print(kzv_log_error, "Bundle has %u entries, at most %u are taken",
                      static_cast<unsigned>(entries), static_cast<unsigned>(max_entries));
    return bundle_unsupported;
  }
  m_directory_start = le32(&end[16]);
  m_cursor = m_directory_start;
  m_file_count = 0;
  m_total_size = 0;
  // Two entries of one name would install one over the other (two "manifest.json": the
  // registry records one app while the installed manifest names another).
  std::unordered_set<std::string> names;
  ZipEntry entry;
  uint32_t walked = 0;
  while ((status = next_entry(entry)) == kzv_ok) {
    // The count in the end record is not trusted for the walk's length either.
    if (++walked > max_entries) return bundle_unsupported;
    if (!names.insert(entry.name).second) {
      Zv_DebugLog_Print(kzv_log_error, "Bundle holds the entry name %s twice",
                        util::loggable_text(entry.name).c_str());
      return bundle_unsupported;
    }
    if (!entry.is_directory) {
      ++m_file_count;
      m_total_size += entry.uncompressed_size;
    }
  }
  if (status != bundle_end_of_directory) return status;
  m_cursor = m_directory_start;
  return kzv_ok;
}

void ZipReader::rewind() { m_cursor = m_directory_start; }

ZvStatus ZipReader::next_file(ZipEntry& out) {
  if (!is_open()) return kzv_invalid_param;
  ZvStatus status;
  while ((status = next_entry(out)) == kzv_ok) {
    if (!out.is_directory) return kzv_ok;
  }
  return status;
}

ZvStatus ZipReader::next_entry(ZipEntry& out) {
  std::array<uint8_t, central_header_size> header{};
  ZvStatus status = read_at(m_cursor, std::span(header).first(4));
  if (status != kzv_ok) return status;
  uint32_t signature = le32(&header[0]);
  if (signature == directory_end_signature) return bundle_end_of_directory;
  if (signature != central_header_signature) return bundle_bad_entry;
  status = read_at(m_cursor + 4, std::span(header).subspan(4));
  if (status != kzv_ok) return status;

  uint16_t flags = le16(&header[8]);
  uint16_t method = le16(&header[10]);
  const uint16_t allowed = method == static_cast<uint16_t>(Compression::Deflated)
                              ? allowed_flags | deflate_level_flags
                              : allowed_flags;
  if ((flags & ~allowed) != 0) return bundle_unsupported;
  if (method != static_cast<uint16_t>(Compression::Stored) &&
      method != static_cast<uint16_t>(Compression::Deflated)) {
    return bundle_unsupported;
  }
  uint16_t name_length = le16(&header[28]);
  uint16_t extra_length = le16(&header[30]);
  uint16_t comment_length = le16(&header[32]);
  // Names are kept whole: one that the installer's path buffer cannot hold is refused, never cut.
  if (name_length > max_entry_name_length) return bundle_unsupported;

  out = ZipEntry{};
  out.method = static_cast<Compression>(method);
  out.crc32 = le32(&header[16]);
  out.compressed_size = le32(&header[20]);
  out.uncompressed_size = le32(&header[24]);
  out.local_header_offset = le32(&header[42]);
  out.name.resize(name_length);
  status = read_at(m_cursor + central_header_size,
                   std::span(reinterpret_cast<uint8_t*>(out.name.data()), name_length));
  if (status != kzv_ok) return status;
  out.is_directory = !out.name.empty() && out.name.back() == '/';
  if (!is_safe_entry_name(out.name, out.is_directory ? EntryKind::Directory : EntryKind::File)) {
    return bundle_unsupported;
  }

  if (!out.is_directory && out.method == Compression::Stored) {
    if (out.compressed_size != out.uncompressed_size) return bundle_bad_entry;
    status = check_stored_crc(out);
    if (status != kzv_ok) return status;
  }
  uint64_t next = static_cast<uint64_t>(m_cursor) + central_header_size + name_length +
                  extra_length + comment_length;
  if (next > m_file_size) return kzv_invalid_param;
  m_cursor = static_cast<uint32_t>(next);
  return kzv_ok;
}

ZvStatus ZipReader::ensure_data_offset(ZipEntry& entry) {
  if (entry.data_offset != 0) return kzv_ok;
  std::array<uint8_t, local_header_size> header{};
  ZvStatus status = read_at(entry.local_header_offset, header);
  if (status != kzv_ok) return status;
  if (le32(&header[0]) != local_header_signature) return bundle_bad_entry;
  uint64_t data = static_cast<uint64_t>(entry.local_header_offset) + local_header_size +
                  le16(&header[26]) + le16(&header[28]);
  if (data + entry.compressed_size > m_file_size) return bundle_bad_entry;
  entry.data_offset = static_cast<uint32_t>(data);
  return kzv_ok;
}

ZvStatus ZipReader::check_stored_crc(ZipEntry& entry) {
  if (ensure_data_offset(entry) != kzv_ok) return bundle_crc_mismatch;
  std::array<uint8_t, crc_chunk> chunk{};
  uLong crc = crc32(0, Z_NULL, 0);
  for (uint32_t done = 0; done < entry.uncompressed_size;) {
    uint32_t piece = std::min<uint32_t>(crc_chunk, entry.uncompressed_size - done);
    if (read_at(entry.data_offset + done, std::span(chunk).first(piece)) != kzv_ok) {
      return bundle_crc_mismatch;
    }
    crc = crc32(crc, chunk.data(), piece);
    done += piece;
  }
  return crc == entry.crc32 ? kzv_ok : bundle_crc_mismatch;
}

Result<uint32_t> ZipReader::read(ZipEntry& entry, uint32_t position, std::span<uint8_t> out) {
  if (!is_open() || entry.is_directory || position > entry.uncompressed_size ||
      out.size() > entry.uncompressed_size - position) {
    return kzv_invalid_param;
  }
  ZvStatus status = ensure_data_offset(entry);
  if (status != kzv_ok) return status;
  return entry.method == Compression::Stored ? read_stored(entry, position, out)
                                             : read_deflated(entry, position, out);
}

Result<uint32_t> ZipReader::read_stored(ZipEntry& entry, uint32_t position,
                                        std::span<uint8_t> out) {
  ZvStatus status = read_at(static_cast<uint64_t>(entry.data_offset) + position, out);
  if (status != kzv_ok) return status;
  return static_cast<uint32_t>(out.size());
}

Result<uint32_t> ZipReader::read_deflated(ZipEntry& entry, uint32_t position,
                                          std::span<uint8_t> out) {
  if (position != entry.produced) return kzv_invalid_param;
  if (!m_inflater_ready) {
    // A released inflater cannot continue an entry part-way through.
    if (position != 0) return kzv_invalid_param;
    m_stream = z_stream{};
    if (inflateInit2(&m_stream, -MAX_WBITS) != Z_OK) return kzv_no_mem;
    m_inflater_ready = true;
  }
  // The one inflater serves every entry: an entry's first read starts it afresh.
  if (position == 0 && entry.consumed == 0 && inflateReset(&m_stream) != Z_OK) {
    return bundle_inflater_reset;
  }
  std::array<uint8_t, inflate_window> input{};
  m_stream.next_out = out.data();
  m_stream.avail_out = static_cast<uInt>(out.size());
  int rc = Z_OK;
  while (m_stream.avail_out > 0) {
    uint32_t left = entry.compressed_size - entry.consumed;
    if (left == 0) return bundle_bad_entry;
    uint32_t piece = std::min<uint32_t>(inflate_window, left);
    ZvStatus status = read_at(static_cast<uint64_t>(entry.data_offset) + entry.consumed,
                              std::span(input).first(piece));
    if (status != kzv_ok) return status;
    m_stream.next_in = input.data();
    m_stream.avail_in = piece;
    rc = inflate(&m_stream, Z_NO_FLUSH);
    entry.consumed += piece - m_stream.avail_in;
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK) return bundle_bad_entry;
  }
  uint32_t produced = static_cast<uint32_t>(out.size()) - m_stream.avail_out;
  m_stream.next_out = nullptr;
  m_stream.avail_out = 0;
  entry.running_crc = static_cast<uint32_t>(crc32(entry.running_crc, out.data(), produced));
  entry.produced += produced;
  // Data that ends before the size the directory promised is as damaged as a wrong checksum.
  if (rc == Z_STREAM_END && entry.produced != entry.uncompressed_size) return bundle_bad_entry;
  if (entry.produced == entry.uncompressed_size && entry.running_crc != entry.crc32) {
    return bundle_crc_mismatch;
  }
  return produced;
}

}  // namespace zv::appmgr
