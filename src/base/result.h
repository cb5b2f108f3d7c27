#pragma once
// A value or a status, for module-internal code in place of out-parameters.

#include <optional>
#include <utility>

#include "base/status.h"

namespace zv {

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : m_value(std::move(value)), m_status(kzv_ok) {}  // NOLINT: implicit on purpose
  Result(ZvStatus status) : m_status(status) {}                     // NOLINT: implicit on purpose

  bool ok() const { return m_value.has_value(); }
  explicit operator bool() const { return ok(); }
  ZvStatus status() const { return m_status; }

  T& value() & { return *m_value; }
  const T& value() const& { return *m_value; }
  T&& value() && { return std::move(*m_value); }
  T* operator->() { return &*m_value; }
  const T* operator->() const { return &*m_value; }
  T& operator*() & { return *m_value; }
  const T& operator*() const& { return *m_value; }

  T value_or(T fallback) const { return m_value ? *m_value : std::move(fallback); }

 private:
  std::optional<T> m_value;
  ZvStatus m_status;
};

}  // namespace zv
