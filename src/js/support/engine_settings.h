#pragma once
// The JavaScript engine's settings that the user can change: the heap each app's engine may
// take, from the environment variable ZV_JS_HEAP_KB (kibibytes, 128 to 65536; default 256: a context with
// nothing in it takes about 89 KiB, so less would not start an engine).

#include <cstddef>
#include <cstdint>

namespace zv::js {

struct EngineSettings {
  static constexpr size_t default_heap_bytes = 256 * 1024;
  static constexpr size_t min_heap_bytes = 128 * 1024;
  static constexpr size_t max_heap_bytes = 64 * 1024 * 1024;
  size_t heap_bytes = default_heap_bytes;
};

inline constexpr const char* heap_setting_variable = "ZV_JS_HEAP_KB";

// The settings from a variable's text (null: not set). A text that is not a whole decimal
// number of kibibytes within the bounds keeps the default and is logged.
EngineSettings engine_settings_from_text(const char* heap_kb);
EngineSettings engine_settings_from_environment();

}  // namespace zv::js
