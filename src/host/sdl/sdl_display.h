#pragma once
// The display service of the simulator: the one SDL window with its OpenGL context, shared by
// every painter under the mutex "zv_service_sdl_gl"; presentation of finished frames (each
// flip may reduce the frame 4 × 4 for the control server's front end and for a pending
// screenshot); and the callbacks through which the SDL event loop hands touches, keys, hover
// and frame ticks to the window manager and the key service.
//
// Lock order: "zv_service_sdl" (the frame-tick flag and the whole of a flip) before
// "zv_service_sdl_gl" (who may draw). A flip hands the streamed frame to the control server
// after giving the GL context back but while still holding "zv_service_sdl", which keeps the
// stream surface stable during the send; the control server takes its own client lock inside.
//
// The screenshot handshake lives in the event-flag group "zv_service_sdl_ss": bit 1 idle,
// bit 2 requested, bit 4 done.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/installable.h"
#include "base/result.h"
#include "base/status.h"
#include "base/util/zeroed_bytes.h"
#include "base/vos/sync.h"
#include "host/sdl/sdl_window.h"
#include "host/support/touch_kinds.h"

// A touch as the window manager's touch hook takes it. Bits 5 and 6 of the flags carry the
// kind (kzv_touch_sample_mask: down 0x20, move 0x40, up 0x60); x and y are display pixels.
struct ZvTouchSample {
  uint8_t reserved;
  uint8_t flags;
  uint16_t x;
  uint16_t y;
};
static_assert(sizeof(ZvTouchSample) == 6);

// The widget library's context (opaque here).
struct PlixContext;

using ZvServiceSdlFrameCallback = void (*)(uint32_t flags);
using ZvServiceSdlTouchCallback = int32_t (*)(ZvTouchSample* sample, uint32_t large_object,
                                              uint32_t value, uint32_t time_ms);
using ZvServiceSdlKeyCallback = void (*)(uint32_t state, uint32_t key_code, uint32_t modifiers);
using ZvServiceSdlHoverCallback = ZvStatus (*)(uint32_t time_ms, uint16_t x, uint16_t y);

// Creates the whole service (window, context, locks, surfaces). 0, or 3 after printing why.
ZvStatus Zv_ServiceSdl_Init(const char* title, uint32_t width, uint32_t height, uint8_t hidden);
// Presents the frame drawn into the default frame buffer.
void Zv_ServiceSdl_Flip();
// Locks "zv_service_sdl_gl" and makes the window's context current on the calling thread. The
// outermost hold first draws a frame clear that is owed (host/sdl/frame_clear.h).
void Zv_ServiceSdl_GlAcquire();
// The same, leaving an owed frame clear to the holder's drawing: for a painter whose every
// draw into the window's buffer goes through the widget library's graphics, which draw or drop
// it first.
void Zv_ServiceSdl_GlAcquireDeferringClear();
// Makes no context current and unlocks "zv_service_sdl_gl".
void Zv_ServiceSdl_GlRelease();
ZvStatus Zv_ServiceSdl_RegisterFrameCallback(ZvServiceSdlFrameCallback callback);
void Zv_ServiceSdl_EnableFrameTick(uint8_t value);   // only 1 acts
void Zv_ServiceSdl_DisableFrameTick(uint8_t value);  // only 1 acts
ZvStatus Zv_ServiceSdl_RegisterTouchCallback(ZvServiceSdlTouchCallback callback);
void Zv_ServiceSdl_RegisterKeyCallback(ZvServiceSdlKeyCallback callback);
void Zv_ServiceSdl_RegisterHoverCallback(ZvServiceSdlHoverCallback callback);
void Zv_ServiceSdl_DisplayInit();
// 0 names the GL default frame buffer.
uint32_t Zv_ServiceSdl_GetDrawSurface();
uint32_t Zv_ServiceSdl_GetShownSurface();
uint8_t Zv_ServiceSdl_IsDisplayPresent();
void Zv_ServiceSdl_SetRedrawContext(PlixContext* context);
void Zv_ServiceSdl_GetScreenshotGeometry(uint32_t* out_width, uint32_t* out_height,
                                         uint32_t* out_pitch);
// Blocks until the next flip has reduced a frame, then copies height × pitch bytes.
void Zv_ServiceSdl_CaptureScreenshot(uint8_t* destination);
// Asks for a repaint of what the display shows, so that a frame comes even when nothing on it
// changes; nothing before the display exists.
void Zv_ServiceSdl_RequestRepaint();

namespace zv::sdl {

// The frame state in which the control server streams frames (its kzv_simcontrol_frames_streamed).
inline constexpr uint32_t frames_streamed = 2;

// The user event that wakes the event loop from a wait with no time-out, so that it looks again
// at what it waits for (ticks asked for, a frame callback, quit). It is not input.
inline constexpr int32_t user_event_loop_wake = 5;
void wake_event_loop();

// The callbacks and neighbours that other services install. They may be installed before the
// window exists (the key service's come first), from any thread; every read is one load.
struct Hooks {
  std::atomic<ZvServiceSdlFrameCallback> frame{nullptr};
  std::atomic<ZvServiceSdlTouchCallback> touch{nullptr};
  std::atomic<ZvServiceSdlKeyCallback> key{nullptr};
  std::atomic<ZvServiceSdlHoverCallback> hover{nullptr};
  // The control server's side of the frame stream: its frame state (2 while the front end
  // asks for frames) and its sender of one binary frame.
  std::atomic<uint32_t (*)()> frame_state{nullptr};
  std::atomic<void (*)(const void* pixels, uint32_t length)> send_frame{nullptr};
  // The UI glue's repaint request for a context's window (a screenshot needs a flip to come).
  std::atomic<void (*)(PlixContext* context)> invalidate{nullptr};

  // The host context's hooks: start-up connects the control server's frame stream and the UI
  // glue's repaint; the window manager and the key service install theirs when they start.
  static Hooks& the();
};

struct ScreenshotGeometry {
  uint32_t width;
  uint32_t height;
  uint32_t pitch;
};

inline constexpr uint32_t screenshot_idle = 1u << 1;
inline constexpr uint32_t screenshot_requested = 1u << 2;
inline constexpr uint32_t screenshot_done = 1u << 4;

// The window's display. The host context owns the process's and installs it once
// Zv_ServiceSdl_Init has made it: installed() is null before.
class Display : public Installable<Display> {
 public:
  // Creates the locks, the window and the surfaces. A GL entry point that cannot be resolved
  // leaves the display made but with quit set, so that the event loop ends at once.
  static Result<std::unique_ptr<Display>> create(const WindowConfig& config, Hooks& hooks);

  struct Key {
    explicit Key() = default;
  };
  Display(Key, Hooks& hooks);
  ~Display();
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  void flip();
  void gl_acquire();
  void gl_acquire_deferring_clear();
  void gl_release();

  // Enabling wakes the event loop: while no ticks are asked for it waits without a time-out.
  void set_frame_tick(bool enabled);
  bool frame_tick_enabled();

  bool quit() const { return m_quit.load(); }
  void set_quit() {
    m_quit.store(true);
    wake_event_loop();
  }

  ScreenshotGeometry screenshot_geometry() const;
  void capture_screenshot(uint8_t* destination);
  void request_repaint();
  // The same, waiting at most `timeout_ms` for the flip; false (and the request withdrawn)
  // when none came.
  bool capture_screenshot(uint8_t* destination, uint32_t timeout_ms);
  void set_redraw_context(PlixContext* context) { m_redraw_context.store(context); }
  // Clears the redraw context when it is this one (the context is being freed).
  void forget_redraw_context(PlixContext* context) {
    m_redraw_context.compare_exchange_strong(context, nullptr);
  }

  SdlWindow& window() { return *m_window; }
  Hooks& hooks() { return m_hooks; }

 private:
  ZvStatus open(const WindowConfig& config);

  Hooks& m_hooks;
  ZvVosMutex m_lock{};     // "zv_service_sdl"
  ZvVosMutex m_gl_lock{};  // "zv_service_sdl_gl"
  ZvVosEventFlags m_screenshot_flags{};  // "zv_service_sdl_ss"
  bool m_locks_made = false;
  bool m_frame_tick_enabled GUARDED_BY(m_lock) = false;
  std::atomic<bool> m_quit{false};
  std::atomic<PlixContext*> m_redraw_context{nullptr};
  std::unique_ptr<SdlWindow> m_window;
  ZeroedBytes m_stream GUARDED_BY(m_lock);  // the reduced frame for the front end
  // The reduced frame for a screenshot: the flip writes it before setting "done", the
  // capturer reads it after seeing "done" and before setting "idle" (the handshake orders them).
  ZeroedBytes m_screenshot;
};

// Holds the GL context on the calling thread for a scope.
class [[nodiscard]] GlContextGuard {
 public:
  explicit GlContextGuard(Display& display) : m_display(display) { m_display.gl_acquire(); }
  ~GlContextGuard() { m_display.gl_release(); }
  GlContextGuard(const GlContextGuard&) = delete;
  GlContextGuard& operator=(const GlContextGuard&) = delete;

 private:
  Display& m_display;
};

// Makes the host context's display (once) and installs it: Zv_ServiceSdl_Init's statuses.
ZvStatus open_process_display(const WindowConfig& config);

}  // namespace zv::sdl
