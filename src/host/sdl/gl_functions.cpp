#include "host/sdl/gl_functions.h"
#include "base/sys/debug_log.h"


namespace zv::sdl {

namespace {

// Plain data with a trivial destructor: safe to outlive main while painters still run.
constinit ZvGlFunctionTable s_table{};

}  // namespace

uint32_t load_gl_functions(ZvGlFunctionTable& table, GlLookup lookup, const char* (*error_text)()) {
  uint32_t missing = 0;
#define ZV_GL_RESOLVE(name, result, parameters)                                                 \
  table.name = reinterpret_cast<decltype(table.name)>(lookup(#name));        \
  if (table.name == nullptr) {                                                \
    sys::raw_print("Couldn't load GL function %s: %s\n", #name, error_text()); \
    ++missing;                                                                \
  }
  ZV_GL_FUNCTIONS(ZV_GL_RESOLVE)
#undef ZV_GL_RESOLVE
  return missing;
}

const ZvGlFunctionTable& gl() { return s_table; }
ZvGlFunctionTable& gl_mutable() { return s_table; }

}  // namespace zv::sdl
