#pragma once
// The test console's "msg" command: sends one of 46 predefined system messages to the system
// GUI app's queue (app 116), as if the service that owns the message had sent it.

#include <cstdint>
#include <span>

#include "base/status.h"

// Console handler (word count, words; the first word is "msg"). With exactly one argument
// whose value modulo 256 is 0..45 it sends that message and reports pass; otherwise it prints
// the usage and the list of messages and reports failure 1. Failure 2: the system app's queue
// is not known; failure 3: the send failed. Returns the failure code, or 0 on pass.
int Zv_Mftest_MsgCommand(int argc, char** argv);

namespace zv::shims {

struct PredefinedMessage {
  const char* name;
  uint16_t type;
  uint16_t subtype;
  uint32_t payload;  // sent as 4 little-endian bytes
};

std::span<const PredefinedMessage> predefined_messages();

// The launcher's queue lookup (app id, out queue), registered when the GUI shell starts.
using LauncherQueueLookup = ZvStatus (*)(uint32_t app_id, int32_t* out_queue);
void set_launcher_queue_lookup(LauncherQueueLookup lookup);

}  // namespace zv::shims
