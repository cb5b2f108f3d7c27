#include "host/support/raw_print.h"

#include <cstdarg>
#include <cstdio>

#include "base/sys/debug_log.h"

namespace zv::host {

void raw_print(const char* format, ...) {
  // Long SDL error texts are cut rather than split across writes.
  char text[512];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (length < 0) return;
  Zv_DebugLog_RawPrint(text);
}

}  // namespace zv::host
