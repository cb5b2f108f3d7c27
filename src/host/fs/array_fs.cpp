/*
 * Keeps fixed-size records in a file through the public file API and caches the record count,
 * worked out from the file's size, in the caller's struct. Init only fills in that struct; the
 * calls that read or change records open the file, do their work and close it again. Indexed
 * access and the visiting loop get the count first, which also rejects a file of uneven size,
 * while clearing and appending drop the cached count.
 */
#include "host/fs/array_fs.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "base/fs/filesystem_util.h"
#include "base/sys/assert.h"
#include "host/fs/public_file.h"

namespace {

constexpr uint32_t s_array_module = 88;

// An open descriptor of the public file API, closed on scope exit unless closed by hand.
class [[nodiscard]] OpenRecordFile {
 public:
  OpenRecordFile(const char* path, uint32_t flags) : m_fd(Zvpub_File_open(path, flags)) {}
  ~OpenRecordFile() {
    if (m_fd >= 0) static_cast<void>(Zvpub_File_close(m_fd));
  }
  OpenRecordFile(const OpenRecordFile&) = delete;
  OpenRecordFile& operator=(const OpenRecordFile&) = delete;

  bool is_open() const { return m_fd >= 0; }
  bool seek_record(uint32_t index, uint32_t size) const {
    // The cast makes the product an off_t; as a uint32_t it would wrap. Index 70000 with records
    // of 65536 bytes lies at 4587520000, past 32 bits.
    const off_t position = static_cast<off_t>(index) * size;
    return Zvpub_File_lseek(m_fd, position, SEEK_SET) == position;
  }
  bool read_record(void* record, uint32_t size) const {
    return Zvpub_File_read(m_fd, record, size) == static_cast<ssize_t>(size);
  }
  bool write_record(const void* record, uint32_t size) const {
    return Zvpub_File_write(m_fd, record, size) == static_cast<ssize_t>(size);
  }
  // Writes one record at the end; a record cut short (a full disk) is cut off again, since a
  // file that is no whole number of records cannot be read at all.
  bool append_record(const void* record, uint32_t size) const {
    // The old end is the length to go back to. With three 16-byte records it is 48; a write that
    // stops after 10 bytes leaves 58, and the truncation restores 48.
    const off_t end = Zvpub_File_lseek(m_fd, 0, SEEK_END);
    if (end < 0) return false;
    if (write_record(record, size)) return true;
    static_cast<void>(::ftruncate(m_fd, end));
    return false;
  }
  // Closes now; false when the close failed.
  bool close() {
    const int fd = m_fd;
    // Cleared first so the destructor does not close the number a second time, when it may belong
    // to another open.
    m_fd = -1;
    return Zvpub_File_close(fd) == 0;
  }

 private:
  int m_fd;
};

// Only the append and truncate sets carry the create flag, so reading or overwriting a record does
// not create a missing file.
constexpr uint32_t s_read = 0;
constexpr uint32_t s_write = kzv_file_write_only;
constexpr uint32_t s_read_write = kzv_file_read_write;
constexpr uint32_t s_append = kzv_file_write_only | kzv_file_create | kzv_file_append;
constexpr uint32_t s_truncate = kzv_file_write_only | kzv_file_create | kzv_file_truncate;

// Index check against the record count; 0 when the index is inside.
ZvStatus check_index(ZvUtilArrayFs* array, uint32_t index) {
  uint32_t count = 0;
  const ZvStatus status = ZvUtil_ArrayFs_Length(array, &count);
  if (status != kzv_ok) return status;
  return index < count ? kzv_ok : kzv_index_out_of_range;
}

}  // namespace

ZvStatus ZvUtil_ArrayFs_Init(ZvUtilArrayFs* array, const char* path, uint32_t record_size) {
  if (array == nullptr || path == nullptr || record_size == 0) return kzv_invalid_param;
  const size_t length = strnlen(path, sizeof array->path);
  // The terminator needs a byte too, so the longest path accepted has 259 characters.
  if (length >= sizeof array->path) return kzv_no_mem;
  std::memcpy(array->path, path, length + 1);
  array->record_size = record_size;
  array->count = 0;
  array->count_valid = 0;
  return kzv_ok;
}

ZvStatus ZvUtil_ArrayFs_Length(ZvUtilArrayFs* array, uint32_t* out_count) {
  if (array == nullptr || out_count == nullptr || array->record_size == 0) return kzv_invalid_param;
  if (array->count_valid == 0) {
    uint32_t size = 0;
    if (Zvutil_Filesystem_GetFileSize(array->path, &size) != 0) return kzv_error;
    // With 16-byte records, 48 bytes give a count of 3, while 50 bytes leave a remainder of 2 and
    // the call fails with the cache still invalid.
    if (size % array->record_size != 0) {
      ASSERT_LogData(s_array_module, 0, __FILE__, __LINE__, "ZvUtil_ArrayFs_Length", "false",
                     array->path, static_cast<uint32_t>(std::min<size_t>(10, std::strlen(array->path))));
      return kzv_error;
    }
    array->count = size / array->record_size;
    array->count_valid = 1;
  }
  *out_count = array->count;
  return kzv_ok;
}

ZvStatus ZvUtil_ArrayFs_Clear(ZvUtilArrayFs* array) {
  if (array == nullptr) return kzv_invalid_param;
  array->count_valid = 0;
  static_cast<void>(Zvutil_Filesystem_EnsureParentDir(array->path));
  OpenRecordFile file(array->path, s_truncate);
  if (!file.is_open()) return kzv_error;
  return file.close() ? kzv_ok : kzv_error;
}

ZvStatus ZvUtil_ArrayFs_Append(ZvUtilArrayFs* array, const void* record) {
  if (array == nullptr || record == nullptr) return kzv_invalid_param;
  // Dropped before anything can fail, so the next Length measures the file again even if the
  // append stops halfway.
  array->count_valid = 0;
  static_cast<void>(Zvutil_Filesystem_EnsureParentDir(array->path));
  OpenRecordFile file(array->path, s_append);
  if (!file.is_open() || !file.append_record(record, array->record_size)) return kzv_error;
  return file.close() ? kzv_ok : kzv_error;
}

ZvStatus ZvUtil_ArrayFs_Write(ZvUtilArrayFs* array, uint32_t index, const void* record) {
  if (array == nullptr || record == nullptr) return kzv_invalid_param;
  const ZvStatus status = check_index(array, index);
  if (status != kzv_ok) return status;
  OpenRecordFile file(array->path, s_write);
  // An index below the count lies inside the file, so this replaces bytes without lengthening it
  // and the cached count stays good.
  if (!file.is_open() || !file.seek_record(index, array->record_size) ||
      !file.write_record(record, array->record_size)) {
    return kzv_error;
  }
  return file.close() ? kzv_ok : kzv_error;
}

ZvStatus ZvUtil_ArrayFs_Read(ZvUtilArrayFs* array, uint32_t index, void* record) {
  if (array == nullptr || record == nullptr) return kzv_invalid_param;
  const ZvStatus status = check_index(array, index);
  if (status != kzv_ok) return status;
  OpenRecordFile file(array->path, s_read);
  if (!file.is_open() || !file.seek_record(index, array->record_size) ||
      !file.read_record(record, array->record_size)) {
    return kzv_error;
  }
  return file.close() ? kzv_ok : kzv_error;
}

ZvStatus ZvUtil_ArrayFs_ForEach(ZvUtilArrayFs* array, ZvUtilArrayFsVisit visit, void* context,
                                bool rewrite, void* buffer) {
  if (array == nullptr || visit == nullptr || buffer == nullptr) return kzv_invalid_param;
  uint32_t count = 0;
  const ZvStatus status = ZvUtil_ArrayFs_Length(array, &count);
  if (status != kzv_ok) return status;
  if (count == 0) return kzv_ok;
  OpenRecordFile file(array->path, rewrite ? s_read_write : s_read);
  if (!file.is_open()) return kzv_error;
  // The count is taken once, before the loop. A failure midway leaves the earlier records already
  // rewritten.
  for (uint32_t index = 0; index < count; ++index) {
    if (!file.seek_record(index, array->record_size) ||
        !file.read_record(buffer, array->record_size)) {
      return kzv_error;
    }
    visit(buffer, context);
    // Reading moved the position on, so it has to go back: record 2 of 16 bytes is read from 32,
    // which leaves the position at 48.
    if (rewrite && (!file.seek_record(index, array->record_size) ||
                    !file.write_record(buffer, array->record_size))) {
      return kzv_error;
    }
  }
  return file.close() ? kzv_ok : kzv_error;
}
