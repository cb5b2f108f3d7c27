#pragma once
// The services that control requests drive, as one table of hooks. A null hook is a service
// this build does not have yet: a request that reaches it is answered with error -32603
// "Not available in this build". Start-up owns the process's table: each subsystem fills its
// part (the host's own entries with fill_host_hooks below), and start-up hands the one table to
// the control server before it starts. A test fills a table of its own.
//
// Requests whose whole handling lives with a later service (user data and sensor readings)
// have a method hook instead: the handler receives the request and answers it.

#include <array>
#include <cstdint>

#include "base/status.h"
#include "host/support/touch_kinds.h"

struct ZvJsonRpcSession;

namespace zv::simcontrol {

struct Services;

// One request being answered: the session, the id text, the parameters (null when the request
// had none) and the table of the server that answers it.
struct Request {
  ZvJsonRpcSession* session;
  const char* id;
  const char* params;
  uint32_t params_length;
  const Services& services;
};

// Answers the request (returns 0) or returns a JSON-RPC error code for the session to send.
using MethodHandler = int32_t (*)(Request& request);

using Uuid = std::array<uint8_t, 16>;

struct Services {
  // Developer bridge: its URL, state (ZvDeveloperBridgeState), last close code and connect
  // (0 connecting, 1 bad parameters, other values failures).
  ZvStatus (*devbridge_set_url)(const char* url);
  ZvStatus (*devbridge_get_state)(int32_t* state);
  ZvStatus (*devbridge_get_close_code)(uint16_t* code);
  int32_t (*devbridge_connect)();
  // Registers a queue as the bridge's one state-change client: every change of state posts
  // type 85 there, which the notification thread sends as "devbridge.status".
  ZvStatus (*devbridge_register)(int32_t queue);

  // Input: a touch through the window manager (the GUI shell fills it), a button through the
  // button driver.
  ZvStatus (*inject_touch)(ZvTouchKind kind, int32_t x, int32_t y, uint32_t time_ms);
  ZvStatus (*inject_button)(uint32_t button, bool pressed);

  // App registry: the local id of an installed app, and its build id.
  ZvStatus (*app_local_id)(const Uuid& uuid, uint32_t* local_id);
  ZvStatus (*app_build_id)(uint32_t local_id, uint64_t* build_id);
  // Launcher: start, stop and uninstall. app_stop returns kzv_not_found when the app is not
  // the one in the foreground.
  ZvStatus (*app_start)(uint32_t local_id);
  ZvStatus (*app_stop)(uint32_t local_id);
  // The app in the foreground (1..126), or 127 when none.
  uint32_t (*app_foreground)();
  ZvStatus (*app_uninstall)(uint32_t local_id);
  // Writes the "apps.status" result object into `buffer`.
  ZvStatus (*apps_status)(char* buffer, uint32_t size);
  // Subscribes the notification queue to the app registry's announcements, which become
  // "app.status" notifications.
  ZvStatus (*app_registry_register)(int32_t queue);

  // Display and power. The control server registers its notification queue as a display
  // client (display_register gives the client's handle, display_start starts its events).
  ZvStatus (*display_enable)(bool on);
  int32_t (*display_register)(int32_t queue);
  ZvStatus (*display_start)(int32_t handle);
  ZvStatus (*charger_set_state)(uint32_t state, bool connected);
  ZvStatus (*battery_set_level)(uint16_t level);

  // Companion link and file transfer. The file hook copies the host file at `host_path` into
  // the app's transfer folder as `filename` and hands it to app file transfer.
  ZvStatus (*appcomm_get_session_state)(uint32_t* state);
  ZvStatus (*appcomm_set_session_state)(uint32_t state, uint32_t error);
  ZvStatus (*appcomm_deliver)(const uint8_t* bytes, uint32_t length);
  ZvStatus (*appcomm_file)(uint32_t local_id, const char* filename, const char* host_path);

  // The companion link's peer side, on the notification thread: the loopback takes the
  // notification queue as its peer at the server's start; an app's message (an app data object
  // of `size` bytes) is read whole into `buffer` and its handle deleted; send_done starts the
  // throttle before the app may send again.
  ZvStatus (*appcomm_register_peer)(int32_t queue);
  ZvStatus (*appcomm_take_message)(int32_t handle, uint8_t* buffer, uint32_t size);
  void (*appcomm_send_done)();
  // App file transfer: the phone's event for a staged outbound file (1 in progress, 2 done),
  // and the app descriptor {"uuid", "buildID", "name"} that "appcomm.file" requests carry.
  ZvStatus (*filexfer_notify)(uint16_t file_id, uint32_t event);
  ZvStatus (*appcomm_app_descriptor)(uint32_t local_id, char* buffer, uint32_t size);

  // Sent after every "initialize": the "devbridge.status" and "display.status" notifications;
  // "display.status" also on every display event. Each builds its parameters into `buffer`
  // and returns kzv_ok to send them.
  ZvStatus (*devbridge_status)(char* buffer, uint32_t size);
  ZvStatus (*display_status)(char* buffer, uint32_t size);

  // User data and sensor readings.
  MethodHandler useractivity_update;
  MethodHandler primarygoal_update;
  MethodHandler userprofile_update;
  MethodHandler usersettings_update;
  MethodHandler sensor_update;
};

// Fills the host's own entries: button input, the charger and the battery (the window
// manager fills the touch input).
void fill_host_hooks(Services& hooks);

}  // namespace zv::simcontrol

// Hands the installed control server its table (null: none, every service unavailable); the
// table must outlive the server. Call before the server starts.
void Zv_SimControl_SetServices(const zv::simcontrol::Services* services);
