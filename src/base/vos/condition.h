#pragma once
// A plain (non-recursive) annotated mutex with a condition that waits against a Deadline.
// For the virtual-OS layer's own state; code outside base/vos uses the vOS primitives.

#include <condition_variable>
#include <mutex>
#include <shared_mutex>

#include "base/vos/deadline.h"
#include "base/vos/thread_annotations.h"

namespace zv::vos {

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ACQUIRE() { m_mutex.lock(); }
  void unlock() RELEASE() { m_mutex.unlock(); }

 private:
  friend class MutexLock;
  std::mutex m_mutex;
};

class [[nodiscard]] SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : m_lock(mutex.m_mutex) {}
  ~MutexLock() RELEASE() {}
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  friend class Condition;
  std::unique_lock<std::mutex> m_lock;
};

// A reader-writer lock for tables that are read on every message and changed rarely.
class CAPABILITY("mutex") SharedMutex {
 public:
  SharedMutex() = default;
  SharedMutex(const SharedMutex&) = delete;
  SharedMutex& operator=(const SharedMutex&) = delete;

  void lock() ACQUIRE() { m_mutex.lock(); }
  void unlock() RELEASE() { m_mutex.unlock(); }
  void lock_shared() ZV_TSA(acquire_shared_capability()) { m_mutex.lock_shared(); }
  void unlock_shared() ZV_TSA(release_shared_capability()) { m_mutex.unlock_shared(); }

 private:
  std::shared_mutex m_mutex;
};

class [[nodiscard]] SCOPED_CAPABILITY WriterLock {
 public:
  explicit WriterLock(SharedMutex& mutex) ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.lock(); }
  ~WriterLock() RELEASE() { m_mutex.unlock(); }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

 private:
  SharedMutex& m_mutex;
};

class [[nodiscard]] SCOPED_CAPABILITY ReaderLock {
 public:
  explicit ReaderLock(SharedMutex& mutex) ZV_TSA(acquire_shared_capability(mutex))
      : m_mutex(mutex) {
    m_mutex.lock_shared();
  }
  ~ReaderLock() RELEASE() { m_mutex.unlock_shared(); }
  ReaderLock(const ReaderLock&) = delete;
  ReaderLock& operator=(const ReaderLock&) = delete;

 private:
  SharedMutex& m_mutex;
};

class Condition {
 public:
  void notify_one() { m_cond.notify_one(); }
  // One wait; returns when notified, spuriously, or at the deadline. Callers re-check their
  // predicate and Deadline::reached().
  void wait(MutexLock& lock, const Deadline& deadline) {
    if (deadline.is_forever()) {
      m_cond.wait(lock.m_lock);
    } else {
      m_cond.wait_until(lock.m_lock, deadline.at());
    }
  }

 private:
  std::condition_variable m_cond;
};

}  // namespace zv::vos
