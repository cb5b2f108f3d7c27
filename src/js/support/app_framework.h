#pragma once
// What the JavaScript framework needs of the GUI app framework and the launcher, as one small
// interface that the GUI layer fills at start-up: the app's queue, window, settings session
// and private data, and the requests an app makes of the launcher. A framework that is not
// there (null) is an app framework this build does not have: the calls that need it answer
// as they do for an app that has no queue.

#include <cstdint>

#include "base/status.h"

struct ZvGuiAppContext;  // the GUI app framework's record of one app
struct PlixContext;

namespace zv::js {

// Launcher requests of an app (queue message 12).
enum class LauncherRequest : uint16_t {
  Close = 106,      // close with a reason
  StillAlive = 107,
};

// The reason with which an app that met a fatal error is closed.
inline constexpr uint32_t close_reason_fatal = 5;

class AppFramework {
 public:
  virtual ~AppFramework() = default;
  // The app's queue ("appq%x"); 0 or less when it has none.
  virtual int32_t app_queue(ZvGuiAppContext* app) = 0;
  // Ends the app's loop.
  virtual ZvStatus exit_app(ZvGuiAppContext* app) = 0;
  // The app's own settings session, for the settings it keeps apart from the system's.
  virtual int32_t settings_handle(ZvGuiAppContext* app) = 0;
  // The launch arguments the runner laid out in the app's private data: the text, and in
  // `out_kind` 1 when there is one.
  virtual const char* launch_arguments(ZvGuiAppContext* app, uint32_t* out_kind) = 0;
  // Invalidates the whole window of a widget-library context, now (0 ms) or merged (1 ms).
  virtual ZvStatus invalidate_window(PlixContext* ui, uint32_t delay_ms) = 0;
  // Whether the display shows the always-on mode.
  virtual ZvStatus aod_state(bool* out_active) = 0;
  // A request to the launcher from the app with this process id: close (with `reason`) or
  // still alive.
  virtual ZvStatus launcher_request(LauncherRequest request, uint32_t process_id,
                                    uint32_t reason) = 0;
};

}  // namespace zv::js
