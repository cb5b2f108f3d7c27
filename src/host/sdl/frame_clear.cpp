#include "host/sdl/frame_clear.h"

#include "host/sdl/gl_functions.h"
#include "host/sdl/sdl_display.h"

void Zv_DisplayDriver_ClearFrame() {
  Zv_ServiceSdl_GlAcquire();
  const ZvGlFunctionTable& gl = zv::sdl::gl();
  gl.glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  static_cast<void>(zv::sdl::note_window_buffer_write());
  Zv_ServiceSdl_GlRelease();
}
