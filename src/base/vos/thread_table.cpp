/*
 * Starts detached host threads and keeps track of them in a fixed table. Creation claims an entry
 * under the lock and hands a heap record to the new thread, which copies its identity into
 * thread-local storage, runs the entry function and then frees the table entry. Questions about
 * the calling thread read that thread-local copy without a lock, while look-ups by name or id scan
 * the table under it. The C functions at the end forward to the context's table and turn its
 * results into status codes.
 */
#include "base/vos/thread_table.h"

#include <pthread.h>

#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "base/sys/debug_log.h"
#include "base/vos/vos_context.h"

namespace zv::vos {

namespace {

// The host keeps 15 characters of a thread's name; these would share their first 15.
struct ShortName {
  std::string_view name;
  std::string_view host;
};
// The host forms are returned uncut, so each must fit in 15 characters; "SimControlNotif" uses
// them all.
constexpr std::array<ShortName, 2> short_names{{
    {"SimControlServer", "SimControl"},
    {"SimControlServerNotification", "SimControlNotif"},
}};
constexpr size_t host_name_limit = 15;

// Who the calling host thread is; set by the start routine before the entry runs.
struct CurrentThread {
  // Compared with the table being asked, so a thread of one table is a stranger to another.
  const ThreadTable* table;
  ZvVosThread thread;
  ZvProcessId process;
};
thread_local CurrentThread t_current{nullptr, 0, 0};

}  // namespace

std::string_view host_thread_name(std::string_view name) {
  for (const ShortName& entry : short_names) {
    if (entry.name == name) return entry.host;
  }
  return name.substr(0, host_name_limit);
}

// What the new thread needs to start. It lives on the heap because create() may return before the
// thread has read it.
struct ThreadTable::StartRecord {
  ThreadTable* table;
  size_t index;
  char host_name[host_name_limit + 1];
  ZvVosThread thread;
  ZvProcessId process;
  ZvVosThreadEntry entry;
  void* argument;
};

Result<ZvVosThread> ThreadTable::create(const ZvVosThreadDef& def, void* argument) {
  auto record = std::make_unique<StartRecord>();
  ZvVosThread id = 0;
  {
    MutexLock guard(m_lock);
    size_t index = 0;
    while (index < m_entries.size() && m_entries[index].in_use) ++index;
    if (index == m_entries.size()) return kzv_no_mem;
    Entry& entry = m_entries[index];
    entry.in_use = true;
    entry.process = def.process_id;
    // Counting starts at 1, which leaves 0 to mean no thread.
    entry.thread = id = ++m_last_id;
    // Clears what an earlier thread left; strncpy then writes at most 11 bytes, so the last byte
    // stays a terminator. "SimControlServer" is kept as "SimControlS".
    std::memset(entry.name, 0, sizeof entry.name);
    if (def.name != nullptr) std::strncpy(entry.name, def.name, name_bytes - 1);
    *record = StartRecord{this, index, {}, id, entry.process, def.entry, argument};
  }
  if (def.name != nullptr) {
    const std::string_view host_name = host_thread_name(def.name);
    // copy() adds no terminator; the array was zeroed with the record and its 16th byte is never
    // written.
    host_name.copy(record->host_name, host_name_limit);
  }

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // Nobody joins these threads, so the host must reclaim them by itself when they end.
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t host{};
  // Read before the hand-over: once the thread runs, it may free the record at any moment.
  const size_t index = record->index;
  // The new thread owns the record from here on.
  StartRecord* handed_over = record.release();
  const int rc = pthread_create(&host, &attributes, &ThreadTable::start_routine, handed_over);
  pthread_attr_destroy(&attributes);
  if (rc != 0) {
    // No thread was started, so the record is still ours to free and the claimed entry must be
    // given back.
    record.reset(handed_over);
    {
      MutexLock guard(m_lock);
      m_entries[index].in_use = false;
    }
    sys::log(kzv_log_error, "vos", "thread \"%s\" could not be started (%d)",
             def.name != nullptr ? def.name : "", rc);
    return kzv_error;
  }
  // The local copy, since the record may already be gone; a short thread may even have ended by
  // now.
  return id;
}

void* ThreadTable::start_routine(void* raw) {
  std::unique_ptr<StartRecord> record(static_cast<StartRecord*>(raw));
  ThreadTable* table = record->table;
  const size_t index = record->index;
  if (record->host_name[0] != '\0') pthread_setname_np(pthread_self(), record->host_name);
  const ZvVosThreadEntry entry = record->entry;
  void* const argument = record->argument;
  // Set before the entry runs, so that its first call can already ask for its own id and process.
  t_current = CurrentThread{table, record->thread, record->process};
  // Freed now rather than after the entry, which may run as long as the program does.
  record.reset();

  entry(argument);

  t_current = CurrentThread{nullptr, 0, 0};
  table->entry_returned(index);  // the table may be gone after this; touch nothing more
  return nullptr;
}

// Clears only the in-use mark. The id stays behind, so has_ended() can answer true until create()
// reuses the entry; after that the id is not found.
void ThreadTable::entry_returned(size_t index) {
  MutexLock guard(m_lock);
  m_entries[index].in_use = false;
}

ZvVosThread ThreadTable::current() const {
  return t_current.table == this ? t_current.thread : 0;
}

ZvProcessId ThreadTable::current_process() const {
  // Threads the table did not start, such as the main thread, run under the default process.
  return t_current.table == this ? t_current.process : m_default_process.load();
}

Result<ZvVosThread> ThreadTable::find_by_name(std::string_view name) const {
  // Cut to the stored length, so a full long name still matches. Running threads that share their
  // first 11 characters are not told apart: the lowest entry wins.
  const std::string_view wanted = name.substr(0, name_bytes - 1);
  MutexLock guard(m_lock);
  for (const Entry& entry : m_entries) {
    if (!entry.in_use) continue;
    if (std::string_view(entry.name, strnlen(entry.name, name_bytes)) == wanted) {
      return entry.thread;
    }
  }
  return kzv_not_found;
}

Result<bool> ThreadTable::has_ended(ZvVosThread thread) const {
  // Entries never used hold id 0 and would otherwise report it as an ended thread.
  if (thread == 0) return kzv_not_found;
  MutexLock guard(m_lock);
  for (const Entry& entry : m_entries) {
    if (entry.thread == thread) return !entry.in_use;
  }
  return kzv_not_found;
}

}  // namespace zv::vos

using zv::vos::Context;

// Returns kzv_ok, kzv_no_mem (table full) or kzv_error (host refused, null definition).
ZvStatus Zv_Vos_ThreadCreate(const ZvVosThreadDef* def, void* argument, ZvVosThread* out_thread) {
  if (def == nullptr || def->entry == nullptr) return kzv_error;
  auto created = Context::the().threads().create(*def, argument);
  if (!created) return created.status();
  if (out_thread != nullptr) *out_thread = *created;
  return kzv_ok;
}

// Creation already set the thread running, so there is nothing left to start.
ZvStatus Zv_Vos_ThreadStart(ZvVosThread) { return kzv_ok; }

ZvStatus Zv_Vos_ThreadDelete(ZvVosThread) {
  Zv_DebugLog_RawPrint("Zv_Vos_ThreadDelete is currently a no-op!");
  Zv_DebugLog_RawNewline();
  return kzv_ok;
}

ZvVosThread Zv_Vos_ThreadGetCurrent() { return Context::the().threads().current(); }

// Returns kzv_ok or kzv_not_found (also for null arguments).
ZvStatus Zv_Vos_ThreadFindByName(const char* name, ZvVosThread* out_thread) {
  if (name == nullptr) return kzv_not_found;
  auto found = Context::the().threads().find_by_name(name);
  if (!found) return found.status();
  if (out_thread != nullptr) *out_thread = *found;
  return kzv_ok;
}

// Returns kzv_ok or kzv_not_found; kzv_invalid_param for a null out flag.
ZvStatus Zv_Vos_ThreadHasEnded(ZvVosThread thread, bool* out_ended) {
  if (out_ended == nullptr) return kzv_invalid_param;
  auto ended = Context::the().threads().has_ended(thread);
  if (!ended) return ended.status();
  *out_ended = *ended;
  return kzv_ok;
}

// Returns kzv_ok, kzv_not_found or kzv_invalid_param (null out flag).
ZvStatus Zv_Vos_ThreadIsAlive(ZvVosThread thread, bool* out_alive) {
  if (out_alive == nullptr) return kzv_invalid_param;
  // Left untouched when the id is unknown; the caller then gets false together with kzv_not_found.
  bool ended = true;
  const ZvStatus status = Zv_Vos_ThreadHasEnded(thread, &ended);
  *out_alive = status == kzv_ok && !ended;
  return status;
}

ZvProcessId Zv_Vos_ProcessGetCurrentId() { return Context::the().threads().current_process(); }

void Zv_Vos_ProcessSetDefaultId(ZvProcessId id) { Context::the().threads().set_default_process(id); }

ZvStatus Zv_Vos_ThreadSleep(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  return kzv_ok;
}

// Sleeps for at least a millisecond, so it costs more than a bare reschedule.
ZvStatus Zv_Vos_ThreadYield() { return Zv_Vos_ThreadSleep(1); }

void Zv_Vos_ThreadCheckIn() {}

void Zv_Vos_ThreadGetCurrentName(const char** out_name, int* out_width) {
  if (out_name != nullptr) *out_name = "";
  if (out_width != nullptr) *out_width = 0;
}
