/*
 * Connects the control server's hook table to the running services. The fill functions only store
 * function pointers; a hook looks up its target when it is called, so the services need not be
 * reached while the table is being filled. The three groups set separate members, so their order
 * does not matter. The display report is built from plain values, apart from the code that reads
 * them, and so can be produced without a running display.
 */
#include "services/startup/control_hooks.h"

#include "base/codec/json_writer.h"
#include "base/vos/thread.h"
#include "host/stubs/display_driver_stub.h"
#include "services/display/display_service.h"
#include "services/idle/app_idle.h"
#include "services/appcomm/app_comm.h"
#include "services/appdata/app_data.h"
#include "services/frontend/user_data_requests.h"

namespace zv::services {

namespace {

using simcontrol::Request;

constexpr uint32_t no_level = 255;

// ---- User data and sensor readings ---------------------------------------------------------

UserDataRequests& user_data() { return UserDataRequests::the(); }

int32_t useractivity_update(Request& request) { return user_data().useractivity_update(request); }
int32_t primarygoal_update(Request& request) { return user_data().primarygoal_update(request); }
int32_t userprofile_update(Request& request) { return user_data().userprofile_update(request); }
int32_t usersettings_update(Request& request) { return user_data().usersettings_update(request); }
int32_t sensor_update(Request& request) { return user_data().sensor_update(request); }

// ---- Display ---------------------------------------------------------------------------------

ZvStatus display_enable(bool on) { return Zvsys_AppIdle_EnableDisplay(on); }

// The three values come from separate calls, so a change between them can show up in one and not
// in another.
ZvStatus display_status(char* buffer, uint32_t size) {
  return build_display_status(buffer, size, Zvpub_Display_IsOn(), Zvpub_Display_GetStayOn(),
                              Zv_DisplayDriver_GetBrightness());
}

// ---- Companion link --------------------------------------------------------------------------

AppCommLoopback& loopback() { return AppCommLoopback::the(); }

// Hands back the state alone; the error that set_session_state takes with it is not reported here.
ZvStatus get_session_state(uint32_t* state) {
  if (state == nullptr) return kzv_error;
  *state = loopback().session_state().state;
  return kzv_ok;
}

ZvStatus set_session_state(uint32_t state, uint32_t error) {
  return loopback().set_session_state({state, error});
}

ZvStatus deliver(const uint8_t* bytes, uint32_t length) {
  AppCommLoopback& link = loopback();
  const uint32_t app = link.session_app();
  // Without a session app nothing is sent. The id is read once, so the one checked is the one
  // used.
  if (app == 0) return kzv_invalid_handle;
  return link.deliver_to_app(app, length, bytes);
}

ZvStatus register_peer(int32_t queue) { return loopback().register_peer(queue); }

ZvStatus take_message(int32_t handle, uint8_t* buffer, uint32_t size) {
  // The process id is taken at each call, so the store sees the process running the hook.
  return AppDataStore::the().take(handle, Zv_Vos_ProcessGetCurrentId(), buffer, size);
}

void send_done() { loopback().send_done(); }

}  // namespace

void fill_control_hooks(simcontrol::Services& hooks) {
  fill_user_data_hooks(hooks);
  fill_display_hooks(hooks);
  fill_app_comm_hooks(hooks);
}

void fill_user_data_hooks(simcontrol::Services& hooks) {
  hooks.useractivity_update = useractivity_update;
  hooks.primarygoal_update = primarygoal_update;
  hooks.userprofile_update = userprofile_update;
  hooks.usersettings_update = usersettings_update;
  hooks.sensor_update = sensor_update;
}

// Register and start are the public entry points themselves; status needs a wrapper to gather its
// values.
void fill_display_hooks(simcontrol::Services& hooks) {
  hooks.display_enable = display_enable;
  hooks.display_register = Zvpub_Display_Register;
  hooks.display_start = Zvpub_Display_Start;
  hooks.display_status = display_status;
}

void fill_app_comm_hooks(simcontrol::Services& hooks) {
  hooks.appcomm_get_session_state = get_session_state;
  hooks.appcomm_set_session_state = set_session_state;
  hooks.appcomm_deliver = deliver;
  hooks.appcomm_register_peer = register_peer;
  hooks.appcomm_take_message = take_message;
  hooks.appcomm_send_done = send_done;
}

ZvStatus build_display_status(char* buffer, uint32_t size, bool on, bool stay_on,
                              uint32_t panel_level) {
  // Must come first, as the next line already writes one byte.
  if (size == 0) return kzv_buffer_too_small;
  // The JSON helpers get no write position, so the buffer itself carries the text so far and has
  // to start as an empty string.
  buffer[0] = '\0';
  // The chain stops at the first helper that returns 0. The last argument is false for the first
  // member and true for those after it.
  bool fits = Zvutil_Json_OpenObject(buffer, size, nullptr, false) != 0 &&
              Zvutil_Json_AddBool(buffer, size, "on", on, false) != 0 &&
              Zvutil_Json_AddBool(buffer, size, "aodActive", false, true) != 0 &&
              Zvutil_Json_AddBool(buffer, size, "stayOn", stay_on, true) != 0;
  // Tested before the clamp below, which would otherwise report 255 as 1.0.
  if (panel_level == no_level) {
    fits = fits && Zvutil_Json_AddString(buffer, size, "brightness", "auto", true) != 0;
  } else {
    // A level of 45 gives 0.45; 101 to 254 are held at 1.0.
    const double level = panel_level > 100 ? 1.0 : panel_level / 100.0;
    fits = fits && Zvutil_Json_AddDouble(buffer, size, "brightness", level, true) != 0;
  }
  fits = fits && Zvutil_Json_CloseObject(buffer, size) != 0;
  if (fits) return kzv_ok;
  // Drops the partial text, so a caller that ignores the status finds an empty string instead of
  // cut-off JSON.
  buffer[0] = '\0';
  return kzv_buffer_too_small;
}

}  // namespace zv::services
