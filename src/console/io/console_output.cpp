#include "console/io/console_output.h"

#include "base/sys/debug_log.h"
#include "base/vos/thread.h"
#include "services/stdio/stdio_service.h"

namespace zv::console {

namespace {
// Yields of 1 ms without a byte taken before a write gives up.
constexpr int stalled_limit = 1000;
}  // namespace

void StdioOutput::write(std::string_view bytes) {
  int stalled = 0;
  while (!bytes.empty()) {
    const uint32_t written = m_stdio.write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    bytes.remove_prefix(written);
    if (bytes.empty()) return;
    stalled = written != 0 ? 0 : stalled + 1;
    if (stalled == stalled_limit) return;
    (void)Zv_Vos_ThreadSleep(1);
  }
}

void StdioOutput::log(uint32_t level, std::string_view message) {
  Zv_DebugLog_Print(level, "%.*s", static_cast<int>(message.size()), message.data());
}

}  // namespace zv::console
