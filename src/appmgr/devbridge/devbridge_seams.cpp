#include "appmgr/devbridge/devbridge_seams.h"

#include "base/fs/vfs.h"
#include "base/util/no_destructor.h"
#include "base/vos/time.h"
#include "host/sdl/screenshot_file.h"

namespace zv::appmgr {

namespace {

class SystemClock final : public BridgeClock {
 public:
  uint32_t now_ms() override { return Zv_Vos_TimeGetMs(); }
  uint32_t utc_seconds() override { return Zv_Vos_TimeGetUtcSec(nullptr); }
};

class SystemTimers final : public BridgeTimers {
 public:
  ZvStatus create(ZvTimerId* out_id, int32_t owner_queue, uint16_t subtype) override {
    return Zv_Vos_TimerCreate(out_id, owner_queue, subtype);
  }
  ZvStatus start_once(ZvTimerId id, uint32_t milliseconds) override {
    return Zv_Vos_TimerEnableRelNow(id, milliseconds);
  }
  ZvStatus start_aligned(ZvTimerId id, uint32_t period_code) override {
    return Zv_Vos_TimerEnableRelClock(id, period_code);
  }
  ZvStatus stop(ZvTimerId id) override { return Zv_Vos_TimerDisable(id); }
  ZvStatus remove(ZvTimerId id) override { return Zv_Vos_TimerDelete(id); }
};

class DisplayScreenshots final : public BridgeScreenshots {
 public:
  explicit DisplayScreenshots(uint32_t timeout_ms) : m_timeout_ms(timeout_ms) {}
  int32_t write(const char* device_path, FILE** out_file) override {
    sdl::Display* display = sdl::process_display();
    if (display == nullptr) return kzv_screenshot_cannot_create;
    const sdl::FileAccess files{zv_vfs_fopen, zv_vfs_remove};
    return sdl::write_screenshot_file(*display, files, device_path, out_file, m_timeout_ms);
  }

 private:
  const uint32_t m_timeout_ms;
};

}  // namespace

BridgeClock& system_bridge_clock() {
  static NoDestructor<SystemClock> s_clock;
  return *s_clock;
}

BridgeTimers& system_bridge_timers() {
  static NoDestructor<SystemTimers> s_timers;
  return *s_timers;
}

BridgeScreenshots& display_screenshots(uint32_t timeout_ms) {
  static NoDestructor<DisplayScreenshots> s_screenshots(timeout_ms);
  return *s_screenshots;
}

}  // namespace zv::appmgr
