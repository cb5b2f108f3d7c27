// Counting semaphores over a host mutex and a condition on the monotonic clock.

#include <cstring>

#include "base/sys/assert.h"
#include "base/vos/host_lock.h"
#include "base/vos/sync.h"

using zv::vos::HostLock;

// Returns kzv_ok, or kzv_error for a null record or a host failure.
ZvStatus Zv_Vos_SemaphoreCreate(ZvVosSemaphore* semaphore, const char* name, uint32_t initial) {
  if (semaphore == nullptr) return kzv_error;
  std::memset(semaphore->name, 0, sizeof semaphore->name);
  if (name != nullptr) std::strncpy(semaphore->name, name, sizeof semaphore->name - 1);
  semaphore->count = initial;
  if (pthread_mutex_init(&semaphore->host_mutex, nullptr) != 0) return kzv_error;
  if (zv::vos::init_monotonic_condition(semaphore->host_cond) != 0) {
    pthread_mutex_destroy(&semaphore->host_mutex);
    return kzv_error;
  }
  return kzv_ok;
}

// Returns kzv_ok, or kzv_error when a host object could not be destroyed.
ZvStatus Zv_Vos_SemaphoreDelete(ZvVosSemaphore* semaphore) {
  ZV_VERIFY(semaphore != nullptr);
  std::memset(semaphore->name, 0, sizeof semaphore->name);
  const bool mutex_ok = pthread_mutex_destroy(&semaphore->host_mutex) == 0;
  const bool cond_ok = pthread_cond_destroy(&semaphore->host_cond) == 0;
  return mutex_ok && cond_ok ? kzv_ok : kzv_error;
}

// Returns kzv_ok; kzv_no_instance for a time-out of 0 while the count is 0; kzv_timeout when
// the wait ran out; kzv_error for a null semaphore.
ZvStatus Zv_Vos_SemaphoreGet(ZvVosSemaphore* semaphore, uint32_t timeout_ms) {
  if (semaphore == nullptr) return kzv_error;
  HostLock lock(semaphore->host_mutex);
  if (semaphore->count == 0 && timeout_ms == 0) return kzv_no_instance;
  const zv::vos::Deadline deadline = zv::vos::Deadline::after(timeout_ms);
  while (semaphore->count == 0) {
    lock.wait(semaphore->host_cond, deadline);
    if (semaphore->count == 0 && deadline.reached()) return kzv_timeout;
  }
  --semaphore->count;
  return kzv_ok;
}

// Returns kzv_ok, or kzv_error for a null semaphore.
ZvStatus Zv_Vos_SemaphorePut(ZvVosSemaphore* semaphore) {
  if (semaphore == nullptr) return kzv_error;
  HostLock lock(semaphore->host_mutex);
  ++semaphore->count;
  ZV_VERIFY(pthread_cond_signal(&semaphore->host_cond) == 0);
  return kzv_ok;
}

// Returns kzv_ok whether or not the count grew; kzv_error for a null semaphore.
ZvStatus Zv_Vos_SemaphoreCeilingPut(ZvVosSemaphore* semaphore, uint32_t ceiling) {
  if (semaphore == nullptr) return kzv_error;
  HostLock lock(semaphore->host_mutex);
  if (semaphore->count < ceiling) {
    ++semaphore->count;
    ZV_VERIFY(pthread_cond_signal(&semaphore->host_cond) == 0);
  }
  return kzv_ok;
}
