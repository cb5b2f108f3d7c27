/*
 * Wraps a virtual-OS mutex in a named lock and a scoped guard that takes it on construction and
 * releases it on destruction, so early returns release it too. Copying is disabled because a
 * copied guard would unlock twice.
 */
#pragma once
// The switchboard's locks: virtual-OS mutexes (recursive) that clang's lock analysis sees.

#include "base/vos/sync.h"
#include "base/vos/thread_annotations.h"

namespace zv::services {

class CAPABILITY("mutex") SwbMutex {
 public:
  explicit SwbMutex(const char* name);
  SwbMutex(const SwbMutex&) = delete;
  SwbMutex& operator=(const SwbMutex&) = delete;
  void lock() ACQUIRE();
  void unlock() RELEASE();

 private:
  ZvVosMutex m_mutex{};
};

class [[nodiscard]] SCOPED_CAPABILITY SwbGuard {
 public:
  explicit SwbGuard(SwbMutex& mutex) ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.lock(); }
  ~SwbGuard() RELEASE() { m_mutex.unlock(); }
  SwbGuard(const SwbGuard&) = delete;
  SwbGuard& operator=(const SwbGuard&) = delete;

 private:
  // A reference, so the mutex must outlive the guard.
  SwbMutex& m_mutex;
};

}  // namespace zv::services
