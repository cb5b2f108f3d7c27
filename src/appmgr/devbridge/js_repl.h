#pragma once
// The read-eval mailbox: one line of JavaScript at a time from a producer (the developer
// bridge, the test console's prompt) to the running app, which evaluates it on its own thread.
// A 128-byte buffer guarded by a semaphore with a ceiling of one: 1 free, 0 held from the
// producer's command until the app has taken it. The several release paths (the app's, the
// producer's after a failed send, the switcher's when an app ends) may combine safely because
// a release never lifts the count above one.

#include <cstdint>

#include "base/status.h"
#include "base/vos/sync.h"

namespace zv::appmgr {

class JsRepl {
 public:
  static constexpr uint32_t command_size = 128;

  JsRepl();
  ~JsRepl();
  JsRepl(const JsRepl&) = delete;
  JsRepl& operator=(const JsRepl&) = delete;

  // The process's mailbox.
  static JsRepl& the();

  // Producer: takes the mailbox, waiting at most `timeout_ms` (kzv_wait_forever: no limit);
  // kzv_ok or kzv_timeout.
  ZvStatus acquire(uint32_t timeout_ms);
  // Producer: at most 127 characters of `text`, the rest of the buffer zeroed.
  void set_command(const char* text);
  // Producer or switcher: gives the mailbox back (never above one).
  void release();
  // Consumer: copies the command into a buffer of at least 128 bytes.
  void get_command(char* out);

 private:
  ZvVosSemaphore m_semaphore{};  // "JsReplSemaphore"
  char m_command[command_size] = {};
};

}  // namespace zv::appmgr

// The creation status; the mailbox is made on first use, so this only reports it.
ZvStatus Zvsys_JsRepl_Init();
void Zvsys_JsRepl_Acquire();
void Zvsys_JsRepl_SetCommand(const char* text);
void Zvsys_JsRepl_Release();
// Copies at most 127 characters into `out` (at least 128 bytes); 0.
ZvStatus Zvsys_JsRepl_GetCommand(char* out);
// Gives the mailbox back; 0.
ZvStatus Zvsys_JsRepl_CommandDone();
