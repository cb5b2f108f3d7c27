/*
 * Owns the process-wide OpenGL function tables and two counters, one of window buffer writes and
 * one of contexts made. The loaders expand the header's function lists, so a name added there is
 * resolved here with no further change. The required loader fills whichever table it is given; the
 * optional one writes straight to the shared table.
 */
#include "host/sdl/gl_functions.h"

#include <atomic>

#include "base/sys/debug_log.h"


namespace zv::sdl {

namespace {

// Plain data with a trivial destructor: safe to outlive main while painters still run.
constinit ZvGlFunctionTable s_table{};
constinit ZvGlOptionalFunctions s_optional{};
constinit std::atomic<uint64_t> s_window_writes{0};
constinit std::atomic<uint64_t> s_gl_contexts{0};

}  // namespace

uint32_t load_gl_functions(ZvGlFunctionTable& table, GlLookup lookup, const char* (*error_text)()) {
  uint32_t missing = 0;
// A missing function stays null and the loop of lookups goes on, so one run reports them all.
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

void load_gl_optional_functions(GlLookup lookup) {
#define ZV_GL_RESOLVE_OPTIONAL(name, result, parameters) \
  s_optional.name = reinterpret_cast<decltype(s_optional.name)>(lookup(#name));
  ZV_GL_OPTIONAL_FUNCTIONS(ZV_GL_RESOLVE_OPTIONAL)
#undef ZV_GL_RESOLVE_OPTIONAL
}

const ZvGlOptionalFunctions& gl_optional() { return s_optional; }

// fetch_add returns the old count, so adding 1 gives this write's own number, 1 for the first,
// even when threads race.
uint64_t note_window_buffer_write() { return s_window_writes.fetch_add(1) + 1; }

uint64_t window_buffer_writes() { return s_window_writes.load(); }

void note_gl_context_made() { s_gl_contexts.fetch_add(1); }

uint64_t gl_context_generation() { return s_gl_contexts.load(); }

const ZvGlFunctionTable& gl() { return s_table; }
ZvGlFunctionTable& gl_mutable() { return s_table; }

}  // namespace zv::sdl
