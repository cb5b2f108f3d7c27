#include "host/activity/data_log.h"

#include <unistd.h>

#include <cstring>
#include <utility>

#include "base/fs/vfs.h"
#include "base/sys/debug_log.h"

namespace zv::host {

namespace {

constexpr char log_path[] = "ring.bin";

// Appends all of `bytes`; a write cut short (a full disk) is cut off the file again, since part
// of a header or record left behind would put every later record at the wrong offset.
bool append_whole(FILE* file, const void* bytes, size_t size) {
  const int fd = ::fileno(file);
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0) return false;
  if (std::fwrite(bytes, 1, size, file) == size && std::fflush(file) == 0) return true;
  static_cast<void>(::ftruncate(fd, end));
  return false;
}

}  // namespace

bool DataLog::open() {
  {
    zv::vos::LockGuard guard(m_lock);
    if (m_file) return true;
    File file{zv_vfs_fopen(log_path, "ab")};
    if (!file) return false;
    // Unbuffered: a failed write leaves no rest in the stream to reach the file later.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    // A file that is new, or was left empty by a failed header write, gets its header first;
    // records appended without one would be read at the wrong offsets.
    if (std::fseek(file.get(), 0, SEEK_END) == 0 && std::ftell(file.get()) > 0) {
      m_file = std::move(file);
      return true;
    }
    const uint8_t header[kzv_data_log_header_size] = {};
    if (append_whole(file.get(), header, sizeof header)) {
      m_file = std::move(file);
      return true;
    }
  }
  Zv_DebugLog_Print(kzv_log_error, "datalog: cannot write the log header");
  return false;
}

ZvStatus DataLog::write(uint32_t log_type, const void* data, uint32_t length) {
  if (log_type != kzv_data_log_type) return kzv_invalid_param;
  if (length > kzv_data_log_max_data || (data == nullptr && length != 0)) return kzv_invalid_param;
  uint8_t record[4 + kzv_data_log_max_data];
  const auto seconds = static_cast<uint32_t>(m_clock.now_ms() / 1000);
  std::memcpy(record, &seconds, sizeof seconds);
  if (length != 0) std::memcpy(record + 4, data, length);
  zv::vos::LockGuard guard(m_lock);
  if (!m_file) return kzv_wrong_state;
  const size_t size = length + 4u;
  return append_whole(m_file.get(), record, size) ? kzv_ok : kzv_error;
}

ZvStatus DataLog::close(uint32_t log_type) {
  if (log_type != kzv_data_log_type) return kzv_invalid_param;
  zv::vos::LockGuard guard(m_lock);
  if (!m_file) return kzv_ok;
  // Closed by hand: a failed close is reported.
  return std::fclose(m_file.release()) == 0 ? kzv_ok : kzv_error;
}

}  // namespace zv::host

int32_t Zv_DataLog_Open() { return zv::host::DataLog::the().open() ? 1 : 0; }

ZvStatus Zv_DataLog_Write(uint32_t log_type, const void* data, uint32_t length) {
  return zv::host::DataLog::the().write(log_type, data, length);
}

ZvStatus Zv_DataLog_Close(uint32_t log_type) { return zv::host::DataLog::the().close(log_type); }
