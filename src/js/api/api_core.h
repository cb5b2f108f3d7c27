#pragma once
// The API layer's process state, beside the per-app state that lives in the engine context's
// slots: the magic strings of the running engine (interned into the engine's atom table on
// first use, so an app pays only for the names it meets), the native constructors that class
// definitions wrap, and the API's settings (the clock of JavaScript timers).
//
// Everything here is used on the app's thread only; one JavaScript app runs at a time. The
// engine's atoms are released by the API's take-down, before the engine stops.

#include <array>
#include <cstddef>
#include <cstdint>

#include "js/api/magic_names.h"
#include "quickjs.h"

struct ZvJsNativeInfo;

namespace zv::js {

struct ApiSettings {
  // Milliseconds of the clock that JavaScript timers count on (monotonic by default: setting
  // the host clock neither stretches nor cuts them). Tests give a clock of their own.
  uint64_t (*timer_clock_ms)() = nullptr;
};

class ApiCore {
 public:
  explicit ApiCore(ApiSettings settings = {});
  ApiCore(const ApiCore&) = delete;
  ApiCore& operator=(const ApiCore&) = delete;

  // The API core of the installed JavaScript context (fails loudly when none is installed).
  static ApiCore& the();
  // The same, or none (finalizers, which may run while a context goes).
  static ApiCore* installed_core();

  uint64_t timer_now_ms() const { return m_settings.timer_clock_ms(); }

  // Binds the magic strings to a started engine (its atoms are made as they are needed).
  void register_magic(JSContext* context);
  // Releases the engine's atoms of the magic strings.
  void release_magic();
  // The atom of a valid magic id; JS_ATOM_NULL when the engine cannot make it (its memory
  // refused: the app is ending) or no engine is bound.
  JSAtom atom(uint16_t id);

  // Native constructors wrapped by class definitions: a stable index per function (at most
  // `max_constructors` distinct ones per process), and the function of an index.
  static constexpr size_t max_constructors = 128;
  int constructor_index(JSCFunction* function);
  JSCFunction* constructor(int index) const;

  // The engine class of a kind of native object, made on first use and registered with the
  // running engine; 0 when it cannot be (at most `max_native_kinds` kinds per process).
  static constexpr size_t max_native_kinds = 64;
  JSClassID native_class(const ZvJsNativeInfo* info);
  // The kind of an engine class made here, or none.
  const ZvJsNativeInfo* native_info(JSClassID class_id) const;

 private:
  struct NativeKind {
    const ZvJsNativeInfo* info;
    JSClassID class_id;
  };

  ApiSettings m_settings;
  JSContext* m_context = nullptr;
  std::array<JSAtom, magic_total> m_atoms{};
  std::array<JSCFunction*, max_constructors> m_constructors{};
  size_t m_constructor_count = 0;
  std::array<NativeKind, max_native_kinds> m_native_kinds{};
  size_t m_native_kind_count = 0;
};

}  // namespace zv::js
