#pragma once
// The process manager: every app the launcher starts runs on a virtual-OS thread of its own,
// "VEDEZO", whose process id is the app's id. The thread gives the app its own view of the
// file system ("apps/<id>/" under the root, relative paths under "/private/data/"), runs the
// app entry until the app ends, and then tells the registered listener (the launcher) that
// the process exited (type 54, subtype 0, payload the app id).
//
// The app entry is a seam: the JavaScript app runner registers itself with
// zv::host::set_app_entry when it exists; tests register their own.

#include <cstdint>

#include "base/status.h"
#include "host/support/device_support.h"

inline constexpr uint16_t kzv_proc_state_change_exit = 0;

// Makes the queue the one receiver of exit notices (a second listener is fatal). Statuses: 0.
ZvStatus Zvsys_ProcessMgr_RegisterListener(int32_t queue);
// The queue must be the listener (fatal otherwise). Statuses: 0.
ZvStatus Zvsys_ProcessMgr_UnregisterListener(int32_t queue);
// Starts app `app_id` (1..111) with the null-terminated argument list (null or empty: none);
// the options are not used. Writes the app id as the process id. Statuses: 0 (failures to
// start the thread are fatal).
ZvStatus Zvsys_ProcessMgr_Create(uint32_t app_id, uint32_t options, const char* const* args,
                                 uint16_t* out_process_id);

namespace zv::host {

// Runs one app on the calling thread and returns when it has ended: argv[0] is the app id as
// decimal text, then the launcher's arguments.
using AppEntry = int (*)(int argc, char** argv);
void set_app_entry(AppEntry entry);

class ProcessManager {
 public:
  static ProcessManager& the();

  void register_listener(int32_t queue);
  void unregister_listener(int32_t queue);
  void create(uint32_t app_id, const char* const* args);
  // Called on the app's thread once its entry has returned.
  void notify_exit(uint32_t app_id) const;

 private:
  QueueSlot m_listener;
};

}  // namespace zv::host
