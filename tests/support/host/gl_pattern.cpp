#include "support/host/gl_pattern.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <dlfcn.h>

#include <cstdlib>
#include <random>

#include "host/sdl/gl_functions.h"

namespace zv::sdl::test {

namespace {

// Drawing calls that the display's table does not carry; looked up for the tests alone.
template <typename Function>
Function lookup(const char* name) {
  return reinterpret_cast<Function>(SDL_GL_GetProcAddress(name));
}

// SDL and the GL dispatch unload the libraries they opened (GL, the Mesa driver, D-Bus) with
// the last window, and what those allocated then shows up under the leak checker as leaks from
// unknown modules. Holding them for the whole test process keeps those allocations reachable.
// A library that is not there is simply not held.
bool keep_libraries_loaded() {
  // The software renderer starts a thread per core for every context; ctest runs many test
  // processes at once, and two threads each draw these small test pictures quickly enough.
  setenv("LP_NUM_THREADS", "2", 0);
  constexpr const char* libraries[] = {"libEGL.so.1", "libGL.so.1", "libdbus-1.so.3",
                                       "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"};
  bool all = true;
  for (const char* library : libraries) {
    all = dlopen(library, RTLD_LAZY | RTLD_NODELETE) != nullptr && all;
  }
  return all;
}
[[maybe_unused]] const bool s_libraries_kept = keep_libraries_loaded();

}  // namespace

// SDL keeps per-thread state (current GL context, error text) for threads it did not create
// and never frees it when such a thread ends: every painter thread of a test leaves one block.
// Blocks the software renderer allocates inside itself show up as leaks once a test has drawn
// many partial paints (scissored clears and quads): they are the driver's own bookkeeping;
// a block of ours still shows through our own frames.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libSDL2-2.0.so\nleak:swrast_dri.so\n";
}

Picture random_picture(uint32_t width, uint32_t height, uint32_t seed) {
  Picture picture{width, height, std::vector<uint8_t>(size_t{width} * height * 4)};
  std::mt19937 random(seed);
  for (uint8_t& byte : picture.bgra) byte = static_cast<uint8_t>(random());
  return picture;
}

void draw_picture(const Picture& picture) {
  using WindowPos = void (*)(GLint, GLint);
  using DrawPixels = void (*)(GLsizei, GLsizei, GLenum, GLenum, const void*);
  using PixelZoom = void (*)(GLfloat, GLfloat);
  static const auto window_pos = lookup<WindowPos>("glWindowPos2i");
  static const auto draw_pixels = lookup<DrawPixels>("glDrawPixels");
  static const auto pixel_zoom = lookup<PixelZoom>("glPixelZoom");
  const ZvGlFunctionTable& g = gl();
  g.glDisable(GL_BLEND);
  g.glDisable(GL_DEPTH_TEST);
  g.glDisable(GL_SCISSOR_TEST);
  g.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // Rows go upward from the raster position; a zoom of -1 draws the top row first.
  window_pos(0, static_cast<GLint>(picture.height));
  pixel_zoom(1.0f, -1.0f);
  draw_pixels(static_cast<GLsizei>(picture.width), static_cast<GLsizei>(picture.height), GL_BGRA,
              GL_UNSIGNED_BYTE, picture.bgra.data());
  pixel_zoom(1.0f, 1.0f);
}

void clear_to(uint8_t red, uint8_t green, uint8_t blue) {
  const ZvGlFunctionTable& g = gl();
  g.glClearColor(red / 255.0f, green / 255.0f, blue / 255.0f, 1.0f);
  g.glClear(GL_COLOR_BUFFER_BIT);
}

void clear_rect(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint8_t red,
                uint8_t green, uint8_t blue, uint32_t window_height) {
  using Scissor = void (*)(GLint, GLint, GLsizei, GLsizei);
  static const auto scissor = lookup<Scissor>("glScissor");
  const ZvGlFunctionTable& g = gl();
  g.glEnable(GL_SCISSOR_TEST);
  // GL counts rows from the bottom.
  scissor(static_cast<GLint>(x), static_cast<GLint>(window_height - y - height),
          static_cast<GLsizei>(width), static_cast<GLsizei>(height));
  clear_to(red, green, blue);
  g.glDisable(GL_SCISSOR_TEST);
}

std::vector<uint8_t> expected_reduction(const Picture& picture) {
  const uint32_t width = picture.width / 4;
  const uint32_t height = picture.height / 4;
  std::vector<uint8_t> out(size_t{width} * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t sums[3] = {0, 0, 0};
      for (uint32_t dy = 0; dy < 4; ++dy) {
        for (uint32_t dx = 0; dx < 4; ++dx) {
          const size_t at = ((size_t{y} * 4 + dy) * picture.width + x * 4 + dx) * 4;
          for (int c = 0; c < 3; ++c) sums[c] += picture.bgra[at + c];
        }
      }
      uint8_t* o = &out[(size_t{y} * width + x) * 4];
      o[0] = static_cast<uint8_t>(sums[2] / 16);
      o[1] = static_cast<uint8_t>(sums[1] / 16);
      o[2] = static_cast<uint8_t>(sums[0] / 16);
      o[3] = 255;
    }
  }
  return out;
}

}  // namespace zv::sdl::test
