#pragma once
// The switcher as the GUI shell reaches it. The switcher is a system app above the shell (the
// launcher tells it of every app's state, input routing hands it system swipes, the system GUI
// app runs it); it installs its link when it is built, and until then the calls answer as for
// a switcher that has no queue yet.

#include <cstdint>

#include "base/installable.h"
#include "base/status.h"

struct ZvGuiAppDescriptor;

// 0 with the switcher's queue; 3 while it has none.
ZvStatus Switcher_GetQueue(int32_t* out_queue);
// Whether the app is a clock face.
bool Switcher_IsAppClock(uint32_t app_id);
// The switcher's app descriptor; null without a switcher.
const ZvGuiAppDescriptor* Switcher_GetAppDescriptor();

namespace zv::gui {

class SwitcherLink : public Installable<SwitcherLink> {
 public:
  virtual ~SwitcherLink() = default;
  // The switcher's queue; 0 or less while it has none.
  virtual int32_t queue() = 0;
  virtual bool is_app_clock(uint32_t app_id) = 0;
  virtual const ZvGuiAppDescriptor* descriptor() = 0;
};

}  // namespace zv::gui
