/*
 * Keeps a single shared pointer to the registered console functions and forwards pass and fail
 * results through it, dropping them when the record or the needed function is null.
 */
#include "base/shims/console_ports.h"

#include <atomic>

namespace zv::shims {

namespace {
std::atomic<const ConsolePorts*> s_ports{nullptr};
}  // namespace

void set_console_ports(const ConsolePorts* ports) { s_ports.store(ports); }

const ConsolePorts* console_ports() { return s_ports.load(); }

void console_pass() {
  // One load serves both checks and the call, so unregistering in between cannot turn the pointer
  // null here.
  if (const ConsolePorts* ports = console_ports(); ports != nullptr && ports->result_pass) {
    ports->result_pass();
  }
}

void console_fail(uint16_t code) {
  if (const ConsolePorts* ports = console_ports(); ports != nullptr && ports->result_fail) {
    ports->result_fail(code);
  }
}

}  // namespace zv::shims
