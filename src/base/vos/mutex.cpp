// Recursive named mutexes over host recursive mutexes. The hold count belongs to the mutex and
// is only touched while holding it. Timed takes wait on the monotonic clock.

#include <errno.h>

#include <cstring>

#include "base/sys/assert.h"
#include "base/vos/deadline.h"
#include "base/vos/sync.h"

namespace {

// Takes the host mutex once, for ever or until the deadline; kzv_error on a host failure.
ZvStatus take(ZvVosMutex& mutex, uint32_t timeout_ms) {
  if (timeout_ms == kzv_wait_forever) {
    return pthread_mutex_lock(&mutex.host) == 0 ? kzv_ok : kzv_error;
  }
  const zv::vos::Deadline deadline = zv::vos::Deadline::after(timeout_ms);
  const timespec at = deadline.monotonic_timespec();
  for (;;) {
    const int rc = pthread_mutex_clocklock(&mutex.host, CLOCK_MONOTONIC, &at);
    if (rc == 0) return kzv_ok;
    if (rc != ETIMEDOUT && rc != EINTR) return kzv_error;
    if (deadline.reached()) return kzv_timeout;
  }
}

}  // namespace

// Returns kzv_ok; a null record or a host failure is fatal.
ZvStatus Zv_Vos_MutexCreate(ZvVosMutex* mutex, const char* name) {
  ZV_VERIFY(mutex != nullptr);
  std::memset(mutex->name, 0, sizeof mutex->name);
  if (name != nullptr) std::strncpy(mutex->name, name, sizeof mutex->name - 1);
  mutex->hold_count = 0;
  pthread_mutexattr_t attributes;
  ZV_VERIFY(pthread_mutexattr_init(&attributes) == 0);
  ZV_VERIFY(pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0);
  ZV_VERIFY(pthread_mutex_init(&mutex->host, &attributes) == 0);
  pthread_mutexattr_destroy(&attributes);
  return kzv_ok;
}

ZvStatus Zv_Vos_MutexDelete(ZvVosMutex* mutex) {
  ZV_VERIFY(mutex != nullptr);
  pthread_mutex_destroy(&mutex->host);
  return kzv_ok;
}

// Returns kzv_ok, kzv_timeout (a time-out of 0 waits 5 ms) or kzv_error (host failure).
ZvStatus Zv_Vos_MutexLock(ZvVosMutex* mutex, uint32_t timeout_ms) {
  ZV_VERIFY(mutex != nullptr);
  const ZvStatus status = take(*mutex, timeout_ms);
  if (status == kzv_ok) ++mutex->hold_count;
  return status;
}

// Returns kzv_ok; unlocking a mutex that is not held is fatal.
ZvStatus Zv_Vos_MutexUnlock(ZvVosMutex* mutex) {
  ZV_VERIFY(mutex != nullptr);
  ZV_VERIFY(mutex->hold_count > 0);
  --mutex->hold_count;
  if (pthread_mutex_unlock(&mutex->host) != 0) {
    // Another thread holds it: the caller broke the locking protocol.
    zv::sys::verify_failed("unlock of a mutex held by another thread");
  }
  return kzv_ok;
}

uint32_t Zv_Vos_MutexReleaseAll(ZvVosMutex* mutex) {
  if (mutex == nullptr) return 0;
  ZV_VERIFY(pthread_mutex_lock(&mutex->host) == 0);
  const uint32_t holds = mutex->hold_count;
  mutex->hold_count = 0;
  for (uint32_t i = 0; i <= holds; ++i) ZV_VERIFY(pthread_mutex_unlock(&mutex->host) == 0);
  return holds;
}

// Returns kzv_ok once all `count` holds are taken, or the status of the first take that failed.
ZvStatus Zv_Vos_MutexRetake(ZvVosMutex* mutex, uint32_t timeout_ms, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const ZvStatus status = Zv_Vos_MutexLock(mutex, timeout_ms);
    if (status != kzv_ok) return status;
  }
  return kzv_ok;
}

namespace zv::vos {

// The analysis cannot see through the unannotated C calls that do the work.
VosMutexGuard::VosMutexGuard(ZvVosMutex& mutex) NO_THREAD_SAFETY_ANALYSIS : m_mutex(mutex) {
  ZV_VERIFY(Zv_Vos_MutexLock(&m_mutex, kzv_wait_forever) == kzv_ok);
}

VosMutexGuard::~VosMutexGuard() NO_THREAD_SAFETY_ANALYSIS {
  static_cast<void>(Zv_Vos_MutexUnlock(&m_mutex));
}

}  // namespace zv::vos
