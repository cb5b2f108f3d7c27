/*
 * Wraps one command buffer and its semaphore, then exposes the process-wide instance as plain
 * functions: a producer acquires, sets the command and signals the app by other means, and the
 * consumer copies the text out and calls Zvsys_JsRepl_CommandDone to free the mailbox.
 */
#include "appmgr/devbridge/js_repl.h"

#include <cstring>

#include "base/sys/assert.h"

namespace zv::appmgr {

JsRepl::JsRepl() {
  ZV_VERIFY(Zv_Vos_SemaphoreCreate(&m_semaphore, "JsReplSemaphore", 1) == kzv_ok);
}

JsRepl::~JsRepl() { (void)Zv_Vos_SemaphoreDelete(&m_semaphore); }

ZvStatus JsRepl::acquire(uint32_t timeout_ms) {
  // Whatever the semaphore call reports other than kzv_ok comes back as kzv_timeout, so a caller
  // sees just two outcomes.
  return Zv_Vos_SemaphoreGet(&m_semaphore, timeout_ms) == kzv_ok ? kzv_ok : kzv_timeout;
}

void JsRepl::set_command(const char* text) {
  // The last byte is never written, so the command always ends.
  std::memset(m_command, 0, sizeof m_command);
  if (text != nullptr) std::strncpy(m_command, text, command_size - 1);
}

void JsRepl::release() { (void)Zv_Vos_SemaphoreCeilingPut(&m_semaphore, 1); }

void JsRepl::get_command(char* out) {
  // Neither this copy nor set_command takes the semaphore; both rely on the mailbox being held
  // around them.
  std::memcpy(out, m_command, command_size - 1);
  out[command_size - 1] = '\0';
}

}  // namespace zv::appmgr

using zv::appmgr::JsRepl;

ZvStatus Zvsys_JsRepl_Init() {
  (void)JsRepl::the();
  return kzv_ok;
}

void Zvsys_JsRepl_Acquire() { (void)JsRepl::the().acquire(kzv_wait_forever); }

void Zvsys_JsRepl_SetCommand(const char* text) { JsRepl::the().set_command(text); }

void Zvsys_JsRepl_Release() { JsRepl::the().release(); }

ZvStatus Zvsys_JsRepl_GetCommand(char* out) {
  if (out == nullptr) return kzv_invalid_param;
  JsRepl::the().get_command(out);
  return kzv_ok;
}

ZvStatus Zvsys_JsRepl_CommandDone() {
  JsRepl::the().release();
  return kzv_ok;
}
