#include "host/startup/host_context.h"

#include "base/util/no_destructor.h"
#include "base/vos/vos_context.h"

namespace zv::host {

Context& Context::the() {
  if (Context* current = installed()) return *current;
  // Never destroyed: the system threads outlive main.
  // On the vOS tables the calls use: in the process, the base context's, which start-up
  // builds first.
  static NoDestructor<Context> s_context(vos::Context::the().queues(), system_clock());
  return *s_context;
}

Context::Context(vos::QueueTable& queues, Clock& clock)
    : m_activity_counters(clock),
      m_data_log(clock),
      m_swim(clock),
      m_wallet(sim_settings().wallet_pin),
      m_music(clock),
      m_music_sync(clock),
      m_websockets(ws::ServiceConfig::from_environment()),
      m_control_server(queues, m_websockets) {}

}  // namespace zv::host

// The process-wide accessors that the C entry points of each module use.

zv::host::SensorHub& zv::host::SensorHub::the() { return Context::the().sensor_hub(); }

namespace zv::host {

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

zv::sdl::Hooks& zv::sdl::process_hooks() { return host::Context::the().display_hooks(); }

zv::key::KeyService& zv::key::process_key_service() { return host::Context::the().keys(); }

zv::ws::WebSocketService& zv::ws::WebSocketService::the() {
  return host::Context::the().websockets();
}

zv::simcontrol::SimControlServer& zv::simcontrol::SimControlServer::the() {
  return host::Context::the().control_server();
}
