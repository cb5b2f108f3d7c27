/*
 * Builds the host's process-wide state and gives the modules access to it. The constructor passes
 * the clock and the base's queue table to members that need them; the window's display comes
 * later, through open_display. The the() functions go through Context::the(), so a context must be
 * installed before they are called.
 */
#include "host/startup/host_context.h"

namespace zv::host {

// Members are built in the order the header declares them, whatever the order here. m_websockets
// must stay declared before m_control_server, which is handed a reference to it.
Context::Context(base::Context& base, Clock& clock)
    : m_base(base),
      m_clock(clock),
      m_activity_counters(clock),
      m_data_log(clock),
      m_swim(clock),
      m_wallet(sim_settings().wallet_pin),
      m_music(clock),
      m_music_sync(clock),
      m_websockets(ws::ServiceConfig::from_environment()),
      m_control_server(base.queues(), m_websockets) {}

// A call after a success returns kzv_ok and ignores its config. A failed create leaves m_display
// null, so a later call tries again.
ZvStatus Context::open_display(const sdl::WindowConfig& config) {
  if (m_display != nullptr) return kzv_ok;
  auto display = sdl::Display::create(config, m_display_hooks);
  if (!display.ok()) return display.status();
  m_display = std::move(*display);
  // Must follow the move, since it installs the object m_display now owns. Declared after
  // m_display, it is destroyed first.
  m_display_installed.emplace(*m_display);
  return kzv_ok;
}

}  // namespace zv::host

// The doors through which each module's C entry points reach the installed host context.

namespace zv::host {

SensorHub& SensorHub::the() { return Context::the().sensor_hub(); }
HeartRate& HeartRate::the() { return Context::the().heart_rate(); }
Altimeter& Altimeter::the() { return Context::the().altimeter(); }
BodyPresence& BodyPresence::the() { return Context::the().body_presence(); }
ConnectedGps& ConnectedGps::the() { return Context::the().connected_gps(); }
UserProfile& UserProfile::the() { return Context::the().user_profile(); }
ActivityCounters& ActivityCounters::the() { return Context::the().activity_counters(); }
DataLog& DataLog::the() { return Context::the().data_log(); }
Swim& Swim::the() { return Context::the().swim(); }
ExerciseDetect& ExerciseDetect::the() { return Context::the().exercise_detect(); }
Battery& Battery::the() { return Context::the().battery(); }
Charger& Charger::the() { return Context::the().charger(); }
Wallet& Wallet::the() { return Context::the().wallet(); }
Music& Music::the() { return Context::the().music(); }
MusicSync& MusicSync::the() { return Context::the().music_sync(); }
AudioDevices& AudioDevices::the() { return Context::the().audio_devices(); }
Wifi& Wifi::the() { return Context::the().wifi(); }
ProcessManager& ProcessManager::the() { return Context::the().process_manager(); }
LocalIdGenerator& LocalIdGenerator::the() { return Context::the().local_ids(); }
OpenFiles& OpenFiles::the() { return Context::the().open_files(); }

}  // namespace zv::host

// The hooks belong to the context, not to the display, so they can be set before a window is
// opened.
zv::sdl::Hooks& zv::sdl::Hooks::the() { return host::Context::the().display_hooks(); }

ZvStatus zv::sdl::open_process_display(const WindowConfig& config) {
  return host::Context::the().open_display(config);
}

zv::key::KeyService& zv::key::KeyService::the() { return host::Context::the().keys(); }

zv::ws::WebSocketService& zv::ws::WebSocketService::the() {
  return host::Context::the().websockets();
}

zv::simcontrol::SimControlServer& zv::simcontrol::SimControlServer::the() {
  return host::Context::the().control_server();
}
