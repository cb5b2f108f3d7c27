#pragma once
// What the developer bridge reaches outside itself, as small interfaces so that tests drive a
// clock and timers of their own and stand in for services that come later (the launcher, the
// app registry, the install pipeline). A null neighbour is a service this build does not
// have: requests that need it answer as the bridge does when no app is running or nothing is
// installed.

#include <cstdint>
#include <cstdio>

#include "appmgr/bundle/zip_reader.h"
#include "base/status.h"
#include "base/util/uuid.h"
#include "base/vos/timers.h"

struct ZvAppBundle;

namespace zv::ws {
class WebSocketService;
}  // namespace zv::ws

namespace zv::appmgr {

// The millisecond clock (for the console timestamps and the retry run) and UTC seconds (for
// Retry-After).
class BridgeClock {
 public:
  virtual ~BridgeClock() = default;
  virtual uint32_t now_ms() = 0;
  virtual uint32_t utc_seconds() = 0;
};

// Timers owned by the bridge's queue: each expiry arrives as type 13 with the timer's subtype.
class BridgeTimers {
 public:
  virtual ~BridgeTimers() = default;
  virtual ZvStatus create(ZvTimerId* out_id, int32_t owner_queue, uint16_t subtype) = 0;
  virtual ZvStatus start_once(ZvTimerId id, uint32_t milliseconds) = 0;
  // Periodic, aligned to the clock (a ZvTimerPeriod code).
  virtual ZvStatus start_aligned(ZvTimerId id, uint32_t period_code) = 0;
  virtual ZvStatus stop(ZvTimerId id) = 0;
  virtual ZvStatus remove(ZvTimerId id) = 0;
};

// No app in the foreground.
inline constexpr uint32_t kzv_devbridge_no_app = 127;

// The launcher of the GUI shell.
class BridgeLauncher {
 public:
  virtual ~BridgeLauncher() = default;
  // The app in the foreground, or kzv_devbridge_no_app.
  virtual uint32_t current_app() = 0;
  // The app's queue; 0 or less when it has none.
  virtual int32_t app_queue(uint32_t app_id) = 0;
  // kzv_ok, kzv_pending when the app waits behind the current one, or a failure.
  virtual ZvStatus launch(uint32_t app_id) = 0;
  virtual ZvStatus close(uint32_t app_id, uint32_t reason) = 0;
};

// The app registry.
class BridgeApps {
 public:
  virtual ~BridgeApps() = default;
  virtual ZvStatus local_id(const ZvUuid& uuid, uint32_t* out_local_id) = 0;
  virtual ZvStatus uuid(uint32_t local_id, ZvUuid* out_uuid) = 0;
  virtual ZvStatus build_id(uint32_t local_id, uint64_t* out_build_id) = 0;
  virtual bool is_js_app(uint32_t local_id) = 0;
};

// What an install of a staged bundle came to.
struct InstallOutcome {
  bool installed = false;
  const char* message = nullptr;  // a fixed text for the tools, or none
  ZvUuid uuid{};
  uint64_t build_id = 0;
  bool partial = false;
};

// One entry of an app's asset manifest.
struct ManifestEntry {
  char name[128];
  uint8_t sha256[32];
};

// The package manager's install pipeline and asset manifests.
class BridgeInstaller {
 public:
  virtual ~BridgeInstaller() = default;
  // Installs an opened bundle as a sideloaded app (under the package manager's lock).
  virtual InstallOutcome install(ZvAppBundle& bundle) = 0;
  // Lists an app's installed assets: `visit` for each entry; kzv_ok when the whole manifest
  // was read, kzv_not_found when it cannot be opened, another status when reading failed.
  virtual ZvStatus list_assets(uint32_t local_id, void (*visit)(const ManifestEntry&, void*),
                               void* context) = 0;
};

// The screenshot file of the display as it is shown.
class BridgeScreenshots {
 public:
  virtual ~BridgeScreenshots() = default;
  // Writes the file at the device path and hands it back open for reading (the statuses of
  // Zv_Screenshot_WriteFile, and 4 when no frame came within the time).
  virtual int32_t write(const char* device_path, FILE** out_file) = 0;
};

struct BridgeNeighbours {
  BridgeClock& clock;
  BridgeTimers& timers;
  ws::WebSocketService& websockets;
  BridgeLauncher* launcher = nullptr;
  BridgeApps* apps = nullptr;
  BridgeInstaller* installer = nullptr;
  BridgeScreenshots* screenshots = nullptr;
  // Wakes the display before an app is launched; null: nothing to wake.
  ZvStatus (*wake_display)() = nullptr;
  // The most bytes one upload may bring: the largest bundle the reader opens.
  uint64_t max_upload = max_bundle_length;
};

// The virtual-OS clock and timers.
class SystemBridgeClock final : public BridgeClock {
 public:
  uint32_t now_ms() override;
  uint32_t utc_seconds() override;
};

class SystemBridgeTimers final : public BridgeTimers {
 public:
  ZvStatus create(ZvTimerId* out_id, int32_t owner_queue, uint16_t subtype) override;
  ZvStatus start_once(ZvTimerId id, uint32_t milliseconds) override;
  ZvStatus start_aligned(ZvTimerId id, uint32_t period_code) override;
  ZvStatus stop(ZvTimerId id) override;
  ZvStatus remove(ZvTimerId id) override;
};

// The installed display, waiting at most `timeout_ms` for a flip.
class DisplayScreenshots final : public BridgeScreenshots {
 public:
  explicit DisplayScreenshots(uint32_t timeout_ms) : m_timeout_ms(timeout_ms) {}
  int32_t write(const char* device_path, FILE** out_file) override;

 private:
  const uint32_t m_timeout_ms;
};

}  // namespace zv::appmgr
