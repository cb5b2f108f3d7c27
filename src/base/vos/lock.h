#pragma once
// An annotated recursive lock for our own C++ code. Services with public calls keep using
// ZvVosMutex; this is the plain guard for module-internal state. Only base/vos touches the
// standard library's mutexes.

#include <mutex>

#include "base/vos/thread_annotations.h"

namespace zv::vos {

class CAPABILITY("mutex") Lock {
 public:
  Lock() = default;
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  void lock() ACQUIRE() { m_mutex.lock(); }
  void unlock() RELEASE() { m_mutex.unlock(); }

 private:
  std::recursive_mutex m_mutex;
};

class [[nodiscard]] SCOPED_CAPABILITY LockGuard {
 public:
  explicit LockGuard(Lock& lock) ACQUIRE(lock) : m_lock(lock) { m_lock.lock(); }
  ~LockGuard() RELEASE() { m_lock.unlock(); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  Lock& m_lock;
};

}  // namespace zv::vos
