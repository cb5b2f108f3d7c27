#pragma once
// The control server's app requests and notices, served by the app registry through the
// server's hooks: the installed app of a UUID and its build id, "app.uninstall",
// "apps.status", the subscription of the notification queue to the registry's announcements
// and the "app.status" notifications for installed, upgraded, uninstalled, started and
// stopped apps. The notices run on the server's notification thread.

#include <array>
#include <cstdint>

#include "appmgr/pkgmgr/pkg_mgr.h"
#include "base/status.h"
#include "base/util/uuid.h"

namespace zv::simcontrol {
class SimControlServer;
struct Services;
}  // namespace zv::simcontrol

namespace zv::appmgr {

// What the "app.status" notices remember, used on the notification thread only (and at
// start-up before it runs). One per app-management context.
class AppStatusNotices {
 public:
  // The one of the app-management context the C entry points reach.
  static AppStatusNotices& the();

  AppStatusNotices() = default;
  AppStatusNotices(const AppStatusNotices&) = delete;
  AppStatusNotices& operator=(const AppStatusNotices&) = delete;

  // The apps installed before this start, so that their removal can be told.
  void remember_installed();
  void on_registry_notice(uint16_t subtype, const uint8_t* payload, uint8_t length);
  void on_launcher_notice(uint16_t subtype, const uint8_t* payload, uint8_t length);

  static constexpr uint32_t descriptor_size = 160;

 private:
  // The app last reported as started, whose descriptor the "stopped" notice repeats.
  struct StartedApp {
    uint32_t local_id = 0;
    char descriptor[descriptor_size] = {};
  };
  // An app the front end was told about. An announcement is handled after it was sent: a
  // removal may have finished by then, and the "uninstalled" notice still names the app.
  struct KnownApp {
    bool valid = false;
    ZvUuid uuid{};
    char descriptor[descriptor_size] = {};
  };

  void remember(uint32_t local_id, const ZvUuid& uuid, const char* descriptor);
  // Takes the remembered descriptor of the app with this UUID out of the table.
  bool forget(const ZvUuid& uuid, char (&descriptor)[descriptor_size]);

  StartedApp m_started;
  std::array<KnownApp, kzv_pkgmgr_no_app_id + 1> m_known;  // by local id
};

// Appends {"uuid", "buildID" (16 upper-case hex digits), "name"} of an installed app, after a
// comma when asked; "name" is left out when the app has none. 0; 3 when the registry cannot
// say (nothing written); 22 when it does not fit.
ZvStatus write_app_descriptor(char* buffer, uint32_t size, uint32_t local_id, bool comma);

// {"apps": [descriptors of the installed apps that are not built in]}.
ZvStatus build_apps_status(char* buffer, uint32_t size);

// Removes an app for "app.uninstall" and announces the finished change.
ZvStatus uninstall_app(uint32_t local_id);

// The notification thread's handlers: registry announcements (message 35) and the launcher's
// app states (message 12, subtype 101).
void handle_registry_notice(uint16_t type, uint16_t subtype, uint32_t value,
                            const uint8_t* payload, uint8_t length);
void handle_launcher_notice(uint16_t type, uint16_t subtype, uint32_t value,
                            const uint8_t* payload, uint8_t length);

// Fills the app hooks into the control server's table.
void fill_app_hooks(simcontrol::Services& hooks);
// Remembers the apps installed before this start and hands the notice handlers to the server.
// Start-up, once the registry has started and before the server starts.
void connect_app_notices(simcontrol::SimControlServer& server);

}  // namespace zv::appmgr
