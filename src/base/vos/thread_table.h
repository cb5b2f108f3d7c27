#pragma once
// The table of the system's threads: 30 entries of name, process id and our own thread id.
// Each host thread remembers its entry in a thread-local record, so asking who is calling
// takes no lock.
//
// Lock: m_lock guards the entries; the start routine takes it only to free its entry.

#include <array>
#include <atomic>
#include <string_view>

#include "base/result.h"
#include "base/vos/condition.h"
#include "base/vos/thread.h"

namespace zv::vos {

// The name a thread shows the host (top -H, gdb, perf): at most 15 characters. Names that
// would collide when cut have their own short form.
std::string_view host_thread_name(std::string_view name);

class ThreadTable {
 public:
  static constexpr size_t name_bytes = 12;  // 11 characters and a terminator

  ThreadTable() = default;
  ThreadTable(const ThreadTable&) = delete;
  ThreadTable& operator=(const ThreadTable&) = delete;

  // Starts a detached host thread running def.entry(argument). kzv_no_mem when the table
  // is full, kzv_error when the host refuses.
  Result<ZvVosThread> create(const ZvVosThreadDef& def, void* argument) EXCLUDES(m_lock);
  // The caller's thread id, or 0 when the caller is not a thread of this table.
  ZvVosThread current() const;
  ZvProcessId current_process() const;
  void set_default_process(ZvProcessId id) { m_default_process.store(id); }
  // Compares at most 11 characters with each running thread's name.
  Result<ZvVosThread> find_by_name(std::string_view name) const EXCLUDES(m_lock);
  // True when the thread has ended; kzv_not_found for an id no entry holds.
  Result<bool> has_ended(ZvVosThread thread) const EXCLUDES(m_lock);

 private:
  struct Entry {
    bool in_use = false;
    ZvProcessId process = 0;
    ZvVosThread thread = 0;  // stays after the thread ends, until the entry is reused
    char name[name_bytes] = {};
  };
  struct StartRecord;
  static void* start_routine(void* record);
  void entry_returned(size_t index) EXCLUDES(m_lock);

  mutable Mutex m_lock;
  std::array<Entry, kzv_vos_max_threads> m_entries GUARDED_BY(m_lock){};
  ZvVosThread m_last_id GUARDED_BY(m_lock) = 0;
  std::atomic<ZvProcessId> m_default_process{kzv_app_id_system};
};

}  // namespace zv::vos
