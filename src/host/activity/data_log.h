#pragma once
// The append-only data log "ring.bin" (a device path relative to the calling process's base
// directory): a 26-byte zero header written when the file is created, then records of
// {UTC seconds, data}. Only log type 1 exists.
//
// Locking: the open file is guarded by m_lock.

#include <cstdint>
#include <cstdio>
#include <memory>

#include "base/status.h"
#include "base/vos/lock.h"
#include "host/support/device_support.h"

inline constexpr uint32_t kzv_data_log_type = 1;
inline constexpr uint32_t kzv_data_log_max_data = 250;
inline constexpr uint32_t kzv_data_log_header_size = 26;

// Opens "ring.bin" for appending, creating it with its header. 1 on success, 0 on failure.
int32_t Zv_DataLog_Open();
// Statuses: 0 when the whole record was written; 1 for another log type, a null pointer or
// more than 250 bytes; 15 while the log is not open; 3 for a short write, whose part is cut
// off the file again. Nothing is written when refused.
ZvStatus Zv_DataLog_Write(uint32_t log_type, const void* data, uint32_t length);
// Statuses: 0; 1 for another log type; 3 when closing fails.
ZvStatus Zv_DataLog_Close(uint32_t log_type);

namespace zv::host {

class DataLog {
 public:
  static DataLog& the();
  explicit DataLog(Clock& clock) : m_clock(clock) {}

  bool open();
  ZvStatus write(uint32_t log_type, const void* data, uint32_t length);
  ZvStatus close(uint32_t log_type);

 private:
  struct FileClose {
    void operator()(FILE* file) const { std::fclose(file); }
  };
  using File = std::unique_ptr<FILE, FileClose>;

  Clock& m_clock;
  zv::vos::Lock m_lock;
  File m_file GUARDED_BY(m_lock);
};

}  // namespace zv::host
