/*
 * Joins modules through function pointers: the base's public shims get a table of sensor and
 * activity entry points, and the display's hooks get the control server's two frame functions.
 */
#include "host/startup/host_wiring.h"

#include "base/shims/public_shims.h"
#include "host/activity/activity_counters.h"
#include "host/sdl/sdl_display.h"
#include "host/sensors/altimeter.h"
#include "host/sensors/body_presence.h"
#include "host/sensors/sensor_hub.h"
#include "host/startup/host_context.h"
#include "host/simcontrol/sim_control.h"

namespace zv::host {

namespace {

// The display gets the frame state as a number through a hook, so the build must stop if the two
// modules' constants differ.
static_assert(sdl::frames_streamed == kzv_simcontrol_frames_streamed);

// The shims are given this table's address, so it needs the static lifetime that namespace scope
// gives it.
constexpr zv::shims::DeviceServices s_services = {
    .activity_get_steps = Zv_ActivityCounters_GetSteps,
    .activity_get_calories = Zv_ActivityCounters_GetCalories,
    .activity_get_distance = Zv_ActivityCounters_GetDistance,
    .activity_get_elevation_gain = Zv_ActivityCounters_GetElevationGain,
    .activity_get_active_minutes = Zv_ActivityCounters_GetActiveMinutes,
    .altimeter_start = Zv_ServiceAlt_Start,
    .altimeter_stop = Zv_ServiceAlt_Stop,
    .altimeter_ack = Zv_ServiceAlt_Ack,
    .altimeter_get_sample = Zv_ServiceAlt_GetSample,
    .altimeter_is_present = Zv_ServiceAlt_IsPresent,
    .body_presence_register = Zv_ServiceOffwrist_RegisterListener,
    .body_presence_unregister = Zv_ServiceOffwrist_UnregisterListener,
    .body_presence_start = Zv_ServiceOffwrist_Start,
    .body_presence_stop = Zv_ServiceOffwrist_Stop,
    .body_presence_is_on_wrist = Zv_ServiceOffwrist_IsOnWrist,
    .motion_is_present = Zv_ServiceSensorHub_IsPresent,
};

}  // namespace

void wire_host_modules(Context& host) {
  zv::shims::set_device_services(&s_services);
  // The display's frames go to the control server, which streams them while its front end
  // asks for them.
  sdl::Hooks& display = host.display_hooks();
  // The stored functions find their server through SimControlServer::the() when called, so frames
  // go to the installed context's server, whichever `host` holds the hooks.
  display.frame_state.store(Zv_SimControl_GetFrameState);
  display.send_frame.store(Zv_SimControl_SendFrame);
}

}  // namespace zv::host
