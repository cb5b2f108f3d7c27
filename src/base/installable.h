#pragma once
// An object that the C entry points reach through a process-wide slot: start-up installs the
// process's, and a test installs its own for a scope. Each kind derives from Installable<Kind>,
// so every kind has one slot and one scoped Install.

#include <atomic>

namespace zv {

template <class T>
class Installable {
 public:
  // The installed object, or null when none is.
  static T* installed() { return s_installed.load(std::memory_order_acquire); }

  // Makes `object` the installed one until the end of the scope, then puts back the one before.
  // Install only while no other thread uses the entry points.
  class [[nodiscard]] Install {
   public:
    explicit Install(T& object) : m_previous(s_installed.exchange(&object)) {}
    ~Install() { s_installed.store(m_previous); }
    Install(const Install&) = delete;
    Install& operator=(const Install&) = delete;

   private:
    T* m_previous;
  };

 private:
  static inline std::atomic<T*> s_installed{nullptr};
};

}  // namespace zv
