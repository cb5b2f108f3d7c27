#pragma once
// A scoped hold of a host mutex for the records whose host objects live in the record itself
// (semaphores, event flags), and the monotonic conditions they wait on. A host failure here is
// a broken invariant.

#include <errno.h>
#include <pthread.h>

#include "base/sys/assert.h"
#include "base/vos/deadline.h"

namespace zv::vos {

// Creates a condition whose timed waits run on the monotonic clock; the host's status.
inline int init_monotonic_condition(pthread_cond_t& cond) {
  pthread_condattr_t attributes;
  int rc = pthread_condattr_init(&attributes);
  if (rc != 0) return rc;
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  rc = pthread_cond_init(&cond, &attributes);
  pthread_condattr_destroy(&attributes);
  return rc;
}

class [[nodiscard]] HostLock {
 public:
  explicit HostLock(pthread_mutex_t& mutex) : m_mutex(mutex) {
    ZV_VERIFY(pthread_mutex_lock(&m_mutex) == 0);
  }
  ~HostLock() { ZV_VERIFY(pthread_mutex_unlock(&m_mutex) == 0); }
  HostLock(const HostLock&) = delete;
  HostLock& operator=(const HostLock&) = delete;

  // One wait on a monotonic condition; returns when signalled, spuriously, or at the
  // deadline. Callers re-check their predicate and Deadline::reached().
  void wait(pthread_cond_t& cond, const Deadline& deadline) {
    if (deadline.is_forever()) {
      ZV_VERIFY(pthread_cond_wait(&cond, &m_mutex) == 0);
      return;
    }
    const timespec at = deadline.monotonic_timespec();
    const int rc = pthread_cond_clockwait(&cond, &m_mutex, CLOCK_MONOTONIC, &at);
    ZV_VERIFY(rc == 0 || rc == ETIMEDOUT);
  }

 private:
  pthread_mutex_t& m_mutex;
};

}  // namespace zv::vos
