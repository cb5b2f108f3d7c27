/*
 * Turns the heap variable's text into settings, starting from the defaults and replacing the heap
 * size only when the whole text parses and lies within the bounds.
 */
#include "js/support/engine_settings.h"

#include <cstdlib>

#include "base/sys/debug_log.h"

namespace zv::js {

EngineSettings engine_settings_from_text(const char* heap_kb) {
  EngineSettings settings;
  if (heap_kb == nullptr) return settings;
  size_t kib = 0;
  const char* p = heap_kb;
  // An empty text counts as invalid and is logged, unlike an unset variable, which returns
  // silently above.
  bool valid = *p != '\0';
  for (; *p != '\0' && valid; ++p) {
    // Testing the value before each new digit keeps it from overflowing on a long text: it is at
    // most 65536 here, so at most 655369 after the step.
    if (*p < '0' || *p > '9' || kib > EngineSettings::max_heap_bytes / 1024) {
      valid = false;
      break;
    }
    kib = kib * 10 + static_cast<size_t>(*p - '0');
  }
  if (valid && kib * 1024 >= EngineSettings::min_heap_bytes &&
      kib * 1024 <= EngineSettings::max_heap_bytes) {
    settings.heap_bytes = kib * 1024;
  } else {
    Zv_DebugLog_Print(kzv_log_warning, "%s: not a heap size from 128 to 65536 KiB; using %zu KiB",
                      heap_setting_variable, settings.heap_bytes / 1024);
  }
  return settings;
}

EngineSettings engine_settings_from_environment() {
  return engine_settings_from_text(std::getenv(heap_setting_variable));
}

}  // namespace zv::js
