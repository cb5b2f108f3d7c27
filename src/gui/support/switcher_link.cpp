/*
 * Forwards the shell's calls to the installed switcher link and answers with an error, false or
 * null when there is none.
 */
#include "gui/support/switcher_link.h"

using zv::gui::SwitcherLink;

ZvStatus Switcher_GetQueue(int32_t* out_queue) {
  SwitcherLink* link = SwitcherLink::installed();
  const int32_t queue = link != nullptr ? link->queue() : 0;
  // No link and a link without a queue look alike, and *out_queue stays untouched.
  if (queue <= 0) return kzv_error;
  if (out_queue != nullptr) *out_queue = queue;
  return kzv_ok;
}

bool Switcher_IsAppClock(uint32_t app_id) {
  SwitcherLink* link = SwitcherLink::installed();
  return link != nullptr && link->is_app_clock(app_id);
}

const ZvGuiAppDescriptor* Switcher_GetAppDescriptor() {
  SwitcherLink* link = SwitcherLink::installed();
  return link != nullptr ? link->descriptor() : nullptr;
}
