#pragma once
// The host's state that the process has once: the simulated devices, the switchboard's local
// ids, the public file API's open files, the window's hooks and display, the key service, the
// websocket layer and the control server, built by start-up on the base context (and never
// destroyed, since the system threads outlive main). Members take their siblings by
// reference. The C entry points of these services reach them through the modules' the(), which
// lead here; C++ code gets references. Tests build the services they need themselves, or a
// whole context that they install for the entry points and tear down (stopping its control
// server and websocket service first).

#include <memory>
#include <optional>

#include "base/context/base_context.h"
#include "base/installable.h"
#include "host/activity/activity_counters.h"
#include "host/activity/data_log.h"
#include "host/activity/exercise_detect.h"
#include "host/activity/swim.h"
#include "host/activity/user_profile.h"
#include "host/devices/audio_devices.h"
#include "host/devices/music.h"
#include "host/devices/music_sync.h"
#include "host/devices/process_manager.h"
#include "host/devices/wallet.h"
#include "host/devices/wifi.h"
#include "host/fs/open_files.h"
#include "host/power/battery.h"
#include "host/power/charger.h"
#include "host/sdl/key_service.h"
#include "host/sdl/sdl_display.h"
#include "host/sensors/altimeter.h"
#include "host/sensors/body_presence.h"
#include "host/sensors/connected_gps.h"
#include "host/sensors/heart_rate.h"
#include "host/sensors/sensor_hub.h"
#include "host/simcontrol/sim_control_server.h"
#include "host/system/local_ids.h"
#include "host/ws/websocket_service.h"

namespace zv::host {

class Context : public Installable<Context> {
 public:
  // On `base` (its vOS tables); `clock`: the devices' and the services' wall clock.
  explicit Context(base::Context& base, Clock& clock = system_clock());
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  base::Context& base() { return m_base; }
  Clock& clock() { return m_clock; }

  SensorHub& sensor_hub() { return m_sensor_hub; }
  HeartRate& heart_rate() { return m_heart_rate; }
  Altimeter& altimeter() { return m_altimeter; }
  BodyPresence& body_presence() { return m_body_presence; }
  ConnectedGps& connected_gps() { return m_connected_gps; }
  UserProfile& user_profile() { return m_user_profile; }
  ActivityCounters& activity_counters() { return m_activity_counters; }
  DataLog& data_log() { return m_data_log; }
  Swim& swim() { return m_swim; }
  ExerciseDetect& exercise_detect() { return m_exercise_detect; }
  Battery& battery() { return m_battery; }
  Charger& charger() { return m_charger; }
  Wallet& wallet() { return m_wallet; }
  Music& music() { return m_music; }
  MusicSync& music_sync() { return m_music_sync; }
  AudioDevices& audio_devices() { return m_audio_devices; }
  Wifi& wifi() { return m_wifi; }
  ProcessManager& process_manager() { return m_process_manager; }
  LocalIdGenerator& local_ids() { return m_local_ids; }
  OpenFiles& open_files() { return m_open_files; }
  sdl::Hooks& display_hooks() { return m_display_hooks; }
  // The window's display once Zv_ServiceSdl_Init has made it; null before.
  sdl::Display* display() { return m_display.get(); }
  // Makes the display (once) and installs it for the window's entry points.
  ZvStatus open_display(const sdl::WindowConfig& config);
  key::KeyService& keys() { return m_keys; }
  ws::WebSocketService& websockets() { return m_websockets; }
  simcontrol::SimControlServer& control_server() { return m_control_server; }

 private:
  base::Context& m_base;
  Clock& m_clock;
  SensorHub m_sensor_hub;
  HeartRate m_heart_rate;
  Altimeter m_altimeter;
  BodyPresence m_body_presence;
  ConnectedGps m_connected_gps;
  UserProfile m_user_profile;
  ActivityCounters m_activity_counters;
  DataLog m_data_log;
  Swim m_swim;
  ExerciseDetect m_exercise_detect;
  Battery m_battery;
  Charger m_charger;
  Wallet m_wallet;
  Music m_music;
  MusicSync m_music_sync;
  AudioDevices m_audio_devices;
  Wifi m_wifi;
  ProcessManager m_process_manager;
  LocalIdGenerator m_local_ids;
  OpenFiles m_open_files;
  sdl::Hooks m_display_hooks;
  std::unique_ptr<sdl::Display> m_display;
  std::optional<sdl::Display::Install> m_display_installed;
  key::KeyService m_keys;
  ws::WebSocketService m_websockets;
  simcontrol::SimControlServer m_control_server;
};

}  // namespace zv::host
