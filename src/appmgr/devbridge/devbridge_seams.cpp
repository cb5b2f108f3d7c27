/*
 * Forwards the bridge's clock and timer calls straight to the virtual OS, returning its values
 * unchanged, and turns a screenshot request into a file written from the installed display through
 * the virtual file system.
 */
#include "appmgr/devbridge/devbridge_seams.h"

#include "base/fs/vfs.h"
#include "base/vos/time.h"
#include "host/sdl/screenshot_file.h"

namespace zv::appmgr {

uint32_t SystemBridgeClock::now_ms() { return Zv_Vos_TimeGetMs(); }

uint32_t SystemBridgeClock::utc_seconds() { return Zv_Vos_TimeGetUtcSec(nullptr); }

ZvStatus SystemBridgeTimers::create(ZvTimerId* out_id, int32_t owner_queue, uint16_t subtype) {
  return Zv_Vos_TimerCreate(out_id, owner_queue, subtype);
}

ZvStatus SystemBridgeTimers::start_once(ZvTimerId id, uint32_t milliseconds) {
  return Zv_Vos_TimerEnableRelNow(id, milliseconds);
}

ZvStatus SystemBridgeTimers::start_aligned(ZvTimerId id, uint32_t period_code) {
  return Zv_Vos_TimerEnableRelClock(id, period_code);
}

ZvStatus SystemBridgeTimers::stop(ZvTimerId id) { return Zv_Vos_TimerDisable(id); }

ZvStatus SystemBridgeTimers::remove(ZvTimerId id) { return Zv_Vos_TimerDelete(id); }

int32_t DisplayScreenshots::write(const char* device_path, FILE** out_file) {
  sdl::Display* display = sdl::Display::installed();
  // Without an installed display the caller gets a plain "cannot create" status, and out_file is
  // left untouched.
  if (display == nullptr) return kzv_screenshot_cannot_create;
  const sdl::FileAccess files{zv_vfs_fopen, zv_vfs_remove};
  return sdl::write_screenshot_file(*display, files, device_path, out_file, m_timeout_ms);
}

}  // namespace zv::appmgr
