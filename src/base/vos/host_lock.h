#pragma once
// A scoped hold of a host mutex for the records whose host objects live in the record itself
// (semaphores, event flags). A host failure here is a broken invariant.

#include <pthread.h>

#include "base/sys/assert.h"

namespace zv::vos {

class [[nodiscard]] HostLock {
 public:
  explicit HostLock(pthread_mutex_t& mutex) : m_mutex(mutex) {
    ZV_VERIFY(pthread_mutex_lock(&m_mutex) == 0);
  }
  ~HostLock() { ZV_VERIFY(pthread_mutex_unlock(&m_mutex) == 0); }
  HostLock(const HostLock&) = delete;
  HostLock& operator=(const HostLock&) = delete;

 private:
  pthread_mutex_t& m_mutex;
};

}  // namespace zv::vos
