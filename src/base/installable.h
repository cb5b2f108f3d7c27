#pragma once
// An object that the C entry points reach through a process-wide slot: start-up installs the
// process's, and a test installs its own for a scope. Each kind derives from Installable<Kind>,
// so every kind has one slot, one scoped Install and one accessor, the().
//
// Nothing is built on first use: a call that finds no object installed is a broken start-up
// (or a test that forgot to build what it uses), reported as a fatal assertion naming the kind.

#include <atomic>

namespace zv {

namespace detail {
// The fatal assertion of the() with nothing installed; `accessor` names the kind.
[[noreturn]] void none_installed(const char* accessor);
}  // namespace detail

template <class T>
class Installable {
 public:
  // The installed object, or null when none is.
  static T* installed() { return s_installed.load(std::memory_order_acquire); }

  // The installed object; fatal when none is.
  static T& the() {
    T* object = installed();
    if (object == nullptr) detail::none_installed(__PRETTY_FUNCTION__);
    return *object;
  }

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
