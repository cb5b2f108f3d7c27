#include "host/sdl/frame_clear.h"

#include <atomic>

#include "host/sdl/gl_functions.h"
#include "host/sdl/sdl_display.h"

namespace {

// Set and taken only by holders of the GL context, so it orders with their draws.
constinit std::atomic<bool> s_clear_owed{false};

void clear_now() {
  const ZvGlFunctionTable& gl = zv::sdl::gl();
  gl.glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  static_cast<void>(zv::sdl::note_window_buffer_write());
}

// An owed clear is drawn in the middle of another painter's hold: it reaches the whole window
// buffer as it would have between holds, whatever target, scissor and masks that painter set.
void clear_in_hold() {
  const ZvGlFunctionTable& gl = zv::sdl::gl();
  GLint framebuffer = 0;
  GLint scissor = 0;
  GLint mask[4] = {1, 1, 1, 1};
  gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
  gl.glGetIntegerv(GL_SCISSOR_TEST, &scissor);
  gl.glGetIntegerv(GL_COLOR_WRITEMASK, mask);
  if (framebuffer != 0) gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (scissor != 0) gl.glDisable(GL_SCISSOR_TEST);
  gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  clear_now();
  gl.glColorMask(mask[0] != 0, mask[1] != 0, mask[2] != 0, mask[3] != 0);
  if (scissor != 0) gl.glEnable(GL_SCISSOR_TEST);
  if (framebuffer != 0) gl.glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
}

}  // namespace

void Zv_DisplayDriver_ClearFrame() {
  Zv_ServiceSdl_GlAcquireDeferringClear();
  // An older owed clear would be drawn over by this one: it is the same clear.
  s_clear_owed.store(false);
  clear_now();
  Zv_ServiceSdl_GlRelease();
}

namespace zv::sdl {

void owe_frame_clear() {
  // One owed already is the same clear.
  Zv_ServiceSdl_GlAcquireDeferringClear();
  s_clear_owed.store(true);
  Zv_ServiceSdl_GlRelease();
}

void settle_frame_clear() {
  if (!s_clear_owed.load(std::memory_order_relaxed)) return;
  if (s_clear_owed.exchange(false)) clear_in_hold();
}

bool forgive_frame_clear() { return s_clear_owed.exchange(false); }

bool frame_clear_owed() { return s_clear_owed.load(); }

}  // namespace zv::sdl
