#pragma once
// Orders the first look at standard input: the standard-input poll decides whether the end of
// input ends the process by reading one character before anyone else reads; the console's
// reader waits for that decision, so a short piped input is never consumed first.

#include <cstdint>

#include "base/installable.h"
#include "base/vos/sync.h"

namespace zv::sys {

void stdin_probe_mark_done();
// Waits until the probe is done; false when the time-out (kzv_wait_forever, or at least 5 ms
// for any other value but 0) passed first.
bool stdin_probe_wait_done(uint32_t timeout_ms);

// The flag behind the calls above: the base context's, or a test's own while it is installed.
class StdinProbe : public Installable<StdinProbe> {
 public:
  StdinProbe();   // creates the event-flag group "stdin probe"
  ~StdinProbe();  // deletes it; nothing may wait on it any more
  StdinProbe(const StdinProbe&) = delete;
  StdinProbe& operator=(const StdinProbe&) = delete;

  void mark_done();
  bool wait_done(uint32_t timeout_ms);

 private:
  ZvVosEventFlags m_flags{};
};

}  // namespace zv::sys
