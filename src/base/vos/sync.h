#pragma once
// Recursive named mutexes with a time-out, counting semaphores and event-flag groups.
// Time-outs are milliseconds: kzv_wait_forever waits for ever; any other value is a deadline
// of at least 5 ms computed once at the call, and the wait gives kzv_timeout as soon as the
// clock is within 4 ms of it. Deadlines are measured on the monotonic clock.
//
// The records are plain data owned by the caller (usually static storage) and come alive with
// their Create call.

#include <pthread.h>

#include <cstdint>
#include <mutex>

#include "base/status.h"
#include "base/util/list.h"
#include "base/vos/thread_annotations.h"

inline constexpr uint32_t kzv_wait_forever = 0xFFFFFFFFu;

// A capability for the lock analysis: members it guards are GUARDED_BY it, and
// zv::vos::VosMutexGuard holds it. The C calls below are not annotated, since a timed take may
// fail; code that pairs them by hand is checked by its tests only.
struct CAPABILITY("mutex") ZvVosMutex {
  pthread_mutex_t host;  // recursive
  uint32_t hold_count;
  char name[20];
};

struct ZvVosSemaphore {
  char name[20];
  pthread_mutex_t host_mutex;
  pthread_cond_t host_cond;  // on the monotonic clock
  uint32_t count;
};

struct ZvVosEventFlags {
  uint32_t flags;
  pthread_mutex_t host_mutex;
  ZvList waiters;
};

ZvStatus Zv_Vos_MutexCreate(ZvVosMutex* mutex, const char* name);
ZvStatus Zv_Vos_MutexDelete(ZvVosMutex* mutex);
ZvStatus Zv_Vos_MutexLock(ZvVosMutex* mutex, uint32_t timeout_ms);
ZvStatus Zv_Vos_MutexUnlock(ZvVosMutex* mutex);
// Returns the number of holds the caller had; the mutex is free afterwards.
uint32_t Zv_Vos_MutexReleaseAll(ZvVosMutex* mutex);
ZvStatus Zv_Vos_MutexRetake(ZvVosMutex* mutex, uint32_t timeout_ms, uint32_t count);

ZvStatus Zv_Vos_SemaphoreCreate(ZvVosSemaphore* semaphore, const char* name, uint32_t initial);
ZvStatus Zv_Vos_SemaphoreDelete(ZvVosSemaphore* semaphore);
ZvStatus Zv_Vos_SemaphoreGet(ZvVosSemaphore* semaphore, uint32_t timeout_ms);
ZvStatus Zv_Vos_SemaphorePut(ZvVosSemaphore* semaphore);
ZvStatus Zv_Vos_SemaphoreCeilingPut(ZvVosSemaphore* semaphore, uint32_t ceiling);

ZvStatus Zv_Vos_EventFlagsCreate(ZvVosEventFlags* group, const char* name);
ZvStatus Zv_Vos_EventFlagsDelete(ZvVosEventFlags* group);
// set true ORs the mask in; set false ANDs the flags with the mask.
ZvStatus Zv_Vos_EventFlagsSet(ZvVosEventFlags* group, uint32_t mask, bool set);
ZvStatus Zv_Vos_EventFlagsGet(ZvVosEventFlags* group, uint32_t mask, uint32_t* out_flags,
                              bool all, bool clear, uint32_t timeout_ms);

namespace zv::vos {

// An event-flag group in static storage that comes alive on first use, whichever thread gets
// there first (start-up threads run concurrently), and is never deleted.
class StaticEventFlags {
 public:
  explicit constexpr StaticEventFlags(const char* name) : m_name(name) {}
  StaticEventFlags(const StaticEventFlags&) = delete;
  StaticEventFlags& operator=(const StaticEventFlags&) = delete;

  ZvVosEventFlags& get();

 private:
  const char* m_name;
  std::once_flag m_created;
  ZvVosEventFlags m_group{};
};

// RAII hold of a ZvVosMutex taken for ever; a failure to take it is fatal.
class [[nodiscard]] SCOPED_CAPABILITY VosMutexGuard {
 public:
  explicit VosMutexGuard(ZvVosMutex& mutex) ACQUIRE(mutex);
  ~VosMutexGuard() RELEASE();
  VosMutexGuard(const VosMutexGuard&) = delete;
  VosMutexGuard& operator=(const VosMutexGuard&) = delete;

 private:
  ZvVosMutex& m_mutex;
};

}  // namespace zv::vos
