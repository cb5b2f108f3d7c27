// The sensor port: the hub's motion sensors opened for the app's queue and thinned to the
// app's frequency, the altimeter's registration and sampling timer, the body-presence service.

#include "js/sensors/sensor_port.h"

#include <algorithm>

#include "base/shims/public_shims.h"
#include "base/sys/debug_log.h"
#include "base/vos/thread.h"
#include "base/vos/time.h"
#include "js/port/bramoport.h"
#include "js/port/port.h"
#include "js/sensors/sensor_base.h"

namespace zv::js {

namespace {

// The hub answers this when it cannot take another client: the app is told its start failed.
constexpr ZvStatus hub_refused = kzv_not_permitted;
// The clamp and the divisions in HubStart and HubRead use this rate as a plain 100, so a change
// must reach them too.
constexpr uint32_t hub_rate_hz = 100;
// Samples after a start that carry the hub's settling.
constexpr int32_t settling_samples = 13;

void log_line(const char* format, ZvStatus status) {
  Zv_DebugLog_Print(kzv_log_error, format, static_cast<int>(status));
}

}  // namespace

}  // namespace zv::js

using namespace zv::js;

bool Zv_Bramoport_Sensor_IsPresent(uint32_t capability) {
  bool present = false;
  uint8_t flag = 0;
  // The codes are those in the capability column of the module table; a code without a case, such
  // as 2, and a query that fails both count as absent.
  switch (capability) {
    case 0:
      return Zvpub_Accelerometer_GetFlag(&flag) == kzv_ok && flag != 0;
    case 1:
      return Zvpub_Altimeter_IsPresent(&present) == kzv_ok && present;
    case 3:
      return Zvpub_Gyroscope_IsPresent(&present) == kzv_ok && present;
    case 4:
      return Zvpub_Orientation_IsPresent(&present) == kzv_ok && present;
    default:
      return false;
  }
}

float Zv_Bramoport_Sensor_AccelToSi(int16_t value) { return motion_to_si<accel_scale>(value); }

float Zv_Bramoport_Sensor_GyroToSi(int16_t value) { return motion_to_si<gyro_scale>(value); }

float Zv_Bramoport_Sensor_QuaternionToFloat(int32_t value) { return quaternion_to_float(value); }

bool Zv_Bramoport_Sensor_HubStart(uint32_t sensor, int32_t frequency) {
  ZvJsSensorPortFields* fields = Zv_JsApi_Sensor_PortFields();
  if (!ZV_PORT_ASSERT(fields != nullptr && sensor < kzv_sensor_count)) return false;
  ZvJsHubState& hub = fields->hubs[sensor];
  // Keeps the divisor at 1 or more here and in HubRead, and never asks for more than the hub's own
  // rate.
  const int32_t f = std::clamp(frequency, 1, 100);
  // Set on every start, an open hub included. At 10 Hz it is 10 + 13 = 23: HubRead drops 23
  // samples, and the 24th is the first the app sees.
  hub.countdown = 100 / f + settling_samples;
  if (hub.handle <= 0) {
    ZvHandle handle = 0;
    const ZvStatus opened = Zv_ServiceSensorHub_Open(sensor, Port::the().app_queue(),
                                                     Zv_Vos_ProcessGetCurrentId(), hub_rate_hz,
                                                     &handle);
    // Only a refusal is reported as a failed start; other errors are logged and answered true. The
    // handle stays unset, so HubRead yields nothing and the next start opens the hub again.
    if (opened != kzv_ok || handle <= 0) {
      log_line("failed to register sensor: %d", opened);
      return opened != hub_refused;
    }
    const ZvStatus started = Zv_ServiceSensorHub_Start(sensor);
    if (started != kzv_ok) {
      log_line("failed to start sensor: %d", started);
      (void)Zv_ServiceSensorHub_Close(sensor, Zv_Vos_ProcessGetCurrentId(), handle);
      return started != hub_refused;
    }
    // Stored only once open and start have both worked, so a handle above 0 means a started hub.
    hub.handle = handle;
  }
  hub.frequency = static_cast<uint16_t>(f);
  return true;
}

void Zv_Bramoport_Sensor_HubStop(uint32_t sensor) {
  ZvJsSensorPortFields* fields = Zv_JsApi_Sensor_PortFields();
  if (fields == nullptr || sensor >= kzv_sensor_count) return;
  ZvJsHubState& hub = fields->hubs[sensor];
  if (hub.handle <= 0) return;
  const ZvStatus stopped = Zv_ServiceSensorHub_Stop(sensor);
  if (stopped != kzv_ok) log_line("failed to stop sensor: %d", stopped);
  const ZvStatus closed =
      Zv_ServiceSensorHub_Close(sensor, Zv_Vos_ProcessGetCurrentId(), hub.handle);
  if (closed != kzv_ok) log_line("failed to unregister sensor: %d", closed);
  // Clears handle, frequency and countdown at once, even when stop or close failed, so the next
  // start opens from scratch.
  hub = ZvJsHubState{};
}

uint32_t Zv_Bramoport_Sensor_HubRead(uint32_t sensor, ZvSensorSample* out) {
  ZvJsSensorPortFields* fields = Zv_JsApi_Sensor_PortFields();
  if (fields == nullptr || sensor >= kzv_sensor_count) return 0;
  ZvJsHubState& hub = fields->hubs[sensor];
  if (hub.handle <= 0 || hub.frequency == 0) return 0;
  uint32_t count = 0;
  const ZvStatus read = Zv_ServiceSensorHub_ReadSamples(sensor, out, &count);
  if (read != kzv_ok) {
    log_line("failed to get sensor samples: %d", read);
    return 0;
  }
  count = std::min<uint32_t>(count, kzv_sensor_batch_capacity);
  // Whole division: 10 Hz keeps one sample in 10, 30 Hz one in 3, and anything above 50 Hz keeps
  // all.
  const int32_t keep_every = 100 / hub.frequency;
  int32_t countdown = hub.countdown;
  // At the hub's own rate after the drop, every sample stays where it is.
  if (countdown == 0 && keep_every == 1) return count;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (countdown > 0) {
      --countdown;
      continue;
    }
    // Kept samples move to the front of the same buffer; `kept` never passes i, so no unread
    // sample is overwritten.
    if (kept != i) out[kept] = out[i];
    ++kept;
    countdown = keep_every - 1;
  }
  // Carried over so the spacing holds across reads. At 10 Hz, 25 samples after a start drop 23,
  // keep the 24th and leave 8; the next read drops 8 and keeps its ninth, ten samples after the
  // last.
  hub.countdown = countdown;
  return kept;
}

// Only three periods are used: 1 Hz gives a second, 2 Hz half a second, and every other rate, 5 as
// well as 50, a tenth.
uint32_t Zv_Bramoport_Altimeter_PeriodCode(int32_t rate_hz) {
  if (rate_hz == 1) return kzv_Sec;
  if (rate_hz == 2) return kzv_HalfSec;
  return kzv_TenthSec;
}

bool Zv_Bramoport_Altimeter_Start(int32_t rate_hz) {
  ZvJsSensorPortFields* fields = Zv_JsApi_Sensor_PortFields();
  if (!ZV_PORT_ASSERT(fields != nullptr)) return false;
  if (fields->altimeter_handle < 1) {
    // The simulated service answers 0 (registered, no handle): its own notices bring the
    // samples, and no sampling timer runs.
    const int32_t handle = Zvpub_Altimeter_Start(Port::the().app_queue());
    if (handle < 1) return handle == 0;
    fields->altimeter_handle = handle;
  }
  // Handle and timer are checked apart, so if only the timer failed to be made, the next start
  // keeps the registration and tries just the timer.
  if (fields->altimeter_timer == 0) {
    ZvTimerId timer = 0;
    if (!ZV_PORT_ASSERT(Zv_Vos_TimerCreate(&timer, Port::the().app_queue(),
                                           kzv_msg_altim_service) == kzv_ok)) {
      return false;
    }
    fields->altimeter_timer = timer;
  }
  return ZV_PORT_ASSERT(Zv_Vos_TimerEnableRelClock(fields->altimeter_timer,
                                                   Zv_Bramoport_Altimeter_PeriodCode(rate_hz)) ==
                        kzv_ok);
}

// The service is stopped even with a handle of 0, as that is also what the simulated service's
// registration leaves behind.
void Zv_Bramoport_Altimeter_Stop() {
  ZvJsSensorPortFields* fields = Zv_JsApi_Sensor_PortFields();
  if (fields == nullptr) return;
  if (fields->altimeter_timer != 0) {
    (void)ZV_PORT_ASSERT(Zv_Vos_TimerDisable(fields->altimeter_timer) == kzv_ok);
    (void)ZV_PORT_ASSERT(Zv_Vos_TimerDelete(fields->altimeter_timer) == kzv_ok);
  }
  (void)Zvpub_Altimeter_Stop();
  fields->altimeter_handle = 0;
  fields->altimeter_timer = 0;
}

int32_t Zv_Bramoport_Altimeter_Read(float* out_pressure, float* out_timestamp) {
  ZvJsSensorPortFields* fields = Zv_JsApi_Sensor_PortFields();
  ZvpubAltimeterSample sample{};
  const ZvStatus read =
      Zvpub_Altimeter_GetSample(fields != nullptr ? fields->altimeter_handle : 0, &sample);
  // A failed read yields zeros rather than leftovers, so both outputs are written in every case;
  // the status is returned for callers that want it.
  if (read != kzv_ok) sample = ZvpubAltimeterSample{};
  *out_pressure = static_cast<float>(static_cast<uint32_t>(sample.pressure));
  *out_timestamp = static_cast<float>(sample.timestamp);
  return read;
}

void Zv_Bramoport_Altimeter_OnTimer() {
  ZvJsSensorPortFields* fields = Zv_JsApi_Sensor_PortFields();
  // A tick still queued when the timer was deleted arrives with altimeter_timer at 0 and is
  // ignored.
  if (fields == nullptr || fields->altimeter_timer == 0) return;
  (void)Zvpub_Altimeter_Ack();
}

void Zv_Bramoport_BodyPresence_Start() {
  ZvJsSensorPortFields* fields = Zv_JsApi_Sensor_PortFields();
  if (!ZV_PORT_ASSERT(fields != nullptr)) return;
  if (fields->body_presence_handle <= 0) {
    const int32_t handle = Zvpub_BodyPresence_Register(Port::the().app_queue());
    if (handle <= 0) {
      Zv_DebugLog_Print(kzv_log_error, "Failed to register body presence sensor: %d",
                        static_cast<int>(-handle));
      fields->body_presence_handle = 0;
      return;
    }
    fields->body_presence_handle = handle;
  }
  const ZvStatus started = Zvpub_BodyPresence_Start();
  // A failed start gives the registration back, so a positive handle means a started service and
  // ReadNow can go by it.
  if (started != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Failed to start body presence sensor: %d",
                      static_cast<int>(started));
    (void)Zvpub_BodyPresence_Unregister();
    fields->body_presence_handle = 0;
  }
}

void Zv_Bramoport_BodyPresence_Stop() {
  ZvJsSensorPortFields* fields = Zv_JsApi_Sensor_PortFields();
  if (fields == nullptr || fields->body_presence_handle <= 0) return;
  const ZvStatus stopped = Zvpub_BodyPresence_Stop();
  if (stopped != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Failed to stop body presence sensor: %d",
                      static_cast<int>(stopped));
  }
  const ZvStatus unregistered = Zvpub_BodyPresence_Unregister();
  if (unregistered != kzv_ok) {
    Zv_DebugLog_Print(kzv_log_error, "Failed to unregister body presence sensor: %d",
                      static_cast<int>(unregistered));
  }
  fields->body_presence_handle = 0;
}

void Zv_Bramoport_BodyPresence_ReadNow() {
  ZvJsSensorPortFields* fields = Zv_JsApi_Sensor_PortFields();
  if (fields == nullptr || fields->body_presence_handle <= 0) {
    Zv_DebugLog_Print(kzv_log_error,
                      "Body Presence Sensor is not valid! Make sure BPS is started.");
    return;
  }
  // The query's status is not looked at; 0 stands when the call writes nothing. The sample goes to
  // every running object of the kind, not only the one being started.
  uint8_t on_wrist = 0;
  (void)Zvpub_BodyPresence_IsOnWrist(&on_wrist);
  const uint32_t sample[2] = {on_wrist != 0 ? 1u : 0u,
                              static_cast<uint32_t>(Zv_Vos_TimeGetMs())};
  (void)Zv_JsApi_Sensor_Dispatch(kzv_js_sensor_body_presence, sample);
}
