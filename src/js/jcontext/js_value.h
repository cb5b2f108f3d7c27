#pragma once
// An engine value owned by one holder: released when the holder goes, moved and never copied.

#include <utility>

#include "quickjs.h"

namespace zv::js {

class [[nodiscard]] JsValue {
 public:
  JsValue() = default;
  // Takes over one reference of `value`.
  JsValue(JSContext* context, JSValue value) : m_context(context), m_value(value) {}
  ~JsValue() { reset(); }
  JsValue(JsValue&& other) noexcept
      : m_context(std::exchange(other.m_context, nullptr)),
        m_value(std::exchange(other.m_value, JS_UNDEFINED)) {}
  JsValue& operator=(JsValue&& other) noexcept {
    if (this != &other) {
      reset();
      m_context = std::exchange(other.m_context, nullptr);
      m_value = std::exchange(other.m_value, JS_UNDEFINED);
    }
    return *this;
  }
  JsValue(const JsValue&) = delete;
  JsValue& operator=(const JsValue&) = delete;

  JSValueConst get() const { return m_value; }
  bool is_exception() const { return JS_IsException(m_value); }
  // Gives up ownership.
  JSValue release() {
    m_context = nullptr;
    return std::exchange(m_value, JS_UNDEFINED);
  }
  void reset() {
    if (m_context != nullptr) JS_FreeValue(m_context, m_value);
    m_context = nullptr;
    m_value = JS_UNDEFINED;
  }

 private:
  JSContext* m_context = nullptr;
  JSValue m_value = JS_UNDEFINED;
};

}  // namespace zv::js
