// The first-frame benchmarks' reference: a bare SDL program that opens the same hidden window
// and OpenGL context as the simulator (offscreen driver, the same attributes and size), clears
// the frame to a colour, reads it back, reduces it to the display's 348 × 250 pixels (one
// window pixel of each 4 × 4) and writes it to standard output after a "frame" line, as a
// front end would be sent it. It then waits for standard input to close before it ends, so
// that its resident memory can be read while its context lives.
#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdio>
#include <vector>

#include "bare_window.h"

namespace {

constexpr int display_width = 348;
constexpr int display_height = 250;
constexpr int scale = 4;

template <typename Function>
Function gl_function(const char* name) {
  return reinterpret_cast<Function>(SDL_GL_GetProcAddress(name));
}

}  // namespace

int main() {
  SDL_GLContext context = nullptr;
  SDL_Window* window = open_bare_window(&context);
  if (window == nullptr) return 1;
  const auto clear_colour = gl_function<void (*)(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor");
  const auto clear = gl_function<void (*)(GLbitfield)>("glClear");
  const auto read_pixels =
      gl_function<void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>("glReadPixels");
  if (clear_colour == nullptr || clear == nullptr || read_pixels == nullptr) {
    std::fprintf(stderr, "GL entry points missing\n");
    return 1;
  }
  clear_colour(1.0f, 0.5f, 0.0f, 1.0f);
  clear(GL_COLOR_BUFFER_BIT);
  const int width = display_width * scale;
  const int height = display_height * scale;
  std::vector<unsigned char> window_pixels(static_cast<size_t>(width) * height * 4);
  read_pixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, window_pixels.data());
  std::vector<unsigned char> frame(static_cast<size_t>(display_width) * display_height * 4);
  for (int y = 0; y < display_height; ++y) {
    const unsigned char* row =
        &window_pixels[static_cast<size_t>(height - 1 - y * scale) * width * 4];
    for (int x = 0; x < display_width; ++x) {
      for (int c = 0; c < 4; ++c) {
        frame[(static_cast<size_t>(y) * display_width + x) * 4 + c] = row[x * scale * 4 + c];
      }
    }
  }
  SDL_GL_SwapWindow(window);
  std::printf("frame\n");
  std::fwrite(frame.data(), 1, frame.size(), stdout);
  std::fflush(stdout);
  // Until the reader is done with this process (its memory read).
  for (int c = std::getchar(); c != EOF; c = std::getchar()) {
  }
  SDL_GL_DeleteContext(context);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
