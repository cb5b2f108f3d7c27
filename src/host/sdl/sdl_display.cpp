#include "host/sdl/sdl_display.h"

#include <SDL.h>

#include <cstring>

#include "base/sys/assert.h"
#include "host/sdl/frame_clear.h"
#include "host/sdl/frame_reduce.h"

namespace zv::sdl {

Result<std::unique_ptr<Display>> Display::create(const WindowConfig& config, Hooks& hooks) {
  auto display = std::make_unique<Display>(Key{}, hooks);
  const ZvStatus status = display->open(config);
  if (status != kzv_ok) return status;
  return display;
}

Display::Display(Key, Hooks& hooks) : m_hooks(hooks) {}

Display::~Display() {
  m_window.reset();
  if (m_locks_made) {
    static_cast<void>(Zv_Vos_EventFlagsDelete(&m_screenshot_flags));
    static_cast<void>(Zv_Vos_MutexDelete(&m_gl_lock));
    static_cast<void>(Zv_Vos_MutexDelete(&m_lock));
  }
}

ZvStatus Display::open(const WindowConfig& config) {
  ZV_VERIFY(Zv_Vos_MutexCreate(&m_lock, "zv_service_sdl") == kzv_ok);
  ZV_VERIFY(Zv_Vos_MutexCreate(&m_gl_lock, "zv_service_sdl_gl") == kzv_ok);
  ZV_VERIFY(Zv_Vos_EventFlagsCreate(&m_screenshot_flags, "zv_service_sdl_ss") == kzv_ok);
  m_locks_made = true;
  ZV_VERIFY(Zv_Vos_EventFlagsSet(&m_screenshot_flags, screenshot_idle, true) == kzv_ok);
  set_frame_tick(true);

  // Only the main thread exists yet; the lock is taken as every later painter takes it.
  ZV_VERIFY(Zv_Vos_MutexLock(&m_gl_lock, kzv_wait_forever) == kzv_ok);
  auto window = SdlWindow::create(config);
  ZV_VERIFY(Zv_Vos_MutexUnlock(&m_gl_lock) == kzv_ok);
  if (!window.ok()) {
    set_quit();
    return window.status();
  }
  m_window = std::move(*window);
  if (m_window->gl_load_failed()) set_quit();

  const size_t frame_bytes = size_t{config.width} * config.height * frame_bytes_per_pixel;
  {
    vos::VosMutexGuard lock(m_lock);
    m_stream = ZeroedBytes(frame_bytes);
  }
  m_screenshot = ZeroedBytes(frame_bytes);
  return kzv_ok;
}

void Display::gl_acquire() {
  ZV_VERIFY(Zv_Vos_MutexLock(&m_gl_lock, kzv_wait_forever) == kzv_ok);
  m_window->make_current();
  // A painter may draw with GL of its own: an owed frame clear comes first, as it would have.
  if (m_gl_lock.hold_count == 1) settle_frame_clear();
}

void Display::gl_acquire_deferring_clear() {
  ZV_VERIFY(Zv_Vos_MutexLock(&m_gl_lock, kzv_wait_forever) == kzv_ok);
  m_window->make_current();
}

void Display::gl_release() {
  // A painter that takes the context again inside its own hold (a flip inside a paint) keeps
  // it current until its outermost release.
  if (m_gl_lock.hold_count == 1) m_window->release_current();
  ZV_VERIFY(Zv_Vos_MutexUnlock(&m_gl_lock) == kzv_ok);
}

void wake_event_loop() {
  SDL_Event event{};
  event.type = SDL_USEREVENT;
  event.user.code = user_event_loop_wake;
  // Before SDL's events run (start-up) there is no loop to wake, and the push fails harmlessly.
  static_cast<void>(SDL_PushEvent(&event));
}

void Display::set_frame_tick(bool enabled) {
  bool woken = false;
  {
    vos::VosMutexGuard lock(m_lock);
    woken = enabled && !m_frame_tick_enabled;
    m_frame_tick_enabled = enabled;
  }
  if (woken) wake_event_loop();
}

bool Display::frame_tick_enabled() {
  vos::VosMutexGuard lock(m_lock);
  return m_frame_tick_enabled;
}

void Display::flip() {
  const size_t pitch = size_t{m_window->display_width()} * frame_bytes_per_pixel;
  vos::VosMutexGuard lock(m_lock);
  const auto frame_state = m_hooks.frame_state.load();
  const auto send_frame = m_hooks.send_frame.load();
  const bool stream =
      frame_state != nullptr && send_frame != nullptr && frame_state() == frames_streamed;
  {
    GlContextGuard gl(*this);
    if (stream) m_window->read_back_reduced(m_stream.data(), pitch);
    uint32_t flags = 0;
    const ZvStatus requested = Zv_Vos_EventFlagsGet(&m_screenshot_flags, screenshot_requested,
                                                    &flags, false, true, 0);
    ZV_VERIFY(requested == kzv_ok || requested == kzv_timeout);
    if (requested == kzv_ok) {
      // The frame is read once per flip: a streamed frame is also the screenshot.
      if (stream) {
        std::memcpy(m_screenshot.data(), m_stream.data(), m_screenshot.size());
      } else {
        m_window->read_back_reduced(m_screenshot.data(), pitch);
      }
      ZV_VERIFY(Zv_Vos_EventFlagsSet(&m_screenshot_flags, screenshot_done, true) == kzv_ok);
    }
    m_window->swap();
  }
  if (stream) send_frame(m_stream.data(), static_cast<uint32_t>(m_stream.size()));
}

void Display::request_repaint() {
  if (const auto invalidate = m_hooks.invalidate.load()) invalidate(m_redraw_context.load());
}

ScreenshotGeometry Display::screenshot_geometry() const {
  const uint32_t width = m_window->display_width();
  return {width, m_window->display_height(), width * frame_bytes_per_pixel};
}

void Display::capture_screenshot(uint8_t* destination) {
  ZV_VERIFY(capture_screenshot(destination, kzv_wait_forever));
}

bool Display::capture_screenshot(uint8_t* destination, uint32_t timeout_ms) {
  uint32_t flags = 0;
  if (timeout_ms != kzv_wait_forever) {
    // Bounded: the whole wait, for a capture in progress and for the flip, within the time.
    ZvStatus idle = Zv_Vos_EventFlagsGet(&m_screenshot_flags, screenshot_idle, &flags, false,
                                         true, timeout_ms);
    ZV_VERIFY(idle == kzv_ok || idle == kzv_timeout);
    if (idle != kzv_ok) return false;
    ZV_VERIFY(Zv_Vos_EventFlagsSet(&m_screenshot_flags, screenshot_requested, true) == kzv_ok);
    request_repaint();
    ZvStatus done = Zv_Vos_EventFlagsGet(&m_screenshot_flags, screenshot_done, &flags, false,
                                         true, timeout_ms);
    ZV_VERIFY(done == kzv_ok || done == kzv_timeout);
    if (done != kzv_ok) {
      // The flip takes the request and sets "done" under the display lock: with the lock held,
      // either the request is still there to withdraw, or its frame is already waiting.
      vos::VosMutexGuard lock(m_lock);
      const ZvStatus withdrawn = Zv_Vos_EventFlagsGet(&m_screenshot_flags, screenshot_requested,
                                                      &flags, false, true, 0);
      ZV_VERIFY(withdrawn == kzv_ok || withdrawn == kzv_timeout);
      if (withdrawn != kzv_ok) {
        done = Zv_Vos_EventFlagsGet(&m_screenshot_flags, screenshot_done, &flags, false, true, 0);
        ZV_VERIFY(done == kzv_ok);
      }
    }
    if (done == kzv_ok) std::memcpy(destination, m_screenshot.data(), m_screenshot.size());
    ZV_VERIFY(Zv_Vos_EventFlagsSet(&m_screenshot_flags, screenshot_idle, true) == kzv_ok);
    return done == kzv_ok;
  }
  // One capture at a time: the next requester waits until this one has copied its frame.
  ZV_VERIFY(Zv_Vos_EventFlagsGet(&m_screenshot_flags, screenshot_idle, &flags, false, true,
                                 kzv_wait_forever) == kzv_ok);
  ZV_VERIFY(Zv_Vos_EventFlagsSet(&m_screenshot_flags, screenshot_requested, true) == kzv_ok);
  // A repaint makes the next flip come even when nothing on the display changes.
  request_repaint();
  ZV_VERIFY(Zv_Vos_EventFlagsGet(&m_screenshot_flags, screenshot_done, &flags, false, true,
                                 kzv_wait_forever) == kzv_ok);
  std::memcpy(destination, m_screenshot.data(), m_screenshot.size());
  ZV_VERIFY(Zv_Vos_EventFlagsSet(&m_screenshot_flags, screenshot_idle, true) == kzv_ok);
  return true;
}

}  // namespace zv::sdl

using zv::sdl::Display;

// Returns kzv_ok, or kzv_error when SDL, the window or the GL context could not be made (the
// reason is printed). A second call leaves the first display in place and gives kzv_ok.
ZvStatus Zv_ServiceSdl_Init(const char* title, uint32_t width, uint32_t height, uint8_t hidden) {
  const zv::sdl::WindowConfig config{title != nullptr ? title : "", width, height, hidden != 0};
  return zv::sdl::open_process_display(config);
}

void Zv_ServiceSdl_Flip() { Display::the().flip(); }

void Zv_ServiceSdl_RequestRepaint() {
  if (Display* display = Display::installed()) display->request_repaint();
}

void Zv_ServiceSdl_GlAcquire() { Display::the().gl_acquire(); }
void Zv_ServiceSdl_GlAcquireDeferringClear() { Display::the().gl_acquire_deferring_clear(); }

void Zv_ServiceSdl_GlRelease() { Display::the().gl_release(); }

ZvStatus Zv_ServiceSdl_RegisterFrameCallback(ZvServiceSdlFrameCallback callback) {
  zv::sdl::Hooks::the().frame.store(callback);
  zv::sdl::wake_event_loop();
  return kzv_ok;
}

void Zv_ServiceSdl_EnableFrameTick(uint8_t value) {
  if (value == 1) Display::the().set_frame_tick(true);
}

void Zv_ServiceSdl_DisableFrameTick(uint8_t value) {
  if (value == 1) Display::the().set_frame_tick(false);
}

ZvStatus Zv_ServiceSdl_RegisterTouchCallback(ZvServiceSdlTouchCallback callback) {
  zv::sdl::Hooks::the().touch.store(callback);
  return kzv_ok;
}

void Zv_ServiceSdl_RegisterKeyCallback(ZvServiceSdlKeyCallback callback) {
  zv::sdl::Hooks::the().key.store(callback);
}

void Zv_ServiceSdl_RegisterHoverCallback(ZvServiceSdlHoverCallback callback) {
  zv::sdl::Hooks::the().hover.store(callback);
}

void Zv_ServiceSdl_DisplayInit() {}

uint32_t Zv_ServiceSdl_GetDrawSurface() { return 0; }

uint32_t Zv_ServiceSdl_GetShownSurface() { return 0; }

uint8_t Zv_ServiceSdl_IsDisplayPresent() { return 1; }

void Zv_ServiceSdl_SetRedrawContext(PlixContext* context) {
  Display::the().set_redraw_context(context);
}

void Zv_ServiceSdl_GetScreenshotGeometry(uint32_t* out_width, uint32_t* out_height,
                                         uint32_t* out_pitch) {
  ZV_VERIFY(out_width != nullptr && out_height != nullptr && out_pitch != nullptr);
  const zv::sdl::ScreenshotGeometry geometry = Display::the().screenshot_geometry();
  *out_width = geometry.width;
  *out_height = geometry.height;
  *out_pitch = geometry.pitch;
}

void Zv_ServiceSdl_CaptureScreenshot(uint8_t* destination) {
  ZV_VERIFY(destination != nullptr);
  Display::the().capture_screenshot(destination);
}
